// The writing half of the file commands: the capture and write files
// (FILDNST, FILDNSTB, FILDNEND, FILDNENDB), the capture pause (FILDNOFF,
// FILDNON), and the writes of work strings (FILWRTWM, FILWRTWMB, BINWRTWM).
// None of them reports a DOS failure: the program learns of it from STATUS.
#include <algorithm>
#include <array>

#include "app/system.h"
#include "commands/command_operands.h"
#include "commands/file_family.h"
#include "commands/command_families.h"
#include "program/program_store.h"
#include "program/variables.h"

namespace kv {

namespace {

constexpr uint8_t kComma = ',';
constexpr uint8_t kNoLineEnd = ';';
constexpr uint8_t kAppendOption = 'A';
constexpr uint8_t kDirectoryOption = 'D';
constexpr uint8_t kNormalAttributes = 0x00;
constexpr uint8_t kReadWrite = 2;
constexpr std::array<uint8_t, 2> kLineEnd = {0x0D, 0x0A};
constexpr size_t kWorkSize = Variables::kWorkSize;

constexpr std::array<int, 4> kWriteSlots = {slot::kCaptureA, slot::kCaptureB, slot::kWriteC,
                                            slot::kWriteD};
constexpr std::array<int, 3> kReadSlots = {slot::kReadA, slot::kReadB, slot::kReadC};

// The capture selection bit that feeds a slot with received data; 0 for the
// write files, which never take any.
uint8_t selection_bit(int target) {
  if (target == slot::kCaptureA) return capture_bit::kSelectA;
  if (target == slot::kCaptureB) return capture_bit::kSelectB;
  return 0;
}

// Closes a capture or write file (FILDNEND, or a write that failed): it
// takes no more received data, and program capture ends with the last
// selected file.
void close_write_slot(Interpreter& in, int target) {
  Services& services = in.system().services;
  in.system().terminal.capture_selection =
      static_cast<uint8_t>(in.system().terminal.capture_selection & ~selection_bit(target));
  if (services.slot_handle(target) != 0) services.file_close(target);
  if ((in.system().terminal.capture_selection & (capture_bit::kSelectA | capture_bit::kSelectB)) ==
      0) {
    in.system().terminal.capture_flags =
        static_cast<uint8_t>(in.system().terminal.capture_flags & ~capture_bit::kProgramCapture);
  }
}

// Writes bytes to a capture or write file; a failed or short write closes it.
int write_or_close(Interpreter& in, int target, std::span<const uint8_t> bytes, uint16_t& written) {
  written = 0;
  if (in.system().services.file_write(target, bytes, written) == 0) return 0;
  close_write_slot(in, target);
  return 1;
}

// The slot a capture or write command works on: capture file A for the plain
// keywords, the file letter and its comma for the B forms. The cursor ends on
// the first byte after them.
int read_write_target(Interpreter& in, uint8_t lettered_command, int& target) {
  Operands& op = in.operands;
  op.cursor = in.command_position() + 1;
  target = slot::kCaptureA;
  if (in.current_command != lettered_command) return 0;
  if (read_file_letter(in, FileLetters::kWrite, target) != 0) return 1;
  if (in.operands.byte_here() != kComma) return 1;
  ++op.cursor;
  return 0;
}

// FILDNST and FILDNSTB: the file, its name, and the option after a comma.
struct CaptureStart {
  int target = 0;
  FileNameOperand name;
  uint8_t option = 0;
};

int parse_capture_start(Interpreter& in, CaptureStart& o) {
  if (read_write_target(in, cmd::kFildnstb, o.target) != 0 ||
      read_file_name(in, FileNameEnd::kComma, o.name) != 0) {
    return 1;
  }
  o.option =
      in.operands.byte_here() == kComma ? in.store().at(in.operands.cursor + 1) : uint8_t{0};
  return 0;
}

// FILDNST at run time: a directory made, or the file opened (appended to with
// "A", created afresh otherwise) and, for A and B, capture started.
void start_capture(Interpreter& in, const CaptureStart& o) {
  const int target = o.target;
  const FileNameOperand& name = o.name;
  const uint8_t option = o.option;
  if (option == kDirectoryOption) {
    in.system().pc.dos.make_directory(name.view());
    return;
  }
  Services& services = in.system().services;
  // A handle that will not close stays where it is rather than be lost.
  if (services.slot_handle(target) != 0 && services.file_close(target) != 0) return;
  bool open = false;
  if (option == kAppendOption && services.file_open(name.view(), kReadWrite, target) == 0) {
    if (services.file_seek_append(target) != 0) return;
    open = true;
  }
  if (!open && services.file_create(name.view(), kNormalAttributes, target) != 0) return;
  if (selection_bit(target) != 0) {
    in.system().terminal.capture_flags |= capture_bit::kProgramCapture;
    in.system().terminal.capture_selection |= selection_bit(target);
  }
}

void fildnst_command(Interpreter& in) {
  run_command<CaptureStart>(in, parse_capture_start, start_capture);
}

void fildnend_command(Interpreter& in) {
  run_command<int>(
      in,
      [](Interpreter& in, int& target) -> int {
        target = slot::kCaptureA;
        if (in.current_command != cmd::kFildnendb) return 0;
        in.operands.cursor = in.command_position() + 1;
        return read_file_letter(in, FileLetters::kWrite, target) != 0 ||
               in.operands.byte_here() != 0;
      },
      [](Interpreter& in, const int& target) { close_write_slot(in, target); });
}

template <uint8_t pause>
void capture_pause_command(Interpreter& in) {
  run_command<NoOperand>(in, parse_nothing, [](Interpreter& in, const NoOperand&) {
    in.system().terminal.capture_pause = pause;
  });
}

// FILWRTWM and FILWRTWMB: the file, the work string, and whether a line end
// follows (no ";" at the end).
struct LineWrite {
  int target = 0;
  uint8_t work = 0;
  bool line_end = true;
};

int parse_line_write(Interpreter& in, LineWrite& o) {
  Operands& op = in.operands;
  if (read_write_target(in, cmd::kFilwrtwmb, o.target) != 0) return 1;
  // The resolving reader starts on the byte before the name.
  --op.cursor;
  if (op.read_work_string_resolving(o.work) != 0) return 1;
  o.line_end = op.byte_here() != kNoLineEnd;
  return (o.line_end && op.byte_here() != 0) ||
         (!o.line_end && in.store().at(op.cursor + 1) != 0);
}

void filwrtwm_command(Interpreter& in) {
  run_command<LineWrite>(in, parse_line_write, [](Interpreter& in, const LineWrite& o) {
    if (in.system().services.slot_handle(o.target) == 0) return;
    uint16_t written = 0;
    const auto content = in.variables().content(o.work);
    // A write of no bytes would cut the file at its position.
    if (!content.empty() && write_or_close(in, o.target, content, written) != 0) return;
    if (o.line_end) write_or_close(in, o.target, kLineEnd, written);
  });
}

int parse_raw_write(Interpreter& in, RawTransferOperands& raw) {
  return read_raw_transfer_operands(in, FileLetters::kWrite, raw);
}

void binwrtwm_command(Interpreter& in) {
  run_command<RawTransferOperands>(
      in, parse_raw_write, [](Interpreter& in, const RawTransferOperands& raw) {
        const size_t n = std::min<size_t>(raw.count.value, kWorkSize);
        if (n == 0 || in.system().services.slot_handle(raw.slot) == 0) return;
        uint16_t written = 0;
        const auto area = in.variables().work(raw.work);
        write_or_close(in, raw.slot, std::span<const uint8_t>(area.data(), n), written);
        if (raw.count.named) in.variables().numeric[raw.count.variable] = written;
      });
}

}  // namespace

int read_file_letter(Interpreter& in, FileLetters letters, int& slot) {
  const uint8_t letter = in.store().at(in.operands.cursor);
  const size_t limit = letters == FileLetters::kWrite ? kWriteSlots.size() : kReadSlots.size();
  if (letter < 'A' || static_cast<size_t>(letter - 'A') >= limit) {
    in.error_flag = 1;
    return 1;
  }
  slot = letters == FileLetters::kWrite ? kWriteSlots[letter - 'A'] : kReadSlots[letter - 'A'];
  ++in.operands.cursor;
  return 0;
}

int read_raw_transfer_operands(Interpreter& in, FileLetters letters, RawTransferOperands& out) {
  Operands& op = in.operands;
  op.cursor = in.command_position() + 1;
  if (read_file_letter(in, letters, out.slot) != 0 || in.operands.byte_here() != kComma ||
      op.read_work_string_resolving(out.work) != 0 || in.operands.byte_here() != kComma)
    return 1;
  ++op.cursor;
  return read_value_operand(in, out.count) != 0 || in.operands.byte_here() != 0 ? 1 : 0;
}

void register_file_commands(HandlerTable& table) {
  table[cmd::kFildnst] = fildnst_command;
  table[cmd::kFildnstb] = fildnst_command;
  table[cmd::kFildnend] = fildnend_command;
  table[cmd::kFildnendb] = fildnend_command;
  table[cmd::kFildnoff] = capture_pause_command<1>;
  table[cmd::kFildnon] = capture_pause_command<0>;
  table[cmd::kFilwrtwm] = filwrtwm_command;
  table[cmd::kFilwrtwmb] = filwrtwm_command;
  table[cmd::kBinwrtwm] = binwrtwm_command;
  register_file_read_commands(table);
}

}  // namespace kv
