// The lint of a command program: the gathering load and the unused labels.
#include "app/program_check.h"

#include <array>

#include "app/system.h"
#include "program/keywords.h"
#include "program/program_store.h"

namespace kv {

namespace {

constexpr uint8_t kForward = 1, kBackward = 2;

// The command index a GOTO, GOSUB or INTSET at `index` names (-1: none found).
int32_t jump_target(System& system, uint16_t index) {
  const ProgramStore& store = system.program_store;
  const uint32_t operand = store.line(index) + 1;
  const uint8_t first = store.at(operand);
  const uint8_t command = store.command_at(index);
  if ((command == cmd::kGoto || command == cmd::kGosub) && (first == kForward || first == kBackward)) {
    // The distance is two bytes, low byte first, counted in commands: at index 10 the operand
    // bytes 1, 4, 0 lead to 14 and 2, 4, 0 to 6.
    const int32_t distance = store.at(operand + 1) | (store.at(operand + 2) << 8);
    return first == kForward ? index + distance : index - distance;
  }
  // INTSET, and a jump without a stored distance, is looked up by name. The search uses the
  // interpreter's own operand buffers, so their earlier contents are lost.
  Operands& op = system.interpreter.operands;
  op.name_length = 0;
  for (uint8_t b = store.at(operand); b != 0 && b != ',' && op.name_length < Operands::kBufferSize;
       b = store.at(operand + op.name_length))
    op.name[op.name_length++] = b;
  op.name[op.name_length] = 0;
  if (op.search_declaration(cmd::kLabel) != 0) return -1;
  return op.found.index;
}

void warn_unused_labels(System& system, LintReport& report) {
  const ProgramStore& store = system.program_store;
  // One flag per command index, filled in a full pass of its own because a label may stand before
  // or after the jump to it.
  std::array<bool, ProgramStore::kLineTableSize> jumped_to{};
  for (uint16_t i = 0; i < store.command_count; ++i) {
    const uint8_t command = store.command_at(i);
    if (command != cmd::kGoto && command != cmd::kGosub && command != cmd::kIntset) continue;
    const int32_t target = jump_target(system, i);
    // Drops the -1 of a name not found and a distance that leaves the program: 5 back from index 3
    // gives -2.
    if (target >= 0 && target < store.command_count) jumped_to[static_cast<size_t>(target)] = true;
  }
  for (uint16_t i = 0; i < store.command_count; ++i) {
    // An image has no lines of text to point at, and is taken as it stands.
    if (store.command_at(i) != cmd::kLabel || jumped_to[i] || store.source_line(i) == 0) continue;
    std::array<uint8_t, 20> name{};
    size_t length = 0;
    for (uint32_t p = store.line(i) + 1; length < name.size() && store.at(p) != 0; ++p)
      name[length++] = store.at(p);
    report.add(Problem::kUnusedLabel, store.source_line(i), cmd::kLabel,
               std::span<const uint8_t>(name.data(), length));
  }
}

}  // namespace

void lint_program(System& system, std::string_view name, LintReport& report) {
  if (system.services.file_open(name, 0, slot::kProgram) != 0) {
    report.add(Problem::kFileError, 1, 0);
    return;
  }
  system.loader.set_lint(&report);
  const int result = system.loader.load(load_mode::kQuiet, false);
  // The loader holds the address of the caller's report, so it is taken away as soon as this load
  // is over.
  system.loader.set_lint(nullptr);
  // Needs a load that returned 0 and a store still filled, so it runs before the count is cleared
  // below.
  if (result == 0) warn_unused_labels(system, report);
  system.interpreter.stop_routine();
  system.program_store.command_count = 0;
}

}  // namespace kv
