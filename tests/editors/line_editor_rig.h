// A whole system for the tests of the line editors: started up over the
// manual clock and the in-memory disk, with keys typed into the main loop
// and the bytes each peer got.
#pragma once

#include <string>
#include <string_view>

#include "pc/keyboard.h"
#include "support/rig.h"

namespace testing_support {

inline constexpr pc::KeyEvent kF8Key{0, pc::scan::kF8};
inline constexpr pc::KeyEvent kUpKey{0, pc::scan::kUp}, kDownKey{0, pc::scan::kDown};
inline constexpr pc::KeyEvent kLeftKey{0, pc::scan::kLeft}, kHomeKey{0, pc::scan::kHome};
inline constexpr pc::KeyEvent kDelKey{0, pc::scan::kDel};
inline constexpr pc::KeyEvent kEnterKey{0x0D, pc::scan::kEnter};
inline constexpr pc::KeyEvent kBackspaceKey{0x08, pc::scan::kBackspace};

class EditorRig : public Rig {
 public:
  EditorRig() {
    // A beep waits on the clock; reads move it while keys are queued.
    clock.set_read_step_us(100);
  }

  void start() { system.app.start_up(); }

  // Keys into the main loop, a few at a time so that the BIOS buffer never
  // overflows, until they are used up and the line editor has sent.
  void keys(std::initializer_list<pc::KeyEvent> events) {
    for (const pc::KeyEvent& k : events) {
      machine.keyboard.push(k);
      settle();
    }
  }
  void typed(std::string_view text) {
    for (char c : text) keys({pc::KeyEvent{static_cast<uint8_t>(c), 0}});
  }
  void bytes(std::initializer_list<uint8_t> codes) {
    for (uint8_t c : codes) keys({pc::KeyEvent{c, 0}});
  }
  void settle() {
    for (int i = 0; i < 2000 && (machine.keyboard.available() || system.shared.pending_key != 0 ||
                                 system.line_editor.sending());
         ++i)
      system.app.pass();
  }

  // The peer sends the bytes and the main loop shows them.
  void receive(int port, std::string_view text) {
    line(port).push(text);
    for (int i = 0;
         i < 20000 && (line(port).pending() > 0 || system.ports[port].receive_count() > 0); ++i) {
      machine.wait_us(200);
      system.app.pass();
    }
    for (int i = 0; i < 20; ++i) system.app.pass();
  }

  // What the peer got, after the line had time.
  std::string sent(int port = 0) {
    for (int i = 0; i < 2000 && system.ports[port].transmit_count() > 0; ++i) machine.wait_us(1000);
    machine.wait_us(5000);
    return line(port).transmitted();
  }

  uint8_t attr(int r, int c) const { return machine.video.cell(r, c).attr; }
  uint8_t ch(int r, int c) const { return machine.video.cell(r, c).ch; }
  // The edit line's text as shown, trailing blanks cut.
  std::string edit_line() const {
    std::string s = row(23);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
};

}  // namespace testing_support
