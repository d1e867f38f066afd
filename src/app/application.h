// Start-up, the main loop, read_key, the menu key and the exit routine.
#pragma once

namespace kv {

class System;

class Application {
 public:
  explicit Application(System& system) : system_(system) {}

 private:
  [[maybe_unused]] System& system_;
};

}  // namespace kv
