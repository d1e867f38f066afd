// Line settings from the command line: every spelling a user types, what
// the PC's settings and the line end up with after "HPRI" has had its say,
// and the values that are refused with their reason.
#include "serial/line_options.h"

#include <gtest/gtest.h>

#include <string>

#include "support/rig.h"

namespace {

using kv::PortSettings;

struct Accepted {
  const char* text;
  PortSettings settings;  // COM1's record after start-up
  uint32_t host_baud;
};

// "HPRI" sets 2400 baud, 7 data bits, even parity, two stop bits and
// XON/XOFF first; what a value does not name keeps that.
constexpr const char* kSettingsFile = "*R\r\nB2400,C7,PYE,S2,XY\r\n";
constexpr PortSettings kFromFile{0xF9, 6, 0};

TEST(LineOptions, EachSpellingReachesTheRecordOverTheSettingsFile) {
  const Accepted cases[] = {
      {"115200", {0xF9, 12, 0}, 0},
      {"11520", {0xF9, 12, 0}, 0},
      {"9600", {0xF9, 8, 0}, 0},
      {"300", {0xF9, 3, 0}, 0},
      // The table's rates the PC's text cannot name.
      {"75", {0xF9, 1, 0}, 0},
      {"150", {0xF9, 2, 0}, 0},
      {"600", {0xF9, 4, 0}, 0},
      // Rates beyond the table: the PC runs 115200, the host the rate.
      {"921600", {0xF9, 12, 0}, 921600},
      {"14400", {0xF9, 12, 0}, 14400},
      {"3000000", {0xF9, 12, 0}, 3000000},
      // A format names size, parity and stop bits; "PN" keeps the parity kind.
      {"8N1", {0x6D, 6, 0}, 0},
      {"7E1", {0x79, 6, 0}, 0},
      {"8O2", {0xDD, 6, 0}, 0},
      {"8n1", {0x6D, 6, 0}, 0},
      {"none", {0xF8, 6, 0}, 0},
      {"rtscts", {0xF8, 6, 1}, 0},
      {"xonxoff", {0xF9, 6, 0}, 0},
      {"115200,8N1,rtscts", {0x6C, 12, 1}, 0},
      {"19200,8N2,none", {0xEC, 9, 0}, 0},
      // The PC's own text, as the parser takes it, alone and mixed.
      {"B11520,C8,PN,XH", {0xEC, 12, 1}, 0},
      {"B9600,C8,S1", {0x7D, 8, 0}, 0},
      {"8N1,XN", {0x6C, 6, 0}, 0},
      // The last rate named wins, whichever spelling named it.
      {"75,B9600", {0xF9, 8, 0}, 0},
      {"B9600,600", {0xF9, 4, 0}, 0},
      {"921600,B19200", {0xF9, 9, 0}, 0},
      {"B19200,921600", {0xF9, 12, 0}, 921600},
  };
  for (const Accepted& c : cases) {
    kv::LineRequest request;
    std::string error;
    ASSERT_TRUE(kv::read_line_option(c.text, request, error)) << c.text << ": " << error;
    EXPECT_EQ(request.host_baud, c.host_baud) << c.text;
    testing_support::Rig rig;
    rig.memory_fs.add_file("/HPRI", kSettingsFile);
    rig.system.line_settings.command_line[0] = request;
    rig.system.app.start_up();
    const PortSettings& com1 = rig.system.line_settings.records[0];
    EXPECT_EQ(com1, c.settings) << c.text << ": mode " << int(com1.mode_byte) << " baud "
                                << int(com1.baud_index) << " hw " << int(com1.hardware_flow);
    // COM2 keeps what the file gave both ports.
    EXPECT_EQ(rig.system.line_settings.records[1], kFromFile) << c.text;
  }
}

TEST(LineOptions, ThePortIsProgrammedAndTheDialogShowsTheSettings) {
  kv::LineRequest request;
  std::string error;
  ASSERT_TRUE(kv::read_line_option("115200,7E2,rtscts", request, error)) << error;
  testing_support::Rig rig;
  rig.system.line_settings.command_line[1] = request;
  rig.system.app.start_up();
  const host::LineFormat f = rig.line(1).format();
  EXPECT_EQ(f.divisor, 1u);
  EXPECT_EQ(f.data_bits, 7);
  EXPECT_EQ(f.stop_half_bits, 4);
  EXPECT_EQ(f.parity, host::Parity::kEven);
  kv::LineSettings& ls = rig.system.line_settings;
  ls.load(1);
  ls.format();
  EXPECT_EQ(std::string(ls.settings_string()), "B11520C7-S2-PYE-XH\r\n");
  EXPECT_EQ(rig.line(0).format().divisor, 12u);  // COM1 as it was
}

// The PC keeps its own divisor; the line runs the given rate whenever that
// divisor is 115200's, also after the program went to another speed and back.
TEST(LineOptions, ARateBeyondTheTableRunsWheneverThePcRuns115200) {
  kv::LineRequest request;
  std::string error;
  ASSERT_TRUE(kv::read_line_option("921600,8N1", request, error)) << error;
  testing_support::Rig rig;
  rig.machine.uarts[0].set_rate_at_divisor_one(request.host_baud);
  rig.system.line_settings.command_line[0] = request;
  rig.system.app.start_up();
  EXPECT_EQ(rig.line(0).format().divisor, 1u);
  EXPECT_EQ(rig.line(0).format().baud(), 921600u);
  // Ten bits a character at 921600 baud.
  EXPECT_EQ(rig.line(0).format().character_ns(), 10850);
  kv::LineSettings& ls = rig.system.line_settings;
  for (const auto& [text, baud] : {std::pair{"B9600", 9600u}, std::pair{"B11520", 921600u},
                                   std::pair{"B300", 300u}, std::pair{"B11520", 921600u}}) {
    ls.load(0);
    ASSERT_EQ(ls.parse(text, kv::ParseMode::kApply), 0);
    ls.apply_to_port(0);
    EXPECT_EQ(rig.line(0).format().baud(), baud) << text;
  }
}

TEST(LineOptions, ValuesThatCannotBeTakenAreRefusedWithTheReason) {
  struct Refused {
    const char* text;
    const char* reason;
  };
  const Refused cases[] = {
      {"B115200", "(it writes 115200 baud as B11520); give the rate as a number, as in 115200"},
      {"B14400", "\"B14400\" is not a rate of the PC's settings text; give the rate as a number, as in 14400"},
      {"5N1", "5 data bits; the PC's ports take 7 or 8"},
      {"6E1", "6 data bits"},
      {"8M1", "mark parity"},
      {"8S1", "space parity"},
      {"8N3", "\"8N3\" is not a line setting"},
      {"B9600-C8", "\"B9600-C8\" is not a line setting"},
      {"C9", "\"C9\" is not a line setting"},
      {"fast", "\"fast\" is not a line setting"},
      {"RTSCTS", "\"RTSCTS\" is not a line setting"},
      {"9600,", "an empty item"},
      {",9600", "an empty item"},
      {"0", "is not a rate this program can run"},
      {"20000000", "is not a rate this program can run"},
      {"99999999999999999999", "is not a rate this program can run"},
      {"B11520,B11520,B11520,B11520,B11520,B11520,B11520,B11520,B11520,B11520", "too long"},
  };
  for (const Refused& c : cases) {
    kv::LineRequest request;
    std::string error;
    EXPECT_FALSE(kv::read_line_option(c.text, request, error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
  }
}

}  // namespace
