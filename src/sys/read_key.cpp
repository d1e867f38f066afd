// read_key: the BIOS keyboard mapped to the system's one-byte key codes.
#include <array>

#include "pc/machine.h"
#include "sys/services.h"
#include "sys/shared_state.h"

namespace kv {

namespace {

struct ExtendedKey {
  uint8_t scan;
  uint8_t first;
  uint8_t second;  // 0: a one-code key
};

constexpr std::array<ExtendedKey, 19> kExtendedKeys = {{
    {pc::scan::kF1, key::kMenu, 0},
    {pc::scan::kF2, key::kMenu, 'C'},
    {pc::scan::kF3, key::kMenu, 'F'},
    {pc::scan::kF4, key::kMenu, 'B'},
    {pc::scan::kF5, key::kMenu, 'A'},
    {pc::scan::kF6, key::kMenu, 'L'},
    {pc::scan::kF7, key::kMenu, 'M'},
    {pc::scan::kF8, key::kMenu, 'O'},
    {pc::scan::kF9, key::kMenu, 'K'},
    {pc::scan::kF10, key::kMenu, 'N'},
    {pc::scan::kAltH, key::kMenu, 'S'},
    {pc::scan::kPgUp, key::kMenu, key::kPgUp},
    {pc::scan::kPgDn, key::kMenu, key::kPgDn},
    {pc::scan::kUp, key::kUp, 0},
    {pc::scan::kDown, key::kDown, 0},
    {pc::scan::kLeft, key::kLeft, 0},
    {pc::scan::kRight, key::kRight, 0},
    {pc::scan::kHome, key::kHome, 0},
    {pc::scan::kDel, key::kDel, 'D'},
}};

}  // namespace

bool Services::key_may_come() const {
  return shared_.pending_key != 0 || pc_.console_held() || pc_.keyboard.available();
}

uint8_t Services::read_key() {
  if (shared_.pending_key != 0) {
    const uint8_t code = shared_.pending_key;
    shared_.pending_key = 0;
    return code;
  }
  pc::Machine& pc = pc_;
  if (!pc.key_available()) return 0;
  pc::KeyEvent k = pc.read_key();
  // Grey keys of the enhanced keyboard come as E0h with their scan code. A
  // typed Shift-JIS lead byte E0h has no scan code and stays a character.
  if (k.ascii == 0xE0 && k.scan != 0) k.ascii = 0;
  if (k.ascii == 0 && k.scan == 0) return 0;
  if (k.ascii != 0) return k.ascii;
  for (const ExtendedKey& e : kExtendedKeys) {
    if (e.scan == k.scan) {
      shared_.pending_key = e.second;
      return e.first;
    }
  }
  return k.scan;
}

void Services::idle_turn() {
  pc::Machine& pc = pc_;
  // A modal loop waits for a key that can never come (a headless key script
  // has run out): it gets ESC, which ends every prompt, list and menu.
  if (pc.input_finished()) {
    pc.keyboard.push(pc::KeyEvent{key::kEsc, pc::scan::kEsc});
    pc.pause_us(10000);
    return;
  }
  pc.idle(10000);
}

}  // namespace kv
