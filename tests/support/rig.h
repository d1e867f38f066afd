// A whole system over fakes: a manual clock, an in-memory disk, a console
// with no screen of its own. Every test builds its own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/system.h"
#include "host/backends/memory_line.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/filesystem.h"
#include "pc/machine.h"

namespace testing_support {

// A host clock that runs by itself, as the host's does, moved only by the
// test: every sleep overruns by overrun_us, as real wake-ups do, and every
// reading takes read_us; the sleeps are counted.
struct SleepCountingClock final : host::Clock {
  int64_t t = 5'000'000;
  int64_t overrun_us = 30, read_us = 0;
  int sleeps = 0;
  int64_t monotonic_us() override {
    const int64_t now = t;
    t += read_us;
    return now;
  }
  int64_t local_epoch_us() override { return 1'700'000'000'000'000 + t; }
  int64_t local_offset_s(int64_t) override { return 0; }
  int wait(std::span<const int>, int64_t timeout_us) override {
    if (timeout_us != 0) {
      ++sleeps;
      t += (timeout_us < 0 ? 10000 : timeout_us) + overrun_us;
    }
    return 0;
  }
};

class Rig {
 public:
  Rig() : Rig(nullptr) {}
  // Runs over another file system (a temporary host directory, say), or on
  // another clock (then `clock` stands unused).
  explicit Rig(host::FileSystem* fs, host::Clock* own_clock = nullptr)
      : fs_(fs != nullptr ? fs : &memory_fs),
        machine(own_clock != nullptr ? *own_clock : clock, *fs_, console),
        system(machine) {
    for (size_t i = 0; i < lines_.size(); ++i) {
      auto line = std::make_unique<host::MemoryLine>();
      lines_[i] = line.get();
      machine.uarts[i].attach(std::move(line));
    }
  }

  host::ManualClock clock;
  host::MemoryFileSystem memory_fs;

 private:
  host::FileSystem* fs_;

 public:
  host::NullConsole console;
  pc::Machine machine;
  kv::System system;

  // The peers on COM1 (0) and COM2 (1): memory lines with CTS, DSR and DCD
  // on, paced at the programmed speed like any line without one of its own.
  host::MemoryLine& line(int port) { return *lines_[port]; }

  // Plain characters as typed keys (scan code 0 is fine for the system).
  void type(std::string_view text) {
    for (char c : text) machine.keyboard.push(pc::KeyEvent{static_cast<uint8_t>(c), 0});
  }
  void press(uint8_t ascii, uint8_t scan) { machine.keyboard.push(pc::KeyEvent{ascii, scan}); }

 private:
  std::array<host::MemoryLine*, 2> lines_{};

 public:

  // One screen row as its character bytes (NUL shown as a blank).
  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < pc::kColumns; ++c) {
      const uint8_t ch = machine.video.cell(r, c).ch;
      s += ch == 0 ? ' ' : static_cast<char>(ch);
    }
    return s;
  }
  // The whole screen, rows joined by "\n", trailing blanks of each row cut.
  std::string screen() const {
    std::string s;
    for (int r = 0; r < pc::kRows; ++r) {
      std::string line = row(r);
      line.erase(line.find_last_not_of(' ') + 1);
      s += line;
      if (r + 1 < pc::kRows) s += '\n';
    }
    return s;
  }
  bool screen_contains(std::string_view text) const {
    return screen().find(text) != std::string::npos;
  }
};

}  // namespace testing_support
