// The trace of a running command program (--trace): one line per executed
// command, written when it finishes, with the time since start, the program,
// the line of the file, the command as written and what it did.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "program/program_store.h"
#include "program/variables.h"

namespace kv {

class System;
class Interpreter;

class Tracer {
 public:
  // Where the lines go (the host writes them to the trace file).
  using Sink = void (*)(void* context, std::string_view line);

  Tracer(Sink sink, void* context, int64_t start_us)
      : sink_(sink), context_(context), start_us_(start_us) {}

  // A program has been read (before its check pass rewrites its operands):
  // its text as written and its name.
  void program_loaded(System& system);
  // Around every handler call of the run step; `starting` on its first call.
  void before(Interpreter& in, bool starting);
  void after(Interpreter& in);
  // The run step took a program interrupt (its active bit) before the command.
  void interrupt_taken(uint8_t bit) { interrupt_bit_ = bit; }

 private:
  struct Snapshot {
    std::array<uint16_t, Variables::kNumeric> numeric{};
    std::array<uint16_t, Variables::kWorkStrings> lengths{};
    std::array<std::array<uint8_t, Variables::kWorkSize>, Variables::kWorkStrings> work{};
    std::array<uint16_t, 14> slots{};
  };
  void take(System& system, Snapshot& snapshot) const;
  void describe_changes(System& system, uint16_t index);
  void declared_name(System& system, uint8_t kind, uint8_t variable);
  void append(std::string_view text);
  void append_number(uint64_t value);
  void append_text(std::span<const uint8_t> text, size_t limit);
  void separate();
  bool written_pattern(System& system, uint8_t command, uint32_t position,
                       std::array<uint8_t, Variables::kWorkSize>& pattern, size_t& length);
  void append_match(System& system, uint8_t command, uint32_t position);

  Sink sink_;
  void* context_;
  int64_t start_us_;
  std::array<uint8_t, ProgramStore::kStoreSize> written_{};
  std::array<char, 64> program_{};
  size_t program_length_ = 0;
  int64_t command_start_us_ = 0;
  uint32_t calls_ = 0;
  Snapshot before_{};
  Snapshot now_{};
  std::array<char, 1024> line_{};
  size_t length_ = 0;
  bool did_something_ = false;
  uint8_t interrupt_bit_ = 0;
};

}  // namespace kv
