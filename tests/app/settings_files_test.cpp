// The start-up settings file, the 12-line editor's text and the start-up
// argument rule, read the way start-up reads them.
#include "app/settings_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "screen/display.h"
#include "support/rig.h"

namespace {

using testing_support::Rig;

void feed_settings(Rig& rig, std::string_view text) {
  kv::SettingsFileReader reader(rig.system);
  for (char c : text) reader.feed(static_cast<uint8_t>(c));
}

std::string slot_text(const std::array<uint8_t, 60>& slot) {
  return std::string(reinterpret_cast<const char*>(slot.data()));
}

TEST(SettingsFile, EachKeyTakesEffect) {
  Rig rig;
  feed_settings(rig,
                "*P\r\n*.PRG\r\n*U\r\nUP*.TXT\r\n*B\r\nBIN*.*\r\n*D\r\nC:\\DOS\\COMMAND.COM\r\n"
                "*A\r\n3\r\n*H\r\n5\r\n*M\r\nx\r\n*C\r\n*L\r\n*S\r\n*J\r\n*V\r\n");
  EXPECT_EQ(rig.system.settings.file_patterns.program_pattern.view(), "*.PRG");
  EXPECT_EQ(rig.system.settings.file_patterns.upload_pattern.view(), "UP*.TXT");
  EXPECT_EQ(rig.system.settings.file_patterns.binary_pattern.view(), "BIN*.*");
  EXPECT_EQ(rig.system.settings.interpreter_path.view(), "C:\\DOS\\COMMAND.COM");
  EXPECT_EQ(rig.system.settings.startup_colour_digit, '3');
  EXPECT_EQ(rig.system.shared.pacing_factor, '5');  // the character's code
  EXPECT_TRUE(rig.system.settings.start_in_editor);
  EXPECT_TRUE(rig.system.services.beep_off);
  EXPECT_TRUE(rig.system.terminal.lf_after_cr);
  EXPECT_TRUE(rig.system.display.reverse_high_bit);
}

TEST(SettingsFile, CapacityCutsEmptyLinesAndUnknownLetters) {
  Rig rig;
  // 25 characters: the pattern keeps 19, the rest of the line is read idle,
  // so the "*J" inside it takes effect as a key.
  feed_settings(rig, "*P\r\nABCDEFGHIJKLMNOPQRS*JXYZ\r\n*U\r\n\r\n*x\r\n*Q\r\n*p\r\n");
  EXPECT_EQ(rig.system.settings.file_patterns.program_pattern.view(), "ABCDEFGHIJKLMNOPQRS");
  EXPECT_TRUE(rig.system.terminal.lf_after_cr);
  EXPECT_EQ(rig.system.settings.file_patterns.upload_pattern.view(),
            "*.*");  // empty value line: unchanged
  EXPECT_EQ(rig.system.settings.interpreter_path.view(), "C:\\COMMAND.COM");
}

TEST(SettingsFile, ColourDigitNineStartsInSeventyThreeInThirty) {
  for (const auto& [digit, attr] : {std::pair{'9', 0x0F}, std::pair{'3', 0x0D}}) {
    Rig rig;
    rig.memory_fs.add_file("/HPRI", std::string("*A\r\n") + digit + "\r\n");
    rig.system.app.start_up();
    // Colour 70 is bright white (0Fh), colour 30 bright magenta (0Dh).
    EXPECT_EQ(rig.system.display.current_attribute, attr) << digit;
  }
}

TEST(SettingsFile, KeyETakesExactlyTheNextFourLines) {
  Rig rig;
  feed_settings(rig, "*E\r\nFIRST\r\nSECOND\r\n*J\r\n*S\r\n");
  EXPECT_EQ(rig.system.settings.shell_entries[0].view(), "FIRST");
  EXPECT_EQ(rig.system.settings.shell_entries[1].view(), "SECOND");
  EXPECT_EQ(rig.system.settings.shell_entries[2].view(), "*J");
  EXPECT_EQ(rig.system.settings.shell_entries[3].view(), "*S");
  EXPECT_FALSE(rig.system.terminal.lf_after_cr);
  EXPECT_FALSE(rig.system.services.beep_off);
  // A longer entry is cut at 39 and the rest of its line skipped.
  Rig rig2;
  feed_settings(rig2, "*E\r\n" + std::string(45, 'x') + "\r\nB\r\nC\r\nD\r\n");
  EXPECT_EQ(rig2.system.settings.shell_entries[0].view(), std::string(39, 'x'));
  EXPECT_EQ(rig2.system.settings.shell_entries[1].view(), "B");
  EXPECT_EQ(rig2.system.settings.shell_entries[3].view(), "D");
}

TEST(SettingsFile, MalformedSettingsLineLeavesBothPortsAtTheDefault) {
  Rig rig;
  rig.memory_fs.add_file("/HPRI", "*R\r\nB9600-C8\r\n");
  rig.system.app.start_up();
  for (int p = 0; p < 2; ++p) {
    rig.system.line_settings.load(p);
    rig.system.line_settings.format();
  }
  EXPECT_EQ(std::string(rig.system.line_settings.settings_string()), "B9600-C8-S1-PNO-XN\r\n");
  Rig rig2;
  rig2.memory_fs.add_file("/HPRI", "*R\r\nB19200,C7,PYE\r\n");
  rig2.system.app.start_up();
  for (int p = 0; p < 2; ++p) {
    rig2.system.line_settings.load(p);
    rig2.system.line_settings.format();
    EXPECT_EQ(std::string(rig2.system.line_settings.settings_string()), "B19200C7-S1-PYE-XN\r\n");
  }
}

TEST(SettingsFile, BinaryGarbageHarmsNothing) {
  Rig rig;
  std::string junk;
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919 + 13) & 0xFF);
  feed_settings(rig, junk);
  for (const auto& e : rig.system.settings.shell_entries) EXPECT_LE(e.size(), 39u);
  EXPECT_LE(rig.system.settings.file_patterns.program_pattern.size(), 19u);
}

