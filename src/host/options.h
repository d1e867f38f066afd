// The command line: korvetun [options] [PROGRAM]. Parsing only; main() acts
// on the result.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

struct Options {
  bool headless = false;
  bool exit_after_program = false;
  bool unpaced = false;
  bool confine = false;
  bool help = false;
  bool version = false;
  std::string keys_file;
  std::string screen_dump;
  std::string com1;  // backend texts, as given
  std::string com2;
  std::vector<std::pair<char, std::string>> drives;  // upper-case letter, host directory
  // Real serial lines, per port (COM1, COM2), as given: the line settings,
  // the maps of received and sent bytes, the line's character set.
  std::array<std::string, 2> line{}, imap{}, omap{}, charset{};
  bool no_lock = false;       // open a device even when another program holds it
  bool no_reconnect = false;  // a lost device stays lost until the line is cut
  bool list = false;          // print the serial devices and leave
  std::string program;  // the start-up program's name, without extension
  bool has_program = false;
  // Command programs as a test tool.
  bool check = false;
  std::vector<std::string> check_files;
  std::string trace_file;
  std::string record_file;
  std::string record_show_file;
  bool tee = false;
  bool virtual_clock = false;
  std::string cast_file;

  // The DOS command tail the one PC argument becomes: a blank and the name,
  // as DOS passes it; empty without a program.
  std::string command_tail() const { return has_program ? " " + program : std::string(); }
};

// The longest program name: with ".PRG" it must fit the 58-character file
// name buffer once its blanks are dropped.
inline constexpr size_t kMaxProgramName = 54;
// No option value (a path or a backend) is longer than this.
inline constexpr size_t kMaxOptionValue = 4096;

// Parses argv[1..]; false with a message for the user on a mistake.
bool parse_options(const std::vector<std::string_view>& args, Options& options, std::string& error);

// The texts of --help and --version.
std::string help_text();
std::string version_text();

// Every option the parser knows, as written on the command line.
std::vector<std::string_view> option_names();

}  // namespace host
