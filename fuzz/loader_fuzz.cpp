// Any file at all to the program loader, as program text (with and without
// --unix-text) and as a program image, then the check pass and a bounded
// number of run steps, and the text to the lint of --check, which passes over
// bad lines. Whatever the bytes, nothing may crash, and no read or write may
// leave the program store and line table (the library is built with
// bounds-checked containers here).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/program_check.h"
#include "app/system.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/filesystem.h"
#include "pc/machine.h"
#include "program/program_store.h"

namespace {

constexpr int kRunSteps = 2000;

struct World {
  host::ManualClock clock;
  host::MemoryFileSystem fs;
  host::NullConsole console;
  pc::Machine machine{clock, fs, console};
  kv::System system{machine};
  World() {
    // Waits that watch the clock must end; beeps wait on it as well.
    clock.set_read_step_us(1000);
    system.services.beep_off = true;
    // A program that waits for typed keys (INPUTWM) gets none: it must end.
    console.keys_finished = true;
  }
};

void run_steps(kv::System& system) {
  for (int i = 0; i < kRunSteps && system.interpreter.running; ++i) {
    system.interpreter.run_step();
    if (system.interpreter.chain_request) system.loader.chain_load();
  }
}

void load(World& world, const std::string& content, uint8_t mode) {
  world.fs.add_file("/F.PRG", content);
  if (world.system.services.file_open("F.PRG", 0, kv::slot::kProgram) != 0) std::abort();
  // The error prompt of the windowed modes waits for a key.
  world.machine.keyboard.push(pc::KeyEvent{'x', 0});
  world.system.loader.load(mode, (mode & 1) != 0);
  if (world.system.services.slot_handle(kv::slot::kProgram) != 0) std::abort();
  if (world.system.loader.mode() != 0) std::abort();
}

// The image from compact input: the command count, a few line table
// entries, then the store's first bytes.
std::string image_from(const uint8_t* data, size_t size) {
  std::string image(1 + kv::ProgramStore::kStoreSize + 2 * kv::ProgramStore::kLineTableSize + 2,
                    '\0');
  image[0] = '\x02';
  if (size < 3) return image;
  image[image.size() - 2] = static_cast<char>(data[0]);
  image[image.size() - 1] = static_cast<char>(data[1]);
  const size_t entries = std::min<size_t>(data[2], (size - 3) / 2);
  const size_t table = 1 + kv::ProgramStore::kStoreSize;
  for (size_t i = 0; i < 2 * entries; ++i) image[table + i] = static_cast<char>(data[3 + i]);
  const size_t rest = 3 + 2 * entries;
  const size_t store_bytes = std::min<size_t>(size - rest, kv::ProgramStore::kStoreSize);
  for (size_t i = 0; i < store_bytes; ++i) image[1 + i] = static_cast<char>(data[rest + i]);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] & 0x03;
  const bool as_image = (data[0] & 0x04) != 0;
  auto world = std::make_unique<World>();
  kv::System& system = world->system;
  // Unix line ends read as CR LF (--unix-text) or as they stand.
  world->machine.set_unix_text((data[0] & 0x08) != 0);
  // A few other programs for RUN to find.
  world->fs.add_file("/A.PRG", "LABEL \"AA\"\r\nEND \"0\"\r\n");
  world->fs.add_file("/B.PRG", std::string(reinterpret_cast<const char*>(data + 1), size - 1));

  if (as_image) {
    load(*world, image_from(data + 1, size - 1), mode);
  } else {
    load(*world, std::string(reinterpret_cast<const char*>(data + 1), size - 1), mode);
  }
  if (!system.interpreter.running && system.program_store.command_count != 0) std::abort();
  run_steps(system);
  // The check pass over whatever the store holds now (an image never had one).
  if (system.program_store.command_count != 0) {
    system.interpreter.error_flag = 0;
    system.interpreter.check_pass();
  }

  if (!as_image) {
    // The lint: every problem on a line the file has, nothing left to run.
    auto lint_world = std::make_unique<World>();
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    lint_world->fs.add_file("/L.PRG", text);
    auto report = std::make_unique<kv::LintReport>();
    kv::lint_program(lint_world->system, "L.PRG", *report);
    const size_t lines = 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\r'));
    for (size_t i = 0; i < report->count; ++i)
      if (report->problems[i].line < 1 || report->problems[i].line > lines) std::abort();
    if (lint_world->system.interpreter.running || lint_world->system.program_store.command_count != 0)
      std::abort();
    if (lint_world->system.services.slot_handle(kv::slot::kProgram) != 0) std::abort();
  }
  return 0;
}
