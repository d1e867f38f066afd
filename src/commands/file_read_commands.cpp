// The reading half of the file commands: the read files A, B and C opened
// and closed (FILUPST, FILUPEND), read line by line (FILRDWM), searched
// (FILSC) and positioned (MOVFP), each with its B and C forms, and the raw
// reads of BINRDWM. Files are read a byte at a time, so that the read
// position always stands right after the byte that ended what was read.
#include <algorithm>
#include <array>

#include "app/system.h"
#include "commands/command_operands.h"
#include "commands/file_family.h"
#include "program/program_store.h"
#include "program/variables.h"
#include "sys/bytes.h"

namespace kv {

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kEofMark = 0x1A;
constexpr uint8_t kComma = ',';
constexpr uint8_t kWorkStringMark = '$';
constexpr uint8_t kReadOnly = 0;
constexpr uint8_t kFromStart = 0;
constexpr size_t kWorkSize = Variables::kWorkSize;
// A line longer than this is returned in pieces by the line reads.
constexpr size_t kLineLimit = 256;
// Line skipping counts a line after this many bytes without a CR.
constexpr uint16_t kSkipLimit = 255;
constexpr std::array<uint8_t, 4> kNotFound = {'\\', 'N', 'O', 'T'};

// The read file of a family member: A for the plain keyword, B and C for
// the keywords ending in those letters.
int read_slot_of(uint8_t command) {
  switch (command) {
    case cmd::kFilupstb: case cmd::kFilupendb: case cmd::kFilrdwmb: case cmd::kFilscb:
    case cmd::kMovfpb:
      return slot::kReadB;
    case cmd::kFilupstc: case cmd::kFilupendc: case cmd::kFilrdwmc: case cmd::kFilscc:
    case cmd::kMovfpc:
      return slot::kReadC;
    default:
      return slot::kReadA;
  }
}

enum class LineEnd : uint8_t {
  kCarriageReturn = 0,  // a CR (consumed)
  kLimit = 1,           // 256 bytes taken; the rest comes with the next read
  kEndOfFile = 2,       // no byte left, or the mark 1Ah (consumed)
  kReadError = 3,
};

struct TextLine {
  std::array<uint8_t, kLineLimit> bytes{};
  uint16_t length = 0;
  LineEnd end = LineEnd::kEndOfFile;
  std::span<const uint8_t> content() const { return {bytes.data(), length}; }
};

// One byte from the read position; false at the end of the file or on a
// read error (`failed`).
bool read_byte(Services& services, int slot, uint8_t& byte, bool& failed) {
  uint16_t count = 0;
  failed = services.file_read(slot, std::span<uint8_t>(&byte, 1), count) != 0;
  return !failed && count == 1;
}

// The line reading both FILRDWM and FILSC use: LF bytes are dropped.
void read_line(Services& services, int slot, TextLine& line) {
  line.length = 0;
  for (;;) {
    uint8_t byte = 0;
    bool failed = false;
    if (!read_byte(services, slot, byte, failed)) {
      line.end = failed ? LineEnd::kReadError : LineEnd::kEndOfFile;
      return;
    }
    if (byte == kEofMark) {
      line.end = LineEnd::kEndOfFile;
      return;
    }
    if (byte == kCr) {
      line.end = LineEnd::kCarriageReturn;
      return;
    }
    if (byte == kLf) continue;
    line.bytes[line.length++] = byte;
    if (line.length == kLineLimit) {
      line.end = LineEnd::kLimit;
      return;
    }
  }
}

// A read error leaves the destination as it was and closes the file; a file
// that will not close either is beyond what the program can handle.
void read_failed(Interpreter& in, int slot) {
  if (in.system().services.file_close(slot) != 0) in.error_flag = 1;
}

// A work string's content and length, with the zero byte after it when
// there is room.
void set_work_string(Interpreter& in, uint8_t work, std::span<const uint8_t> bytes, bool terminate) {
  Variables& vars = in.variables();
  const auto area = vars.work(work);
  std::copy(bytes.begin(), bytes.end(), area.begin());
  if (terminate && bytes.size() < kWorkSize) area[bytes.size()] = 0;
  vars.set_length(work, static_cast<uint16_t>(bytes.size()));
}

// The work string name that is a command's first operand; the cursor ends
// on the byte after the name.
int read_first_work_string(Interpreter& in, uint8_t& work) {
  in.operands.cursor = in.command_position();
  return in.operands.read_work_string_resolving(work);
}

// What the commands of one read file work with: the file of the command's
// letter, and the name, work string or count of its operand.
struct ReadOperands {
  int target = 0;
  FileNameOperand name;
  uint8_t work = 0;
  bool from_work_string = false;  // FILSC's search text from a work string
  uint8_t pattern_work = 0;
  ValueOperand lines;
};

void filupst_command(Interpreter& in) {
  run_command<ReadOperands>(
      in,
      [](Interpreter& in, ReadOperands& o) -> int {
        o.target = read_slot_of(in.current_command);
        in.operands.cursor = in.command_position() + 1;
        return read_file_name(in, FileNameEnd::kOperandEnd, o.name) != 0 ||
               in.operands.byte_here() != 0;
      },
      [](Interpreter& in, const ReadOperands& o) {
        Services& services = in.system().services;
        if (services.slot_handle(o.target) != 0 && services.file_close(o.target) != 0) return;
        services.file_open(o.name.view(), kReadOnly, o.target);
      });
}

void filupend_command(Interpreter& in) {
  run_command<ReadOperands>(
      in,
      [](Interpreter& in, ReadOperands& o) {
        o.target = read_slot_of(in.current_command);
        return 0;
      },
      [](Interpreter& in, const ReadOperands& o) {
        Services& services = in.system().services;
        if (services.slot_handle(o.target) != 0) services.file_close(o.target);
      });
}

// FILRDWM at run time: the next line into the work string.
void read_next_line(Interpreter& in, const ReadOperands& o) {
  const int target = o.target;
  const uint8_t work = o.work;
  Services& services = in.system().services;
  if (services.slot_handle(target) == 0) {
    set_work_string(in, work, {}, true);
    return;
  }
  TextLine line;
  read_line(services, target, line);
  if (line.end == LineEnd::kReadError) {
    read_failed(in, target);
    return;
  }
  // An empty line must differ from the end of the file, which leaves the
  // work string empty.
  static constexpr std::array<uint8_t, 1> kEmptyLine = {kCr};
  if (line.end == LineEnd::kCarriageReturn && line.length == 0) {
    set_work_string(in, work, kEmptyLine, true);
  } else {
    set_work_string(in, work, line.content(), true);
  }
}

void filrdwm_command(Interpreter& in) {
  run_command<ReadOperands>(
      in,
      [](Interpreter& in, ReadOperands& o) -> int {
        o.target = read_slot_of(in.current_command);
        return read_first_work_string(in, o.work) != 0 || in.operands.byte_here() != 0;
      },
      read_next_line);
}

// FILSC: the work string, then the search text (a literal, or a work string
// after "$").
int parse_search(Interpreter& in, ReadOperands& o) {
  Operands& op = in.operands;
  o.target = read_slot_of(in.current_command);
  if (read_first_work_string(in, o.work) != 0 || op.byte_here() != kComma) return 1;
  if (in.store().at(op.cursor + 1) != kWorkStringMark) return op.read_string();
  ++op.cursor;
  o.from_work_string = true;
  return op.read_work_string_resolving(o.pattern_work) != 0 || op.byte_here() != 0;
}

// FILSC at run time: lines read until one holds the text, which goes into
// the work string ("\NOT" when none does).
void search_lines(Interpreter& in, const ReadOperands& o) {
  Operands& op = in.operands;
  const int target = o.target;
  const uint8_t work = o.work;
  const bool from_work_string = o.from_work_string;
  const uint8_t pattern_work = o.pattern_work;
  Services& services = in.system().services;
  if (services.slot_handle(target) == 0) {
    set_work_string(in, work, kNotFound, true);
    return;
  }
  // The search text is copied: a match may be written over the work string
  // it came from.
  std::array<uint8_t, kWorkSize> pattern{};
  const auto text = from_work_string ? in.variables().content(pattern_work) : op.string();
  std::copy(text.begin(), text.end(), pattern.begin());
  const std::span<const uint8_t> wanted(pattern.data(), text.size());
  TextLine line;
  for (;;) {
    read_line(services, target, line);
    if (line.end == LineEnd::kReadError) {
      read_failed(in, target);
      return;
    }
    if (line.end == LineEnd::kCarriageReturn && line.length == 0) continue;
    // An empty search text never matches, not even an empty last line.
    if (!wanted.empty() && contains(wanted, line.content()).found) {
      set_work_string(in, work, line.content(), false);
      return;
    }
    if (line.end == LineEnd::kEndOfFile) {
      set_work_string(in, work, kNotFound, true);
      return;
    }
  }
}

void filsc_command(Interpreter& in) { run_command<ReadOperands>(in, parse_search, search_lines); }

// MOVFP at run time: back to the start (0), or on past that many lines.
void skip_lines(Interpreter& in, const ReadOperands& o) {
  const int target = o.target;
  const ValueOperand& lines = o.lines;
  Services& services = in.system().services;
  if (services.slot_handle(target) == 0) return;
  if (lines.value == 0) {
    uint32_t position = 0;
    if (services.file_seek(target, kFromStart, 0, position) != 0) read_failed(in, target);
    return;
  }
  uint16_t counted = 0;
  uint16_t without_cr = 0;
  while (counted < lines.value) {
    uint8_t byte = 0;
    bool failed = false;
    if (!read_byte(services, target, byte, failed)) {
      if (failed) read_failed(in, target);
      return;
    }
    if (byte == kEofMark) return;
    if (byte == kCr || ++without_cr == kSkipLimit) {
      ++counted;
      without_cr = 0;
    }
  }
}

void movfp_command(Interpreter& in) {
  run_command<ReadOperands>(
      in,
      [](Interpreter& in, ReadOperands& o) -> int {
        o.target = read_slot_of(in.current_command);
        in.operands.cursor = in.command_position() + 1;
        return read_value_operand(in, o.lines) != 0 || in.operands.byte_here() != 0;
      },
      skip_lines);
}

int parse_raw_read(Interpreter& in, RawTransferOperands& raw) {
  return read_raw_transfer_operands(in, FileLetters::kRead, raw);
}

// BINRDWM at run time: up to the count of bytes into the work string.
void read_raw(Interpreter& in, const RawTransferOperands& raw) {
  const int target = raw.slot;
  const uint8_t work = raw.work;
  const ValueOperand& count = raw.count;
  const size_t n = std::min<size_t>(count.value, kWorkSize);
  Services& services = in.system().services;
  if (n == 0 || services.slot_handle(target) == 0) return;
  Variables& vars = in.variables();
  uint16_t read = 0;
  if (services.file_read(target, vars.work(work).first(n), read) != 0) {
    vars.set_length(work, 0);
    services.file_close(target);
    return;
  }
  vars.set_length(work, read);
  if (count.named) vars.numeric[count.variable] = read;
  // The end of the file: a loop on the count ends on 0, and the file is done.
  if (read == 0) services.file_close(target);
}

void binrdwm_command(Interpreter& in) {
  run_command<RawTransferOperands>(in, parse_raw_read, read_raw);
}

}  // namespace

void register_file_read_commands(HandlerTable& table) {
  for (const uint8_t command : {cmd::kFilupst, cmd::kFilupstb, cmd::kFilupstc})
    table[command] = filupst_command;
  for (const uint8_t command : {cmd::kFilupend, cmd::kFilupendb, cmd::kFilupendc})
    table[command] = filupend_command;
  for (const uint8_t command : {cmd::kFilrdwm, cmd::kFilrdwmb, cmd::kFilrdwmc})
    table[command] = filrdwm_command;
  for (const uint8_t command : {cmd::kFilsc, cmd::kFilscb, cmd::kFilscc})
    table[command] = filsc_command;
  for (const uint8_t command : {cmd::kMovfp, cmd::kMovfpb, cmd::kMovfpc})
    table[command] = movfp_command;
  table[cmd::kBinrdwm] = binrdwm_command;
}

}  // namespace kv
