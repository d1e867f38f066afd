// The --check lint: each file loaded into a system of its own over an
// in-memory disk and a console without a screen, nothing run.
#include "tools/check_command.h"

#include <array>
#include <memory>

#include "app/program_check.h"
#include "app/system.h"
#include "host/clock.h"
#include "host/filesystem.h"
#include "host/headless_console.h"
#include "host/text_file.h"
#include "pc/machine.h"
#include "program/keywords.h"

namespace tools {

namespace {

// Larger than any program the store can hold, many times over.
constexpr size_t kMaxProgramBytes = 16 << 20;
// The name handed to the lint and the path on the in-memory disk must mean the same file. The
// user's own file name appears only in the output.
constexpr std::string_view kCheckedName = "CHECKED.PRG";
constexpr std::string_view kCheckedPath = "/CHECKED.PRG";

struct ProblemText {
  std::string_view plain;  // what it means
  std::string_view own;    // what the program itself says, "" when nothing
};

// Indexed by kv::Problem.
constexpr std::array<ProblemText, 14> kTexts = {{
    {"a keyword holds only letters and begins the line (after blanks, tabs and a line number)",
     "Error exists in the program"},
    {"unknown keyword", "Error exists in the program"},
    {"the operand must stand in double quotes on the line", "Error exists in the program"},
    {"the program is too large (51,200 bytes or 5,631 commands at most)",
     "Error exists in the program"},
    {"too many declarations of this kind (MEM 192, WMEM 128, TIMEM 32)",
     "Error exists in the program"},
    {"the line is longer than 254 bytes", "254 There is a line of byte or more"},
    {"there is no command other than END", "An effective command doesn't exist"},
    {"the program has no END command (a last line without CR is not read)", "no END command"},
    {"the file cannot be read", "Error in operation of file"},
    {"the operand is not valid here, or names something not declared",
     "mistake is found in the command"},
    {"this name is declared twice", ""},
    {"a declared name has 1 to 19 characters", ""},
    {"nothing jumps to this label", ""},
    {"the file has LF line ends without CR, and lines end at CR (convert it with unix2dos, "
     "or run it with --unix-text)",
     ""},
}};

// Every byte outside printable ASCII becomes one '?', so a control byte in a program cannot break
// the one-line form of a problem.
std::string shown(std::span<const uint8_t> text) {
  std::string s;
  for (uint8_t b : text) s += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
  return s;
}

// A single CR anywhere makes this false, so a file of mixed line ends does not count; neither does
// one without any LF.
bool lf_only(std::string_view content) {
  return content.find('\n') != std::string_view::npos && content.find('\r') == std::string_view::npos;
}

}  // namespace

std::string lint_line(std::string_view file, const kv::LintProblem& p) {
  // The enumerator's value is the index, so kTexts must keep the order of kv::Problem and gain an
  // entry with each new one.
  const ProblemText& text = kTexts[static_cast<size_t>(p.problem)];
  std::string line(file);
  line += ':' + std::to_string(p.line) + ": ";
  if (kv::is_warning(p.problem)) line += "warning: ";
  const std::span<const uint8_t> named(p.text.data(), p.text_length);
  // An unknown keyword stands where the keyword would.
  if (p.command != 0) line += kv::keyword_of(p.command);
  else if (p.problem == kv::Problem::kUnknownKeyword && p.text_length > 0) line += shown(named);
  else line += '-';
  line += ": ";
  line += text.plain;
  // Here the text is what stood before the offending byte, not the byte itself.
  if (p.problem == kv::Problem::kBadByte && p.text_length > 0) {
    line += " (after \"" + shown(named) + "\")";
  } else if (p.problem == kv::Problem::kDuplicateName || p.problem == kv::Problem::kBadName ||
             p.problem == kv::Problem::kUnusedLabel) {
    line += " (\"" + shown(named) + "\")";
  }
  // The text found goes directly before the program's own words, with no blank added between them.
  if (p.problem == kv::Problem::kCommand) {
    line += " [" + shown(named) + std::string(text.own) + "]";
  } else if (!text.own.empty()) {
    line += " [" + std::string(text.own) + "]";
  }
  return line;
}

int check_programs(const std::vector<std::string>& files, std::string& out, std::string& errors) {
  // The worst result wins: 2 is set whatever came before, while 1 only replaces 0. A program with
  // errors followed by an unreadable file gives 2, and so does the reverse order.
  int status = 0;
  for (const std::string& file : files) {
    std::string content;
    if (!host::read_text_file(file, content, kMaxProgramBytes)) {
      errors += "korvetun: cannot read " + file + "\n";
      status = 2;
      continue;
    }
    // Each file gets a new disk, machine and system, so nothing carries over from the program
    // before. The order of declaration matters: the machine is built over the clock, disk and
    // console, and the system over the machine, and they are destroyed in reverse.
    host::MemoryFileSystem fs;
    fs.add_file(std::string(kCheckedPath), content);
    host::RealClock clock;
    host::HeadlessConsole console(nullptr);
    auto machine = std::make_unique<pc::Machine>(clock, fs, console);
    auto system = std::make_unique<kv::System>(*machine);
    auto report = std::make_unique<kv::LintReport>();
    if (lf_only(content)) report->add(kv::Problem::kLfOnly, 1, 0);
    kv::lint_program(*system, kCheckedName, *report);
    for (size_t i = 0; i < report->count; ++i) out += lint_line(file, report->problems[i]) + "\n";
    if (report->dropped > 0)
      out += file + ": " + std::to_string(report->dropped) + " more problems not shown\n";
    if (report->errors > 0 && status == 0) status = 1;
  }
  return status;
}

}  // namespace tools
