// The line settings of both ports, their text forms and the RS-232C setting dialog.
#pragma once

namespace kv {

class System;

class LineSettings {
 public:
  explicit LineSettings(System& system) : system_(system) {}

 private:
  [[maybe_unused]] System& system_;
};

}  // namespace kv
