// Window slots, the screen save area, boxes, selection lists and the main menu.
#pragma once

namespace kv {

class System;

class Windows {
 public:
  explicit Windows(System& system) : system_(system) {}

 private:
  [[maybe_unused]] System& system_;
};

}  // namespace kv
