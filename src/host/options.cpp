// Parsing the command line.
#include "host/options.h"

#include <array>

#include "host/version.h"

namespace host {

namespace {

// Turns the arguments into an Options, stopping at the first error with its reason in error.
// parse_options looks for --check ahead of the main pass, because it changes what a bare argument
// means. Each option is then matched against two tables that say whether it takes a value, and
// apply stores the result, trying the port options first. Rules between options are tested last,
// when all of them are known. option_names reads the same tables, but the help text is written by
// hand and has to be kept in step.
enum class Value { kNone = 0, kText = 1 };

// A row only makes a name acceptable and says whether a value follows. The name also needs a
// branch in apply or apply_line_option: apply returns true for a name it has no branch for, and
// the option would be accepted without effect.
struct OptionRule {
  std::string_view name;
  Value value;
};

// The array size has to follow the rows: too small does not compile, too large adds a row with an
// empty name, which option_names would hand out.
constexpr std::array<OptionRule, 19> kOptions = {{
    {"--headless", Value::kNone},   {"--exit-after-program", Value::kNone},
    {"--unpaced", Value::kNone},    {"--help", Value::kNone},
    {"--version", Value::kNone},    {"--keys", Value::kText},
    {"--screen-dump", Value::kText}, {"--com1", Value::kText},
    {"--com2", Value::kText},       {"--drive", Value::kText},
    {"-h", Value::kNone},
    // Command programs as a test tool.
    {"--check", Value::kNone},      {"--trace", Value::kText},
    {"--record", Value::kText},     {"--record-show", Value::kText},
    {"--tee", Value::kNone},        {"--virtual-clock", Value::kNone},
    {"--cast", Value::kText},
    {"--confine", Value::kNone},
}};

// The options of real serial lines; those of a port end in its digit.
constexpr std::array<OptionRule, 11> kLineOptions = {{
    {"--line1", Value::kText},  {"--line2", Value::kText},    {"--imap1", Value::kText},
    {"--imap2", Value::kText},  {"--omap1", Value::kText},    {"--omap2", Value::kText},
    {"--charset1", Value::kText}, {"--charset2", Value::kText}, {"--no-lock", Value::kNone},
    {"--no-reconnect", Value::kNone}, {"--list", Value::kNone},
}};

// Returns false for a name that is not one of these, which tells apply to go on with its own list.
bool apply_line_option(std::string_view name, std::string_view value, Options& o) {
  if (name == "--no-lock") o.no_lock = true;
  else if (name == "--no-reconnect") o.no_reconnect = true;
  else if (name == "--list") o.list = true;
  else {
    // "--imap2" splits into the stem "--imap" and index 1, "--line1" into "--line" and index 0.
    // Other names come through here as well: "--com2" gives the stem "--com", matches nothing and
    // returns false. Taking every digit but 2 as port 0 relies on the table, which lists only 1
    // and 2. The name must not be empty for back(), which the table also ensures.
    const size_t port = name.back() == '2' ? 1 : 0;
    const std::string_view stem = name.substr(0, name.size() - 1);
    if (stem == "--line") o.line[port] = value;
    else if (stem == "--imap") o.imap[port] = value;
    else if (stem == "--omap") o.omap[port] = value;
    else if (stem == "--charset") o.charset[port] = value;
    else return false;
  }
  return true;
}

// The value is empty for an option that takes none. A text option given twice keeps the last
// value, while --drive adds an entry each time.
bool apply(std::string_view name, std::string_view value, Options& o, std::string& error) {
  if (apply_line_option(name, value, o)) return true;
  if (name == "--headless") o.headless = true;
  else if (name == "--exit-after-program") o.exit_after_program = true;
  else if (name == "--unpaced") o.unpaced = true;
  else if (name == "--confine") o.confine = true;
  else if (name == "--help" || name == "-h") o.help = true;
  else if (name == "--version") o.version = true;
  else if (name == "--keys") o.keys_file = value;
  else if (name == "--screen-dump") o.screen_dump = value;
  else if (name == "--com1") o.com1 = value;
  else if (name == "--com2") o.com2 = value;
  else if (name == "--check") o.check = true;
  else if (name == "--trace") o.trace_file = value;
  else if (name == "--record") o.record_file = value;
  else if (name == "--record-show") o.record_show_file = value;
  else if (name == "--tee") o.tee = true;
  else if (name == "--virtual-clock") o.virtual_clock = true;
  else if (name == "--cast") o.cast_file = value;
  else if (name == "--drive") {
    // Three characters are the least that hold a letter, "=" and some directory, so "D=" is
    // refused.
    const bool letter_ok = value.size() >= 3 && value[1] == '=' &&
                           ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z'));
    if (!letter_ok) {
      error = "--drive needs a drive letter and a directory, as in --drive D=/srv/files";
      return false;
    }
    // Clearing bit 0x20 makes an ASCII letter upper case ('d' 0x64 becomes 'D' 0x44), so d=/a and
    // D=/b count as the same drive given twice.
    const char letter = static_cast<char>(value[0] & ~0x20);
    for (const auto& d : o.drives) {
      if (d.first == letter) {
        error = std::string("drive ") + letter + ": is given twice";
        return false;
      }
    }
    o.drives.emplace_back(letter, std::string(value.substr(2)));
  }
  return true;
}

}  // namespace

bool parse_options(const std::vector<std::string_view>& args, Options& o, std::string& error) {
  // Starts from the defaults, so nothing of an earlier parse stays in o.
  o = Options{};
  bool options_end = false;
  // With --check every other argument is a file to check.
  for (std::string_view arg : args) {
    // Looking ahead lets "A.PRG --check" count A.PRG as a file to check. The search ends at "--",
    // since a later "--check" is a name and not an option.
    if (arg == "--") break;
    if (arg == "--check") o.check = true;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // An empty argument and a lone "-" count as names, as does everything after "--", even with a
    // leading dash. Here they are collected as files; without --check the same test below takes
    // them as the program.
    if ((options_end || arg.empty() || arg[0] != '-' || arg == "-") && o.check) {
      o.check_files.emplace_back(arg);
      continue;
    }
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      if (o.has_program) {
        error = "only one program may be named (\"" + o.program + "\" and \"" + std::string(arg) + "\")";
        return false;
      }
      size_t letters = 0;
      // Spaces do not count towards the length but stay in the name: "MY PROG" counts as 6, and a
      // name of spaces alone as empty. The count is in bytes, so a multi-byte character counts
      // more than once.
      for (char c : arg) letters += c != ' ';
      if (letters == 0) {
        error = "the program name is empty";
        return false;
      }
      if (letters > kMaxProgramName) {
        error = "the program name is too long (at most " + std::to_string(kMaxProgramName) +
                " characters, without \".PRG\")";
        return false;
      }
      for (char c : arg) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // refused as control characters.
        if (static_cast<uint8_t>(c) < 0x20) {
          error = "the program name holds a control character";
          return false;
        }
      }
      o.program = std::string(arg);
      o.has_program = true;
      continue;
    }
    // Only the first "--" gets here; a second one is caught above as a name.
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::string_view name = arg, value;
    bool inline_value = false;
    // Only long options are split, and at the first "=": "--drive=D=/srv" gives the name "--drive"
    // and the value "D=/srv". "-h=x" is looked up whole and so is unknown.
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inline_value = true;
    }
    const OptionRule* rule = nullptr;
    for (const OptionRule& s : kOptions)
      if (s.name == name) rule = &s;
    for (const OptionRule& s : kLineOptions)
      if (s.name == name) rule = &s;
    if (rule == nullptr) {
      error = "unknown option " + std::string(name) + " (see --help)";
      return false;
    }
    if (rule->value == Value::kNone && inline_value) {
      error = std::string(name) + " takes no value";
      return false;
    }
    if (rule->value == Value::kText && !inline_value) {
      if (i + 1 >= args.size()) {
        error = std::string(name) + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like, so "--keys --tee" reads a key file
      // named "--tee". The increment keeps the loop from reading it again as an option.
      value = args[++i];
    }
    // Catches both "--keys=" and an empty argument after "--keys".
    if (rule->value == Value::kText && value.empty()) {
      error = std::string(name) + " needs a value";
      return false;
    }
    if (value.size() > kMaxOptionValue) {
      error = "the value of " + std::string(name) + " is too long";
      return false;
    }
    // --help and --version only set their flags here, so a wrong argument after them still makes
    // the parse fail.
    if (!apply(name, value, o, error)) return false;
  }
  // These tests wait for the end of the loop so that the order of the options does not matter:
  // "--tee --headless" passes just as "--headless --tee" does.
  if (o.check && o.check_files.empty()) {
    error = "--check needs the command programs to check, as in --check LOGIN.PRG";
    return false;
  }
  if (o.virtual_clock && !o.headless) {
    error = "--virtual-clock needs --headless (time can only jump where no one watches)";
    return false;
  }
  if (o.tee && !o.headless) {
    error = "--tee needs --headless (the terminal already shows what COM1 receives)";
    return false;
  }
  return true;
}

