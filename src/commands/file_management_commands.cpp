// The file management commands: whole files deleted, renamed and copied
// (FILDEL, FILREN, FILCOPY), directory entries listed one by one (FINDFF,
// FINDNF), the free space of a drive (DSKFREE), the text upload (UPLD), and
// the keywords that do nothing (FILSCLB, RICSLBA, RICSLBB). DOS failures are
// answered by their results and never stop the program.
#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "app/system.h"
#include "commands/command_operands.h"
#include "commands/file_management.h"
#include "commands/command_families.h"
#include "program/program_store.h"
#include "program/variables.h"
#include "screen/windows.h"

namespace kv {

namespace {

constexpr uint8_t kComma = ',';
constexpr uint8_t kSpace = ' ';
constexpr uint8_t kWorkStringMark = '$';
constexpr uint8_t kPacedOption = 'W';
constexpr uint8_t kReadOnly = 0;
constexpr uint8_t kNormalAttributes = 0x00;
constexpr uint8_t kNormalFiles = 0x00;
constexpr uint8_t kWithDirectories = 0x10;                    // option D
constexpr uint8_t kWithDirectoriesHiddenAndSystem = 0x16;     // option A
constexpr size_t kDeleteNameLimit = FileNameOperand::kMaxLength;
constexpr size_t kPatternLimit = 127;
constexpr size_t kFirstNameLimit = 128;
constexpr size_t kRenamedNameLimit = 125;
constexpr size_t kCopyBlock = 1024;
constexpr size_t kEntryLimit = 80;
constexpr size_t kNameWidth = 13;
constexpr size_t kSizeWidth = 8;
constexpr std::string_view kDirectoryMark = "<DIR>   ";
constexpr std::string_view kNoEntry = "E";

// A work string's content up to an earlier zero byte: the form in which a
// name or a pattern is handed to DOS.
std::string_view text_of(Interpreter& in, uint8_t work) {
  const auto content = in.variables().content(work);
  size_t n = 0;
  while (n < content.size() && content[n] != 0) ++n;
  return {reinterpret_cast<const char*>(content.data()), n};
}

// Literal operand text copied out of the program store.
struct LiteralText {
  std::array<char, Operands::kBufferSize> bytes{};
  size_t length = 0;
  std::string_view view() const { return {bytes.data(), length}; }
};

enum class LiteralEnd : uint8_t { kOperandEnd = 0, kComma = 1 };

// From the cursor up to the zero byte, or the first comma; the cursor stays
// on the byte that ended it.
void copy_literal(Interpreter& in, LiteralEnd end, LiteralText& text) {
  text.length = 0;
  for (;;) {
    const uint8_t byte = in.operands.byte_here();
    if (byte == 0 || (byte == kComma && end == LiteralEnd::kComma)) return;
    if (text.length < text.bytes.size()) text.bytes[text.length++] = static_cast<char>(byte);
    ++in.operands.cursor;
  }
}

void store_text(Interpreter& in, uint8_t work, std::span<const uint8_t> text) {
  const auto area = in.variables().work(work);
  std::copy(text.begin(), text.end(), area.begin());
  if (text.size() < area.size()) area[text.size()] = 0;
  in.variables().set_length(work, static_cast<uint16_t>(text.size()));
}

void store_text(Interpreter& in, uint8_t work, std::string_view text) {
  store_text(in, work, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// An unsigned value in decimal without leading zeros; 0 gives no digit at
// all. The number of digits.
size_t decimal_digits(uint32_t value, std::span<uint8_t, 10> out) {
  std::array<uint8_t, 10> reversed{};
  size_t n = 0;
  for (; value != 0; value /= 10) reversed[n++] = static_cast<uint8_t>('0' + value % 10);
  for (size_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  return n;
}

// --- FILDEL, FILREN, FILCOPY.

// FILDEL's name: literal, or from a work string (whose text, known only
// when the command runs, must not be empty).
struct DeletedName {
  FileNameOperand literal;
  bool from_work_string = false;
  uint8_t work = 0;
};

void fildel_command(Interpreter& in) {
  run_command<DeletedName>(
      in,
      [](Interpreter& in, DeletedName& o) -> int {
        Operands& op = in.operands;
        op.cursor = in.command_position() + 1;
        o.from_work_string = op.byte_here() == kWorkStringMark;
        if (o.from_work_string) return op.read_work_string_resolving(o.work);
        return read_file_name(in, FileNameEnd::kOperandEnd, o.literal);
      },
      [](Interpreter& in, const DeletedName& o) {
        const std::string_view name = o.from_work_string
                                          ? text_of(in, o.work).substr(0, kDeleteNameLimit)
                                          : o.literal.view();
        if (name.empty()) {
          in.command_error();
          return;
        }
        in.system().services.file_delete(name);
      });
}

// The two names of FILREN and FILCOPY, split at the first space of their
// text. False when the text does not hold two usable names.
struct NamePair {
  std::string_view first, second;
};

bool split_names(std::string_view text, size_t second_limit, NamePair& names) {
  const size_t space = text.find(static_cast<char>(kSpace));
  if (space == std::string_view::npos || space == 0 || space > kFirstNameLimit) return false;
  names = NamePair{text.substr(0, space), text.substr(space + 1)};
  return names.second.size() <= second_limit;
}

// Reads the operand of FILREN or FILCOPY, literal (copied into `literal`) or
// from a work string. Returns 1 on a command error; `act` tells whether
// `names` holds two names to work on.
int read_name_pair(Interpreter& in, size_t second_limit, LiteralText& literal, NamePair& names,
                   bool& act) {
  Operands& op = in.operands;
  op.cursor = in.command_position() + 1;
  act = false;
  if (in.operands.byte_here() == kWorkStringMark) {
    uint8_t work = 0;
    if (op.read_work_string_resolving(work) != 0) return 1;
    if (in.check_mode) return 0;
    const std::string_view text = text_of(in, work);
    act = !text.empty() && split_names(text, second_limit, names);
    return 0;
  }
  copy_literal(in, LiteralEnd::kOperandEnd, literal);
  if (literal.length == 0) return 0;
  act = split_names(literal.view(), second_limit, names);
  // A fast load skips the check pass: the text is then merely not acted on.
  return in.check_mode && !act ? 1 : 0;
}

// The operand of FILREN and FILCOPY as read_name_pair leaves it; `names`
// may point into `literal`.
struct NamePairOperand {
  LiteralText literal;
  NamePair names;
  bool act = false;
};

template <size_t kSecondLimit>
int parse_name_pair(Interpreter& in, NamePairOperand& o) {
  return read_name_pair(in, kSecondLimit, o.literal, o.names, o.act);
}

void filren_command(Interpreter& in) {
  run_command<NamePairOperand>(
      in, parse_name_pair<kRenamedNameLimit>, [](Interpreter& in, const NamePairOperand& o) {
        if (o.act) in.system().pc.dos.rename(o.names.first, o.names.second);
      });
}

void copy_file(System& system, std::string_view from, std::string_view to) {
  Services& services = system.services;
  DirectorySearch& search = system.directory_search;
  // The existence tests take over the search area: a listing in progress
  // ends here rather than go on with what they found.
  search.active = false;
  if (services.find_first(from, kNormalFiles, search.area) != 0) return;
  // Copying a file onto itself would delete it before reading it.
  if (system.pc.dos.host_path(from) == system.pc.dos.host_path(to)) return;
  if (services.find_first(to, kNormalFiles, search.area) == 0 && services.file_delete(to) != 0)
    return;
  if (services.file_open(from, kReadOnly, slot::kCopyFrom) != 0) return;
  if (services.file_create(to, kNormalAttributes, slot::kCopyTo) != 0) {
    services.file_close(slot::kCopyFrom);
    return;
  }
  std::array<uint8_t, kCopyBlock> block{};
  bool failed = false;
  for (;;) {
    uint16_t got = 0;
    if (services.file_read(slot::kCopyFrom, block, got) != 0) {
      failed = true;
      break;
    }
    uint16_t put = 0;
    if (got > 0 && services.file_write(slot::kCopyTo, std::span(block).first(got), put) != 0) {
      failed = true;
      break;
    }
    if (got < kCopyBlock) break;
  }
  if (services.slot_handle(slot::kCopyTo) != 0) services.file_close(slot::kCopyTo);
  if (services.slot_handle(slot::kCopyFrom) != 0) services.file_close(slot::kCopyFrom);
  // A destination that could not be written whole goes: a short copy would
  // pass for the file.
  if (failed) services.file_delete(to);
}

void filcopy_command(Interpreter& in) {
  run_command<NamePairOperand>(
      in, parse_name_pair<Operands::kBufferSize>, [](Interpreter& in, const NamePairOperand& o) {
        if (o.act) copy_file(in.system(), o.names.first, o.names.second);
      });
}

// --- FINDFF, FINDNF.

// The directory entry text of the entry in the find area: name, size or
// "<DIR>", date and time of the last change.
void store_entry(Interpreter& in, uint8_t work, std::span<const uint8_t> area) {
  namespace fa = pc::find_area;
  std::array<uint8_t, kEntryLimit> text{};
  size_t n = 0;
  auto put = [&](uint8_t byte) {
    if (n < text.size()) text[n++] = byte;
  };
  auto pad_to = [&](size_t width) {
    while (n < width) put(kSpace);
  };
  auto two_digits = [&](unsigned value) {
    put(static_cast<uint8_t>('0' + value / 10 % 10));
    put(static_cast<uint8_t>('0' + value % 10));
  };
  for (size_t i = 0; i < fa::kNameSize && area[fa::kName + i] != 0; ++i) put(area[fa::kName + i]);
  pad_to(kNameWidth);
  if (area[fa::kAttribute] == pc::dos_attr::kDirectory) {
    for (char c : kDirectoryMark) put(static_cast<uint8_t>(c));
  } else {
    uint32_t size = 0;
    for (size_t i = 0; i < 4; ++i) size |= static_cast<uint32_t>(area[fa::kFileSize + i]) << (8 * i);
    std::array<uint8_t, 10> digits{};
    const size_t count = decimal_digits(size, digits);
    if (count == 0) put('0');
    for (size_t i = 0; i < count; ++i) put(digits[i]);
    pad_to(kNameWidth + kSizeWidth);
  }
  put(kSpace);
  put(kSpace);
  const unsigned date = area[fa::kDate] | (area[fa::kDate + 1] << 8);
  const unsigned time = area[fa::kTime] | (area[fa::kTime + 1] << 8);
  two_digits((1980 + (date >> 9)) % 100);
  put('-');
  two_digits((date >> 5) & 0x0F);
  put('-');
  two_digits(date & 0x1F);
  put(kSpace);
  two_digits(time >> 11);
  put(':');
  two_digits((time >> 5) & 0x3F);
  store_text(in, work, std::span<const uint8_t>(text.data(), n));
}

uint8_t search_attributes(uint8_t option) {
  if (option == 'D') return kWithDirectories;
  if (option == 'A') return kWithDirectoriesHiddenAndSystem;
  return kNormalFiles;
}

// FINDFF: the pattern (literal, or from a work string), the destination
// work string and the option; FINDNF and DSKFREE: the work string and, for
// DSKFREE, the drive letter.
struct DirectoryOperands {
  LiteralText literal;
  bool from_work_string = false;
  uint8_t pattern_work = 0;
  uint8_t destination = 0;
  uint8_t option = 0;
};

int parse_findff(Interpreter& in, DirectoryOperands& o) {
  Operands& op = in.operands;
  op.cursor = in.command_position() + 1;
  o.from_work_string = op.byte_here() == kWorkStringMark;
  if (o.from_work_string) {
    if (op.read_work_string_resolving(o.pattern_work) != 0) return 1;
  } else {
    copy_literal(in, LiteralEnd::kComma, o.literal);
    if (o.literal.length > kPatternLimit) return 1;
  }
  // The comma before the destination, on which the name reader starts.
  if (op.byte_here() != kComma || op.read_work_string_resolving(o.destination) != 0) return 1;
  o.option = op.byte_here() == kComma ? in.store().at(op.cursor + 1) : uint8_t{0};
  return 0;
}

// FINDFF at run time: the first entry, or "E".
void find_first(Interpreter& in, const DirectoryOperands& o) {
  const uint8_t destination = o.destination, option = o.option;
  const std::string_view pattern =
      o.from_work_string ? text_of(in, o.pattern_work) : o.literal.view();
  if (pattern.size() > kPatternLimit) {
    in.command_error();
    return;
  }
  System& system = in.system();
  DirectorySearch& search = system.directory_search;
  search.active =
      system.services.find_first(pattern, search_attributes(option), search.area) == 0;
  if (search.active) {
    store_entry(in, destination, search.area);
  } else {
    store_text(in, destination, kNoEntry);
  }
}

void findff_command(Interpreter& in) {
  run_command<DirectoryOperands>(in, parse_findff, find_first);
}

// FINDNF at run time: the next entry of the search, or "E".
void find_next(Interpreter& in, const DirectoryOperands& o) {
  const uint8_t destination = o.destination;
  System& system = in.system();
  DirectorySearch& search = system.directory_search;
  if (search.active) {
    // Another search (a file list, a transfer) may have moved the transfer
    // area since; the next entry belongs in ours.
    system.pc.dos.set_transfer_area(search.area);
    search.active = system.services.find_next() == 0;
  }
  if (search.active) {
    store_entry(in, destination, search.area);
  } else {
    store_text(in, destination, kNoEntry);
  }
}

void findnf_command(Interpreter& in) {
  run_command<DirectoryOperands>(
      in,
      [](Interpreter& in, DirectoryOperands& o) -> int {
        return in.operands.read_work_string_resolving(o.destination) != 0 ||
               in.operands.byte_here() != 0;
      },
      find_next);
}

// --- DSKFREE.

int parse_dskfree(Interpreter& in, DirectoryOperands& o) {
  Operands& op = in.operands;
  if (op.read_work_string_resolving(o.destination) != 0) return 1;
  o.option = op.byte_here() == kComma ? in.store().at(op.cursor + 1) : uint8_t{0};
  return 0;
}

// DSKFREE at run time: the free bytes of the drive in decimal, or nothing.
void free_space(Interpreter& in, const DirectoryOperands& o) {
  const uint8_t work = o.destination, letter = o.option;
  const uint8_t drive = letter >= 'A' && letter <= 'Z' ? static_cast<uint8_t>(letter - 'A' + 1) : 0;
  pc::FreeSpace space;
  if (!in.system().pc.dos.free_space(drive, space)) {
    in.variables().set_length(work, 0);
    return;
  }
  const uint64_t bytes = uint64_t{space.sectors_per_cluster} * space.bytes_per_sector *
                         space.available_clusters;
  std::array<uint8_t, 10> digits{};
  const size_t count =
      decimal_digits(static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFu)), digits);
  store_text(in, work, std::span<const uint8_t>(digits.data(), count));
}

void dskfree_command(Interpreter& in) {
  run_command<DirectoryOperands>(in, parse_dskfree, free_space);
}

// --- UPLD.

struct UploadOperands {
  LiteralText name;
  bool paced = false;
};

void upld_command(Interpreter& in) {
  run_command<UploadOperands>(
      in,
      [](Interpreter& in, UploadOperands& o) -> int {
        Operands& op = in.operands;
        op.cursor = in.command_position() + 1;
        copy_literal(in, LiteralEnd::kComma, o.name);
        if (o.name.length == 0) return 1;
        o.paced = op.byte_here() == kComma && in.store().at(op.cursor + 1) == kPacedOption;
        return 0;
      },
      [](Interpreter& in, const UploadOperands& o) {
        System& system = in.system();
        // A file that will not open, or will not read, is an error of the
        // program; the program waits in here until the upload is over.
        if (system.services.file_open(o.name.view(), kReadOnly, slot::kProgram) != 0 ||
            system.menu_files.program_upload(!o.paced) == StreamResult::kReadError) {
          in.command_error();
        }
      });
}

// --- BINDN, BINUP.

enum class Direction : uint8_t { kReceive = 0, kSend = 1 };

// Only starts the transfer: the main loop's background step carries it on
// while the program goes on, and STATUS tells the program how it stands.
struct TransferOperands {
  FileNameOperand name;
  uint8_t protocol = protocol::kXmodemSum;
};

int parse_transfer(Interpreter& in, TransferOperands& o) {
  Operands& op = in.operands;
  op.cursor = in.command_position() + 1;
  if (read_file_name(in, FileNameEnd::kComma, o.name) != 0) return 1;
  if (op.byte_here() == kComma) {
    const uint8_t digit = in.store().at(op.cursor + 1);
    if (digit >= '0' + protocol::kXmodemSum && digit <= '0' + protocol::kYmodemG)
      o.protocol = static_cast<uint8_t>(digit - '0');
    return 0;
  }
  return op.byte_here() != 0;
}

template <Direction direction>
void start_transfer(Interpreter& in, const TransferOperands& o) {
  const FileNameOperand& name = o.name;
  const uint8_t protocol = o.protocol;
  System& system = in.system();
  system.windows.save_screen();
  if ((system.shared.status_word & (status_bit::kReceiveRunning | status_bit::kSendRunning)) != 0)
    return;
  system.shared.file_name.set(name.view());
  if (direction == Direction::kReceive) {
    system.receive_engine.start(protocol);
  } else {
    system.send_engine.start(protocol);
  }
}

template <Direction direction>
void binary_transfer_command(Interpreter& in) {
  run_command<TransferOperands>(in, parse_transfer, start_transfer<direction>);
}

}  // namespace

void register_file_management_commands(HandlerTable& table) {
  table[cmd::kFildel] = fildel_command;
  table[cmd::kFilren] = filren_command;
  table[cmd::kFilcopy] = filcopy_command;
  table[cmd::kFindff] = findff_command;
  table[cmd::kFindnf] = findnf_command;
  table[cmd::kDskfree] = dskfree_command;
  table[cmd::kUpld] = upld_command;
  table[cmd::kBindn] = binary_transfer_command<Direction::kReceive>;
  table[cmd::kBinup] = binary_transfer_command<Direction::kSend>;
  // Accepted with any operand.
  table[cmd::kFilsclb] = no_effect_command;
  table[cmd::kRicslba] = no_effect_command;
  table[cmd::kRicslbb] = no_effect_command;
}

}  // namespace kv
