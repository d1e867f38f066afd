// The BIOS keyboard buffer.
#include "pc/keyboard.h"

namespace pc {

// A ring: push writes at head_ + count_, take reads at head_, both modulo kCapacity; empty yields
// a default KeyEvent.
KeyEvent Keyboard::take() {
  if (count_ == 0) return KeyEvent{};
  KeyEvent key = buffer_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return key;
}

bool Keyboard::push(KeyEvent key) {
  if (count_ == kCapacity) return false;
  buffer_[(head_ + count_) % kCapacity] = key;
  ++count_;
  return true;
}

}  // namespace pc