// The compiler joins the adjacent literals into one string. Nothing in it is filled in from
// constants: the defaults "demo" and "none", for instance, repeat kDefaultCom1Backend and
// kDefaultCom2Backend and have to be changed along with them.
std::string help_text() {
  return
      "Usage: korvetun [options] [PROGRAM]\n"
      "\n"
      "A full-screen serial terminal for COM1 and COM2 with command programs.\n"
      "PROGRAM names the start-up command program without its extension\n"
      "(\".PRG\" is appended); without it AUTOEXEC.PRG runs if it exists.\n"
      "\n"
      "Options:\n"
      "  --com1 BACKEND         what COM1 is attached to (default: demo)\n"
      "  --com2 BACKEND         what COM2 is attached to (default: none)\n"
      "                         a device path, pty[:LINK], tcp:HOST:PORT,\n"
      "                         listen:[HOST:]PORT, exec:COMMAND, loop, demo, none,\n"
      "                         replay:FILE (the peer of a --record recording;\n"
      "                         a byte it does not expect ends the run, status 4)\n"
      "  --line1 SETTINGS       COM1's line settings, as in 115200,8N1,rtscts:\n"
      "                         a rate (any, 50 to 16000000), 7 or 8 data bits,\n"
      "                         parity N, O or E, 1 or 2 stop bits, none, rtscts\n"
      "                         or xonxoff; or the PC's own text (B11520,C8,PN,XH)\n"
      "  --line2 SETTINGS       the same for COM2\n"
      "  --imap1 LIST           COM1's received bytes mapped, in the order given:\n"
      "                         lfcrlf (LF to CR LF), crlf (CR to CR LF), igncr\n"
      "  --omap1 LIST           COM1's sent bytes mapped: crlf (CR to CR LF)\n"
      "  --charset1 utf-8       COM1's line speaks UTF-8 (the PC sees Shift-JIS)\n"
      "  --imap2 LIST           the same for COM2\n"
      "  --omap2 LIST           the same for COM2\n"
      "  --charset2 utf-8       the same for COM2\n"
      "  --no-lock              open a device that another program has locked\n"
      "  --no-reconnect         a device that goes away stays lost until the\n"
      "                         line is cut (menu E, DISCNT)\n"
      "  --list                 list the serial devices of this machine\n"
      "  --unpaced              do not pace the lines at their programmed speed\n"
      "  --drive X=DIR          DOS drive X: is the host directory DIR (repeatable;\n"
      "                         C: is the start directory unless given)\n"
      "  --confine              for programs one does not trust: files only beneath\n"
      "                         the drives' directories (no symlink or \"..\" leads\n"
      "                         out), no host commands (EXE, the DOS shell, DOS\n"
      "                         program execution: \"access denied\"); the lines\n"
      "                         are not confined\n"
      "  --headless             no terminal: the screen lives in memory only; the\n"
      "                         run ends once the key script has run out and\n"
      "                         no program runs\n"
      "  --keys FILE            type the keys of a key script first\n"
      "  --screen-dump FILE     write the 25 screen rows as UTF-8 text at exit, as\n"
      "                         they stood before the end message\n"
      "  --exit-after-program   leave when the start-up program ends: status 0\n"
      "                         after END, 1 after an error or a failed load\n"
      "  --check FILE...        check command programs without running them: one\n"
      "                         line per problem (FILE:LINE: KEYWORD: message);\n"
      "                         status 0 clean, 1 errors, 2 a file not readable\n"
      "  --trace FILE           write a line per executed command of a program\n"
      "  --record FILE          write every byte and modem line change of both\n"
      "                         ports with times, as JSON Lines\n"
      "  --record-show FILE     show a recording as a readable listing\n"
      "  --tee                  headless: what COM1 receives also on standard output\n"
      "  --virtual-clock        headless: time jumps ahead whenever the whole\n"
      "                         system only waits for it\n"
      "  --cast FILE            write the session's screen as an asciicast v2 file\n"
      "  -h, --help             show this text\n"
      "  --version              show the version\n"
      "\n"
      "Keys: F1 or Ctrl+\\ opens the main menu, ESC closes it; F1, Z, then 1\n"
      "leaves KORVETUN. F2 starts a program, F3 sets the line, F4 opens a log.\n"
      "\n"
      "Key scripts: plain text is typed as it stands (line breaks only lay the\n"
      "script out); {ENTER} {ESC} {TAB} {BS} {F1}..{F10} {UP} {DOWN} {LEFT}\n"
      "{RIGHT} {HOME} {DEL} {PGUP} {PGDN} {ALT-H} {CTRL-A}..{CTRL-Z} {CTRL-\\}\n"
      "are keys; {WAIT n} waits n milliseconds; {SCREEN text} waits until the\n"
      "text stands on the screen; {{ types a brace.\n"
      "\n"
      "Examples:\n"
      "  korvetun\n"
      "      the built-in demo host on COM1: log in as guest, password guest\n"
      "  korvetun --com1 /dev/ttyUSB0\n"
      "      a USB serial adapter on COM1 (F3 sets its speed and format)\n"
      "  korvetun --headless --keys in.txt --screen-dump out.txt \\\n"
      "           --exit-after-program LOGIN\n"
      "      runs LOGIN.PRG as a batch job; status 0 if it reached END\n"
      "\n"
      "The manual page korvetun(1) says more.\n";
}

// The views point at the literals in the constant tables, so they stay valid for the whole run.
// The order is that of the tables, general options before line options, and "-h" is listed as a
// name of its own beside "--help".
std::vector<std::string_view> option_names() {
  std::vector<std::string_view> names;
  for (const OptionRule& rule : kOptions) names.push_back(rule.name);
  for (const OptionRule& rule : kLineOptions) names.push_back(rule.name);
  return names;
}

std::string version_text() {
  // The first two literals are joined before any + applies; the std::string in the middle is what
  // makes the additions work, as two literals cannot be added.
  return "KORVETUN Ver. E3.32b (2019/07/05)\n"
         "Unix build " + std::string(kUnixBuildVersion) + " (C++20, virtual PC with 8250 UARTs)\n";
}

}  // namespace host
