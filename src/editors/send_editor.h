// The 12-line editor (menu command K, F9), " Send character editor": twelve
// stored lines picked from a list, edited, sent one or all at once to the
// active port, and saved to "ED12", which start-up reads back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kv {

class System;

class SendEditor {
 public:
  static constexpr uint8_t kLines = 12;

  explicit SendEditor(System& system) : system_(system) {}

  // Menu command K: runs until the editor closes. The screen is saved at
  // the start; the caller restores it afterwards.
  void run();
  // Writes the twelve lines to "ED12" on file slot 4; 0 saved, 1 failed
  // (the file stays as far as it was written).
  int save();

  // The highlighted line, 1..12, kept from one use to the next.
  uint8_t highlighted = 1;
  // The text ("ED12"): 12 zero-terminated slots of 60 bytes.
  std::array<std::array<uint8_t, 60>, kLines> lines{};

 private:
  enum class EditEnd : uint8_t { kClose, kSend, kPrevious, kNext };

  EditEnd edit(uint8_t key);
  void send_line(size_t index, bool with_cr);
  void send_all();
  void send_byte(uint8_t byte);
  void show_save_failure();

  System& system_;
};

}  // namespace kv
