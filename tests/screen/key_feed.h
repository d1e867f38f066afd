// Keys for tests that type more than the BIOS keyboard buffer holds: the
// modal loops run the background step while they wait for a key, and the
// feed tops the buffer up there.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "support/rig.h"

namespace testing_support {

inline const pc::KeyEvent kKeyUp{0, pc::scan::kUp}, kKeyDown{0, pc::scan::kDown};
inline const pc::KeyEvent kKeyLeft{0, pc::scan::kLeft}, kKeyRight{0, pc::scan::kRight};
inline const pc::KeyEvent kKeyHome{0, pc::scan::kHome}, kKeyDel{0, pc::scan::kDel};
inline const pc::KeyEvent kKeyEnter{0x0D, pc::scan::kEnter}, kKeyEsc{0x1B, pc::scan::kEsc};
inline const pc::KeyEvent kKeyBackspace{0x08, pc::scan::kBackspace};

class KeyFeed {
 public:
  explicit KeyFeed(Rig& rig) : rig_(rig) {
    // A beep waits on the clock, which does not move by waits while keys
    // are queued; reads move it instead.
    rig.clock.set_read_step_us(100);
    rig.system.services.set_background_hook(&KeyFeed::step, this);
  }

  void type(std::string_view text) {
    for (char c : text) keys_.push_back({static_cast<uint8_t>(c), 0});
    top_up();
  }
  void bytes(std::initializer_list<uint8_t> codes) {
    for (uint8_t c : codes) keys_.push_back({c, 0});
    top_up();
  }
  void press(const std::vector<pc::KeyEvent>& keys) {
    for (const pc::KeyEvent& k : keys) keys_.push_back(k);
    top_up();
  }
  size_t left() const { return keys_.size() + rig_.machine.keyboard.size(); }
  // A loop went on waiting after the last key: it was then given ESC and
  // Enter by turns to end it, and the test has failed.
  bool ran_dry() const { return ran_dry_; }

 private:
  static void step(void* self) { static_cast<KeyFeed*>(self)->on_step(); }
  void on_step() {
    if (keys_.empty()) {
      ran_dry_ = true;
      rig_.machine.keyboard.push((++dry_turns_ & 1) != 0 ? kKeyEsc : kKeyEnter);
      return;
    }
    top_up();
  }
  void top_up() {
    while (!keys_.empty() && rig_.machine.keyboard.has_room()) {
      rig_.machine.keyboard.push(keys_.front());
      keys_.pop_front();
    }
  }

  Rig& rig_;
  std::deque<pc::KeyEvent> keys_;
  bool ran_dry_ = false;
  unsigned dry_turns_ = 0;
};

}  // namespace testing_support
