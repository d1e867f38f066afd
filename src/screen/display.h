// The terminal display engine: put_char and the video primitives.
#pragma once

namespace kv {

class System;

class Display {
 public:
  explicit Display(System& system) : system_(system) {}

 private:
  [[maybe_unused]] System& system_;
};

}  // namespace kv
