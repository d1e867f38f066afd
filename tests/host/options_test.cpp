// The command line: every option, its mistakes, and the one PC argument
// becoming the DOS command tail.
#include "host/options.h"

#include <gtest/gtest.h>

#include <set>

#include "support/rig.h"

namespace {

// Gives argument lists to host::parse_options and checks the Options it fills or the message it
// returns. Valid command lines go through parse, which starts from a default Options and fails the
// test with the parser's message. Tests of mistakes call parse_options directly, because they need
// its false result and its error text. The help test holds help_text and option_names against each
// other, and the last test carries a parsed argument on into the emulated DOS.
host::Options parse(std::vector<std::string_view> args) {
  host::Options o;
  std::string error;
  EXPECT_TRUE(host::parse_options(args, o, error)) << error;
  return o;
}

// Values are given both as a separate argument and after "=", since the parser has to take either
// form.
TEST(Options, EveryOption) {
  const host::Options o = parse({"--headless", "--keys", "k.txt", "--screen-dump=s.txt",
                                 "--exit-after-program", "--drive", "d=/tmp", "--drive=E=rel/dir",
                                 "--com1", "pty:/tmp/link", "--com2=tcp:localhost:23", "--unpaced",
                                 "--confine", "TEST"});
  EXPECT_TRUE(o.headless);
  EXPECT_TRUE(o.confine);
  EXPECT_TRUE(o.exit_after_program);
  EXPECT_TRUE(o.unpaced);
  EXPECT_EQ(o.keys_file, "k.txt");
  EXPECT_EQ(o.screen_dump, "s.txt");
  EXPECT_EQ(o.com1, "pty:/tmp/link");
  EXPECT_EQ(o.com2, "tcp:localhost:23");
  // Drive letters come out in upper case and in the order given. In --drive=E=rel/dir the first
  // "=" ends the option's name and the second the letter.
  const std::vector<std::pair<char, std::string>> drives = {{'D', "/tmp"}, {'E', "rel/dir"}};
  EXPECT_EQ(o.drives, drives);
  // The tail begins with a blank when there is an argument; without one it is empty and has no
  // blank either.
  EXPECT_EQ(o.command_tail(), " TEST");
  EXPECT_FALSE(o.help);

  EXPECT_TRUE(parse({"--help"}).help);
  EXPECT_TRUE(parse({"-h"}).help);
  EXPECT_TRUE(parse({"--version"}).version);
  EXPECT_EQ(parse({}).command_tail(), "");
  // After "--" even an argument that begins with dashes is the program's.
  EXPECT_EQ(parse({"--", "--odd"}).command_tail(), " --odd");
  EXPECT_NE(host::version_text().find("KORVETUN Ver. E3.32b"), std::string::npos);
}

// --help lists every option the parser takes, and nothing it does not: the
// man page, the README and the completion are checked against --help.
TEST(Options, HelpListsExactlyTheParsersOptions) {
  // Sets, because only the names matter, not their order or how often the help mentions them.
  std::set<std::string> listed;
  const std::string help = host::help_text();
  size_t at = 0;
  while (at < help.size()) {
    // A last line without a line break makes find return npos, which min cuts down to the end of
    // the text. The loop then stops, as at lies past the end.
    const size_t end = std::min(help.find('\n', at), help.size());
    std::string_view line(help.data() + at, end - at);
    at = end + 1;
    // Only lines indented by exactly two blanks and then a dash introduce options; the others are
    // running text.
    if (!line.starts_with("  -")) continue;
    // Drops the indent and ends at the next two blanks, where the description starts. For "  -h,
    // --help  text" those blanks are at 12, so 10 characters remain: "-h, --help". This relies on
    // the help keeping two blanks before each description.
    line = line.substr(2, line.find("  ", 2) - 2);
    while (!line.empty()) {
      const size_t comma = line.find(", ");
      const std::string_view entry = line.substr(0, comma);
      // Cuts off the name of a value, which follows the option after a blank. With no blank, find
      // gives npos and the entry stays whole.
      listed.emplace(entry.substr(0, entry.find(' ')));
      line = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 2);
    }
  }
  std::set<std::string> parsed;
  for (std::string_view name : host::option_names()) parsed.emplace(name);
  // Compared in both directions, so that an option added in one place alone is caught either way.
  for (const std::string& name : parsed)
    EXPECT_TRUE(listed.contains(name)) << name << " is parsed but missing from help_text() in src/host/options.cpp";
  for (const std::string& name : listed)
    EXPECT_TRUE(parsed.contains(name)) << name << " is in help_text() but the parser does not know it";
}

