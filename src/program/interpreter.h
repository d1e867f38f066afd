// The interpreter: run step, dispatcher, check pass, stop routine and flow commands.
#pragma once

namespace kv {

class System;

class Interpreter {
 public:
  explicit Interpreter(System& system) : system_(system) {}

 private:
  [[maybe_unused]] System& system_;
};

}  // namespace kv