// On a clock that runs by itself the bytes of the lines the reader passes
// over between two readings of the clock are read as one; the file must
// set what it sets read a byte a turn (a test's clock): keys between long
// comment lines, a key that starts in the middle of one, a value line, CRs
// without their LF, and a LF without its CR (the Unix text hint) or none,
// in blocks beyond the first of the file's read-ahead.
TEST(SettingsFile, ARunningClockReadsWhatATestClockReads) {
  struct Read {
    std::string pattern;
    bool reverse_high_bit, lf_after_cr, beep_off;
    std::vector<std::string> hinted;
    bool operator==(const Read&) const = default;
  };
  for (const bool lone_lf : {false, true}) {
    std::string text = "*S\r\n";
    for (int i = 0; i < 300; ++i) {
      text += (i % 3 == 0 ? "; a comment line " : "# another ") + std::string(80, '.');
      if (i == 150) text += " a key inside *V it";
      if (i % 50 == 20) text += "\r a lone CR";
      text += lone_lf && i == 250 ? "\n" : "\r\n";
      if (i == 100) text += "*P\r\nX*.PRG\r\n";
      if (i == 280) text += "*J\r\n";
    }
    auto read = [&text](host::Clock* clock) {
      Rig rig(nullptr, clock);
      rig.memory_fs.add_file("/HPRI", text);
      Read r;
      rig.machine.set_unix_text_handler(
          [&r](const std::string& path) { r.hinted.push_back(path); });
      rig.system.app.start_up();
      r.pattern = std::string(rig.system.settings.file_patterns.program_pattern.view());
      r.reverse_high_bit = rig.system.display.reverse_high_bit;
      r.lf_after_cr = rig.system.terminal.lf_after_cr;
      r.beep_off = rig.system.services.beep_off;
      return r;
    };
    testing_support::SleepCountingClock running;
    running.read_us = 1;
    const Read on_a_running_clock = read(&running);
    EXPECT_TRUE(on_a_running_clock == read(nullptr)) << lone_lf;
    EXPECT_EQ(on_a_running_clock.pattern, "X*.PRG");
    EXPECT_TRUE(on_a_running_clock.reverse_high_bit && on_a_running_clock.lf_after_cr &&
                on_a_running_clock.beep_off);
    EXPECT_EQ(on_a_running_clock.hinted.size(), lone_lf ? 1u : 0u);
  }
}

TEST(EditorText, LinesEndAtCrAreCutAt58AndStopAfterTwelve) {
  Rig rig;
  std::string text = "one\r\n\ttwo\x01\r\n" + std::string(70, 'L') + "\r\n";
  for (int i = 3; i < 14; ++i) text += "line" + std::to_string(i) + "\r\n";
  kv::EditorTextReader reader(rig.system);
  for (char c : text) {
    reader.feed(static_cast<uint8_t>(c));
    if (reader.done()) break;
  }
  const auto& lines = rig.system.send_editor.lines;
  EXPECT_EQ(slot_text(lines[0]), "one");
  EXPECT_EQ(slot_text(lines[1]), "two");  // bytes below 20h skipped
  EXPECT_EQ(slot_text(lines[2]), std::string(58, 'L'));
  EXPECT_EQ(slot_text(lines[11]), "line11");
  EXPECT_TRUE(reader.done());
}

TEST(StartUp, TheArgumentNamesTheProgram) {
  struct Case {
    const char* tail;
    const char* file;
    bool runs;
  };
  for (const Case& c : {Case{" TEST", "/TEST.PRG", true}, Case{" T E S T ", "/TEST.PRG", true},
                        Case{" TEST.PRG", "/TEST.PRG", false},
                        Case{"", "/AUTOEXEC.PRG", true}, Case{" X", "/AUTOEXEC.PRG", false}}) {
    Rig rig;
    rig.memory_fs.add_file(c.file, "LABEL \"aa\"\r\nEND \"0\"\r\n");
    rig.machine.dos.set_command_tail(c.tail);
    rig.system.app.start_up();
    EXPECT_EQ(rig.system.interpreter.running, c.runs) << c.tail;
  }
}

}  // namespace
