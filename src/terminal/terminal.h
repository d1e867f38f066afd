// Terminal mode: the key path and the receive path of each port.
#pragma once

namespace kv {

class System;

class Terminal {
 public:
  explicit Terminal(System& system) : system_(system) {}

 private:
  [[maybe_unused]] System& system_;
};

}  // namespace kv
