// The line settings string, the settings text parser in its three modes,
// and applying settings to a port.
#include "serial/line_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/rig.h"
#include "sys/bytes.h"

namespace {

using kv::ParseMode;
using kv::PortSettings;
using testing_support::Rig;

// Checks the conversions between settings and text: the working settings into the display string,
// typed text into the working settings, and settings file text into the records of both ports.
// This helper formats first and then copies the string out, because settings_string() gives only
// what the last format left there. That string lives on between calls, so part of an earlier
// format can show in a later one. Each table case takes a fresh rig and so starts from the same
// settings.
std::string shown(kv::LineSettings& ls) {
  ls.format();
  return std::string(ls.settings_string());
}

TEST(LineSettingsFormat, WritesEachFieldIntoTheTemplate) {
  struct Case {
    PortSettings settings;
    const char* expected;
  };
  // In the mode byte, bit 0 is XON/XOFF, bit 2 means 8 data bits, bit 4 parity on, bit 5 even and
  // bit 7 two stop bits, so 0xF9 reads as C7, S2, PYE, XY. Baud names are padded to four places
  // before a dash, which a five-digit name such as 19200 overwrites.
  const Case cases[] = {
      {{0x4C, 8, 0}, "B9600-C8-S1-PNO-XN\r\n"},
      {{0x4C, 12, 0}, "B11520C8-S1-PNO-XN\r\n"},
      {{0x4C, 1, 0}, "B75  -C8-S1-PNO-XN\r\n"},
      {{0x4C, 4, 1}, "B600 -C8-S1-PNO-XH\r\n"},
      // 7 bits, two stop bits, even parity on, XON/XOFF beside the hardware flag.
      {{0xF9, 9, 1}, "B19200C7-S2-PYE-XY\r\n"},
      // Even without parity the kind letter follows bit 5.
      {{0x6C, 5, 0}, "B1200-C8-S1-PNE-XN\r\n"},
  };
  for (const Case& c : cases) {
    Rig rig;
    kv::LineSettings& ls = rig.system.line_settings;
    ls.working = c.settings;
    EXPECT_EQ(shown(ls), c.expected)
        << "mode " << int(c.settings.mode_byte) << " baud " << int(c.settings.baud_index);
  }
}

TEST(LineSettingsFormat, BaudOutsideTheTableKeepsTheShownBaud) {
  Rig rig;
  kv::LineSettings& ls = rig.system.line_settings;
  // Before the first format the string is still the bare template and does not reflect the working
  // settings.
  EXPECT_EQ(std::string(ls.settings_string()), "B1200-C8-S1-PN--XY\r\n");
  ls.working.baud_index = 12;
  EXPECT_EQ(shown(ls), "B11520C8-S1-PNO-XN\r\n");
  // Valid indexes run from 1 to 12; these are the values just outside and the largest a byte
  // holds.
  for (uint8_t index : {0, 13, 255}) {
    ls.working.baud_index = index;
    EXPECT_EQ(shown(ls), "B11520C8-S1-PNO-XN\r\n") << int(index);
  }
  ls.working.baud_index = 8;  // a shorter name after a long one
  EXPECT_EQ(shown(ls), "B9600-C8-S1-PNO-XN\r\n");
}

TEST(LineSettingsParse, ItemsChangeOnlyWhatTheyName) {
  struct Case {
    const char* text;
    int result;
    const char* expected;  // the string after the parse in apply mode
  };
  // PN clears only the parity-on bit, so PYE,PN still shows E. A refused item also undoes the
  // valid ones before it: C7,B75 leaves C8.
  const Case cases[] = {
      {"B19200,C7,PYE", 0, "B19200C7-S1-PYE-XN\r\n"},
      {"B11520", 0, "B11520C8-S1-PNO-XN\r\n"},
      {"B300,S2", 0, "B300 -C8-S2-PNO-XN\r\n"},
      {"B9600,C8,S1,PN,XN", 0, "B9600-C8-S1-PNO-XN\r\n"},
      {"XH,XN", 0, "B9600-C8-S1-PNO-XN\r\n"},
      {"XH,XY", 0, "B9600-C8-S1-PNO-XY\r\n"},
      {"XY,XH", 0, "B9600-C8-S1-PNO-XH\r\n"},
      {"PYE,PN", 0, "B9600-C8-S1-PNE-XN\r\n"},
      {"PYO,PNE", 0, "B9600-C8-S1-PNO-XN\r\n"},
      {"C7,C8,C7", 0, "B9600-C7-S1-PNO-XN\r\n"},
      {"", 0, "B9600-C8-S1-PNO-XN\r\n"},
      // Invalid: the working settings stay as they were, earlier items too.
      {"B115200", 1, "B9600-C8-S1-PNO-XN\r\n"},
      {"B9600-C8", 1, "B9600-C8-S1-PNO-XN\r\n"},
      {"C7,B75", 1, "B9600-C8-S1-PNO-XN\r\n"},
      {"B600", 1, "B9600-C8-S1-PNO-XN\r\n"},
      {"B0300", 1, "B9600-C8-S1-PNO-XN\r\n"},
      {"B,C7", 1, "B9600-C8-S1-PNO-XN\r\n"},
      {"C9", 1, "B9600-C8-S1-PNO-XN\r\n"},
      {"S3", 1, "B9600-C8-S1-PNO-XN\r\n"},
      {"PY", 1, "B9600-C8-S1-PNO-XN\r\n"},
      {"PYN", 1, "B9600-C8-S1-PNO-XN\r\n"},
      {"XZ", 1, "B9600-C8-S1-PNO-XN\r\n"},
      {"C7, S2", 1, "B9600-C8-S1-PNO-XN\r\n"},
      {"c7", 1, "B9600-C8-S1-PNO-XN\r\n"},
      {"C7,,S2", 1, "B9600-C8-S1-PNO-XN\r\n"},
  };
  for (const Case& c : cases) {
    Rig rig;
    kv::LineSettings& ls = rig.system.line_settings;
    EXPECT_EQ(ls.parse(c.text, ParseMode::kApply), c.result) << c.text;
    EXPECT_EQ(shown(ls), c.expected) << c.text;
  }
}

TEST(LineSettingsParse, TextEndsAtAZeroByte) {
  Rig rig;
  kv::LineSettings& ls = rig.system.line_settings;
  // The span is five bytes long and ZZ is not a valid item, so a result of 0 needs the parser to
  // stop at the zero.
  const uint8_t text[] = {'C', '7', 0, 'Z', 'Z'};
  EXPECT_EQ(ls.parse(std::span<const uint8_t>(text), ParseMode::kApply), 0);
  EXPECT_EQ(shown(ls), "B9600-C7-S1-PNO-XN\r\n");
}

TEST(LineSettingsParse, CheckModeChangesNothing) {
  Rig rig;
  kv::LineSettings& ls = rig.system.line_settings;
  // Baud, size, stop bits, parity and flow control all differ from what the text below asks for,
  // so a write would show.
  ls.working = PortSettings{0x4D, 5, 1};
  const PortSettings before = ls.working;
  EXPECT_EQ(ls.parse("B38400,C7,S2,PYO,XN", ParseMode::kCheck), 0);
  EXPECT_EQ(ls.working, before);
  EXPECT_EQ(ls.parse("B38400,Q", ParseMode::kCheck), 1);
  EXPECT_EQ(ls.working, before);
  EXPECT_EQ(ls.records[0], PortSettings{});
  EXPECT_EQ(ls.records[1], PortSettings{});
}

TEST(LineSettingsParse, SettingsFileTextBecomesBothRecords) {
  Rig rig;
  kv::LineSettings& ls = rig.system.line_settings;
  EXPECT_EQ(ls.apply_settings_file(kv::as_bytes("B2400,C7,PYE,XH")), 0);
  // Starting from 0x4C, C7 clears 0x04 and PYE sets 0x30, which gives 0x78; 2400 baud is index 6
  // and XH sets the hardware flag.
  const PortSettings expected{0x78, 6, 1};
  EXPECT_EQ(ls.records[0], expected);
  EXPECT_EQ(ls.records[1], expected);

  Rig other;
  kv::LineSettings& fresh = other.system.line_settings;
  // P without its second letter is refused, and neither record keeps the B2400 and C7 that came
  // before it.
  EXPECT_EQ(fresh.apply_settings_file(kv::as_bytes("B2400,C7,P")), 1);
  EXPECT_EQ(fresh.records[0], (PortSettings{0x4C, 8, 0}));
  EXPECT_EQ(fresh.records[1], (PortSettings{0x4C, 8, 0}));
}

}  // namespace
