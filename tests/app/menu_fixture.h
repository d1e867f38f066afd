// A whole system driven through its keyboard the way a user answers the
// menu: keys in batches, each batch typed when the system next waits for a
// key, and the screen as it stood at each of those waits.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pc/keyboard.h"
#include "support/rig.h"

namespace testing_support {

using Keys = std::vector<pc::KeyEvent>;

inline Keys text(std::string_view s) {
  Keys k;
  for (char c : s) k.push_back({static_cast<uint8_t>(c), 0});
  return k;
}
inline const pc::KeyEvent kEnter{0x0D, pc::scan::kEnter}, kEsc{0x1B, pc::scan::kEsc};
inline const pc::KeyEvent kF1{0, pc::scan::kF1}, kF2{0, pc::scan::kF2}, kF3{0, pc::scan::kF3};
inline const pc::KeyEvent kF4{0, pc::scan::kF4}, kF5{0, pc::scan::kF5};
inline const pc::KeyEvent kDown{0, pc::scan::kDown}, kRight{0, pc::scan::kRight};
inline const pc::KeyEvent kUp{0, pc::scan::kUp};

inline Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Keys operator+(Keys a, pc::KeyEvent b) {
  a.push_back(b);
  return a;
}
inline Keys operator+(pc::KeyEvent a, const Keys& b) { return Keys{a} + b; }

class MenuRig : public Rig {
 public:
  MenuRig() {
    // A beep waits on the clock; reads move it while keys are queued.
    clock.set_read_step_us(100);
  }

  // Start-up, with the feed in place of the background step's hook.
  void start() {
    system.app.start_up();
    system.services.set_background_hook(&MenuRig::step, this);
  }

  // Each batch is typed once the keys before it are used up and the system
  // waits for more; the screen at that moment is kept in shots(). A batch
  // that starts with F1 types the rest once the menu is up (a little later,
  // as a user would: keys typed ahead of the menu key are taken as its
  // letter).
  void answer(std::vector<Keys> batches) {
    for (Keys& b : batches) batches_.push_back(std::move(b));
    next_batch();
  }
  // One main-loop pass with the batches given so far.
  void pass() { system.app.pass(); }
  // Main-loop passes until every batch is used up; a batch left when the
  // system is back in the main loop is typed there.
  void run() {
    for (int i = 0; i < 1000 && !machine.terminated(); ++i) {
      if (idle()) {
        if (batches_.empty()) return;
        shots_.push_back(screen());
        next_batch();
      }
      system.app.pass();
    }
  }

  // Every cell of the screen, character and attribute, for comparing whole
  // pictures.
  std::string cells() const {
    std::string s;
    for (int r = 0; r < pc::kRows; ++r)
      for (int c = 0; c < pc::kColumns; ++c) {
        s += static_cast<char>(machine.video.cell(r, c).ch);
        s += static_cast<char>(machine.video.cell(r, c).attr);
      }
    return s;
  }

  const std::vector<std::string>& shots() const { return shots_; }
  std::string shot(size_t i) const { return i < shots_.size() ? shots_[i] : std::string(); }
  // A wait went on after the last batch: ESC was typed to end it.
  bool ran_dry() const { return ran_dry_; }
  // Waits that end by time alone get no ESC when the batches run out.
  void hold_when_dry() { hold_ = true; }

  // What the peer on a port has received so far, after the line had time.
  std::string sent(int port) {
    machine.wait_us(20000);
    return line(port).transmitted();
  }

 private:
  static void step(void* self) { static_cast<MenuRig*>(self)->on_step(); }
  void on_step() {
    system.app.background_step();
    top_up();
    if (!idle()) return;
    if (!batches_.empty()) {
      shots_.push_back(screen());
      next_batch();
      return;
    }
    if (hold_ && ++dry_steps_ < 1000000) return;
    ran_dry_ = true;
    machine.keyboard.push(kEsc);
  }
  bool idle() const {
    return !machine.keyboard.available() && system.core.pending_key == 0 && queued_.empty() &&
           console.next_deadline_us() < 0;
  }
  void next_batch() {
    if (batches_.empty()) return;
    const Keys batch = std::move(batches_.front());
    batches_.pop_front();
    size_t i = 0;
    if (!batch.empty() && batch[0] == kF1) {
      queued_.push_back(kF1);
      int64_t at = clock.monotonic_us() + kMenuUpUs;
      for (i = 1; i < batch.size(); ++i, at += 1000) console.schedule_key(at, batch[i]);
    }
    for (; i < batch.size(); ++i) queued_.push_back(batch[i]);
    top_up();
  }
  static constexpr int64_t kMenuUpUs = 50000;
  void top_up() {
    while (!queued_.empty() && machine.keyboard.has_room()) {
      machine.keyboard.push(queued_.front());
      queued_.pop_front();
    }
  }

  std::deque<Keys> batches_;
  std::deque<pc::KeyEvent> queued_;
  std::vector<std::string> shots_;
  bool ran_dry_ = false;
  bool hold_ = false;
  long dry_steps_ = 0;
};

}  // namespace testing_support
