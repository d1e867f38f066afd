// The program loader: text and image files into the program store.
#pragma once

namespace kv {

class System;

class Loader {
 public:
  explicit Loader(System& system) : system_(system) {}

 private:
  [[maybe_unused]] System& system_;
};

}  // namespace kv