TEST(Options, TheTestToolOptions) {
  const host::Options o = parse({"--headless", "--virtual-clock", "--trace", "t.txt", "--record=r.jsonl",
                                 "--tee", "--cast", "c.cast", "TEST"});
  EXPECT_TRUE(o.virtual_clock);
  EXPECT_TRUE(o.tee);
  EXPECT_EQ(o.trace_file, "t.txt");
  EXPECT_EQ(o.record_file, "r.jsonl");
  EXPECT_EQ(o.cast_file, "c.cast");
  EXPECT_EQ(parse({"--record-show", "r.jsonl"}).record_show_file, "r.jsonl");
  // With --check every other argument is a file, wherever the option stands.
  const host::Options check = parse({"A.PRG", "--check", "B.PRG", "--", "-C.PRG"});
  EXPECT_TRUE(check.check);
  // The files keep their order, and "--" lets one begin with a dash.
  EXPECT_EQ(check.check_files, (std::vector<std::string>{"A.PRG", "B.PRG", "-C.PRG"}));
  // Files to check are not programs, which is why more than one is accepted here.
  EXPECT_FALSE(check.has_program);
}

TEST(Options, TheSerialLineOptionsOfEachPort) {
  const host::Options o = parse({"--line1", "115200,8N1", "--line2=7E1", "--imap1", "lfcrlf,igncr",
                                 "--omap2", "crlf", "--charset2", "utf-8", "--no-lock",
                                 "--no-reconnect", "--list"});
  // Index 0 belongs to the first port and index 1 to the second. An option given for one port
  // leaves the other's string empty, as imap and omap show.
  EXPECT_EQ(o.line, (std::array<std::string, 2>{"115200,8N1", "7E1"}));
  EXPECT_EQ(o.imap, (std::array<std::string, 2>{"lfcrlf,igncr", ""}));
  EXPECT_EQ(o.omap, (std::array<std::string, 2>{"", "crlf"}));
  EXPECT_EQ(o.charset, (std::array<std::string, 2>{"", "utf-8"}));
  EXPECT_TRUE(o.no_lock && o.no_reconnect && o.list);
  const host::Options none = parse({});
  EXPECT_FALSE(none.no_lock || none.no_reconnect || none.list);
  host::Options bad;
  std::string error;
  EXPECT_FALSE(host::parse_options({"--line1"}, bad, error));
  EXPECT_EQ(error, "--line1 needs a value");
  EXPECT_FALSE(host::parse_options({"--list=yes"}, bad, error));
  EXPECT_EQ(error, "--list takes no value");
  // The port number is part of the option's name, so a third port is an unknown option and not a
  // bad value.
  EXPECT_FALSE(host::parse_options({"--line3", "9600"}, bad, error));
  EXPECT_EQ(error, "unknown option --line3 (see --help)");
}

// Drive letters are compared after they are turned to upper case, so d and D collide. An argument
// of blanks alone counts as empty.
TEST(Options, MistakesGetAClearMessage) {
  // One character more than the 54 that the end of this test accepts.
  const std::string long_name(55, 'A');
  const std::string long_value(5000, 'x');
  const struct {
    std::vector<std::string_view> args;
    std::string_view message;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"--keys"}, "--keys needs a value"},
      {{"--keys="}, "--keys needs a value"},
      {{"--headless=yes"}, "--headless takes no value"},
      {{"--drive", "D"}, "--drive needs a drive letter"},
      {{"--drive", "1=/tmp"}, "--drive needs a drive letter"},
      {{"--drive", "D="}, "--drive needs a drive letter"},
      {{"--drive", "d=/a", "--drive", "D=/b"}, "drive D: is given twice"},
      {{"ONE", "TWO"}, "only one program"},
      {{"--check"}, "--check needs the command programs"},
      {{"--virtual-clock", "TEST"}, "--virtual-clock needs --headless"},
      {{"--tee"}, "--tee needs --headless"},
      {{long_name}, "too long"},
      {{"  "}, "empty"},
      {{"A\x01"}, "control character"},
      {{"--com1", long_value}, "too long"},
  };
  for (const auto& c : cases) {
    host::Options o;
    std::string error;
    EXPECT_FALSE(host::parse_options(c.args, o, error)) << c.message;
    // Each case names only the telling part of the message, so the wording around it may change.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // Blanks do not count toward the length: the system drops them.
  EXPECT_TRUE(parse({std::string(54, 'A') + "  "}).has_program);
}

TEST(Options, TheArgumentReachesTheDosCommandTail) {
  testing_support::Rig rig;
  rig.machine.dos.set_command_tail(parse({"TEST"}).command_tail());
  const auto tail = rig.machine.dos.command_tail();
  // The first byte is the length of the tail: 5 for the blank and the four letters. The closing
  // carriage return is stored but not counted, as DOS programs expect.
  const std::vector<uint8_t> want = {5, ' ', 'T', 'E', 'S', 'T', 0x0D};
  EXPECT_EQ(std::vector<uint8_t>(tail.begin(), tail.end()), want);
}

}  // namespace
