// The state of the file management commands that outlives a command: the
// directory search of FINDFF and FINDNF, which a stopped program leaves as
// it was.
#pragma once

#include <array>
#include <cstdint>

#include "pc/dos.h"

namespace kv {

struct DirectorySearch {
  bool active = false;
  // The DOS find area of the last search; FILCOPY's existence tests use it
  // too, which ends a search in progress.
  std::array<uint8_t, pc::find_area::kSize> area{};
};

}  // namespace kv
