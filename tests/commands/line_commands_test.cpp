// The sending and line-control commands of command programs against
// scripted peers: SEND, SENDWM and SENDM with their COM2 twins, SENDBRK,
// RSSET, DISCNT, COMCHG, REPEAT, the display and key switches, and the
// operand errors of the whole family.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_rig.h"
#include "program/program_fixture.h"

namespace {

using line_testing::LineRig;

TEST(LineCommands, SendTextNumbersAndWorkStrings) {
  struct Case {
    std::string body;
    std::string com1, com2;
  };
  // A number between # and _ is sent as one byte: #13_ is a carriage return, #35_ the # itself.
  // #H00_ is a zero byte, so that expected text needs an explicit length. Val is 0x4142: SENDM
  // sends the low byte B, also with an unknown letter, H sends the high byte A, and A sends both,
  // high byte first.
  const std::vector<Case> cases = {
      {"SEND \"AT#13_\"", "AT\r", ""},
      {"SEND \"it's #35_1,2\"", "it's #1,2", ""},
      {"SEND \"#H00_#255_\"", std::string("\0\xFF", 2), ""},
      {"SENDB \"to two\"", "", "to two"},
      {"SENDWM \"Txt\"", "hello", ""},
      {"SENDWMB \"Txt\"", "", "hello"},
      {"SENDM \"Val\"", "B", ""},
      {"SENDM \"Val,H\"", "A", ""},
      {"SENDM \"Val,A\"", "AB", ""},
      {"SENDM \"Val,x\"", "B", ""},
      {"SENDMB \"Val,A\"", "", "AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    LineRig rig("MEM \"Val\"\r\nWMEM \"Txt\"\r\nSETM \"Val,#H4142\"\r\nMOVWM \"Txt,,'hello',\"\r\n" +
                c.body + "\r\nEND \"0\"\r\n");
    ASSERT_TRUE(rig.system.interpreter.running);
    rig.run_to_end();
    EXPECT_EQ(rig.sent(0), c.com1);
    EXPECT_EQ(rig.sent(1), c.com2);
  }
}

TEST(LineCommands, NothingGoesOutOnCom1WhileATransferRunsThere) {
  // SEND does not wait for the held line: the program goes on without its text, and COM2, which is
  // not held, still gets its own.
  LineRig rig("SEND \"one\"\r\nSENDB \"two\"\r\nEND \"0\"\r\n");
  rig.system.transfer.receive_running = true;
  rig.system.ports[0].set_transfer_hold(true);
  rig.run_to_end();
  EXPECT_EQ(rig.sent(0), "");
  EXPECT_EQ(rig.sent(1), "two");
}

TEST(LineCommands, SendbrkHoldsABreakFor150Milliseconds) {
  LineRig rig("SEND \"x\"\r\nSENDBRK \"A\"\r\nSEND \"y\"\r\nSENDBRK \"B\"\r\nEND \"0\"\r\n");
  std::vector<int64_t> took;
  while (rig.system.interpreter.running) {
    const bool breaking = rig.system.interpreter.program_counter % 2 == 1;
    const int64_t before = rig.clock.monotonic_us();
    rig.pass();
    if (breaking) took.push_back(rig.clock.monotonic_us() - before - 1000);
  }
  rig.run_to_end();
  EXPECT_EQ(rig.sent(0), "xy");
  for (int port = 0; port < 2; ++port) {
    EXPECT_EQ(rig.line(port).breaks(), 1) << port;
    EXPECT_FALSE(rig.line(port).breaking()) << port;
  }
  // The break, and before it at most the character still going out.
  ASSERT_EQ(took.size(), 2u);
  for (int64_t us : took) {
    // The extra 2.5 ms cover that character: at 9600 baud its ten bits take about 1.04 ms.
    EXPECT_GE(us, 150000);
    EXPECT_LE(us, 152500);
  }
  // The break bit is off again in both line control registers.
  EXPECT_EQ(rig.machine.in(0x3FB) & 0x40, 0);
  EXPECT_EQ(rig.machine.in(0x2FB) & 0x40, 0);
}

TEST(LineCommands, RssetChangesTheLineOrIgnoresAMalformedText) {
  struct Case {
    std::string body;
    int port;
    uint32_t baud;
    uint8_t data_bits, stop_half_bits;
    host::Parity parity;
    std::string shown;  // the line settings string
  };
  // Moves the settings away from their defaults, so that a following text which is ignored shows
  // as these values left in place.
  const std::string first = "RSSET \"B1200,C7,S2,PYO,XY\"\r\n";
  // Parts left out of a text keep their value. One bad part voids the whole text: the C8 before Q
  // is not applied. Stop bits are counted in halves, so 2 is one and 4 is two. In the settings
  // string the rate has five places, which is why a dash follows B9600 but not B19200.
  const std::vector<Case> cases = {
      {"RSSET \"B19200,C7,PYE\"", 0, 19200, 7, 2, host::Parity::kEven, "B19200C7-S1-PYE-XN\r\n"},
      {first + "RSSET \"B9600,C8,S1,PN,XN\"", 0, 9600, 8, 2, host::Parity::kNone,
       "B9600-C8-S1-PNO-XN\r\n"},
      {first + "RSSET \"B115200\"", 0, 1200, 7, 4, host::Parity::kOdd, "B1200-C7-S2-PYO-XY\r\n"},
      {first + "RSSET \"B9600-C8\"", 0, 1200, 7, 4, host::Parity::kOdd, "B1200-C7-S2-PYO-XY\r\n"},
      {first + "RSSET \"C8,Q\"", 0, 1200, 7, 4, host::Parity::kOdd, "B1200-C7-S2-PYO-XY\r\n"},
      {"RSSET \"$Txt\"", 0, 2400, 8, 4, host::Parity::kNone, "B2400-C8-S2-PNO-XN\r\n"},
      {"RSSETB \"B38400,XH\"", 1, 38400, 8, 2, host::Parity::kNone, "B38400C8-S1-PNO-XH\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Txt is filled only when the program runs, so RSSET has to read $Txt at that time and not in
    // the check pass.
    LineRig rig("WMEM \"Txt\"\r\nMOVWM \"Txt,,'B2400,S2',\"\r\n" + c.body + "\r\nEND \"0\"\r\n");
    ASSERT_TRUE(rig.system.interpreter.running);
    // The check pass only checked the texts.
    EXPECT_EQ(rig.line(c.port).format().baud(), 9600u);
    rig.run_to_end();
    const host::LineFormat& format = rig.line(c.port).format();
    EXPECT_EQ(format.baud(), c.baud);
    EXPECT_EQ(format.data_bits, c.data_bits);
    EXPECT_EQ(format.stop_half_bits, c.stop_half_bits);
    EXPECT_EQ(format.parity, c.parity);
    EXPECT_EQ(rig.system.line_settings.settings_string(), c.shown);
    EXPECT_EQ(rig.line(1 - c.port).format().baud(), 9600u);
    EXPECT_FALSE(rig.screen_contains("mistake"));
  }
}

TEST(LineCommands, RsstiSetsEachLinesPauseTime) {
  LineRig rig("RSSTI \"999\"\r\nRSSTIB \"H10\"\r\nEND \"0\"\r\n");
  rig.run_to_end();
  // The unit is hundredths of a second, so 999 is 9.99 seconds. The H marks a hexadecimal operand:
  // H10 is 16.
  EXPECT_EQ(rig.system.receive_windows[0].pause_time_hundredths, 999);
  EXPECT_EQ(rig.system.receive_windows[1].pause_time_hundredths, 16);
}

TEST(LineCommands, DiscntCutsTheLineForAboutASecond) {
  for (int port = 0; port < 2; ++port) {
    SCOPED_TRACE(port);
    LineRig rig(std::string(port == 0 ? "DISCNT" : "DISCNTB") +
                "\r\nSEND \"a\"\r\nSENDB \"b\"\r\nEND \"0\"\r\n");
    const int64_t before = rig.clock.monotonic_us();
    rig.pass();
    const int64_t took = rig.clock.monotonic_us() - before;
    // A tick of the PC timer is about 54.9 ms. Nineteen whole ticks take 1.043 seconds and twenty
    // take 1.098, so the bounds fit a start anywhere within the first tick, with some time to
    // spare.
    EXPECT_GE(took, 1040000);  // twenty ticks, the first one partly
    EXPECT_LE(took, 1170000);
    EXPECT_EQ(rig.line(port).dtr_drops(), 1);
    EXPECT_EQ(rig.line(1 - port).dtr_drops(), 0);
    EXPECT_TRUE(rig.line(port).dtr());
    rig.run_to_end();
    EXPECT_EQ(rig.sent(0), "a");
    EXPECT_EQ(rig.sent(1), "b");
  }
}

// A wait of two seconds that goes on to the next line either way (the
// time-out skips the label named `label`).
std::string two_seconds(const std::string& label) {
  return "WAITW \"#2,never\"\r\nLABEL \"" + label + "\"\r\n";
}

TEST(LineCommands, ComchgChoosesWhereTypedKeysGo) {
  // The k is typed during the first wait and goes to COM2, the m during the second and goes to
  // COM1. COMCHG looks only at the first letter of its operand, so "Axyz" means A.
  LineRig rig("COMCHG \"B\"\r\n" + two_seconds("F1") + "COMCHG \"Axyz\"\r\n" + two_seconds("F2") + "END \"0\"\r\n");
  rig.type_at(300, "k");
  rig.type_at(2000, "m");
  rig.run_to_end();
  EXPECT_EQ(rig.sent(1), "k");
  EXPECT_EQ(rig.sent(0), "m");
  EXPECT_EQ(rig.system.shared.status_word & kv::status_bit::kMenuCom2, 0);
}

TEST(LineCommands, RepeatRelaysTheOtherLine) {
  // With REPEAT "1", what COM2 receives goes out on COM1. The text "off" arrives after REPEAT "0"
  // and must be missing there.
  LineRig rig("REPEAT \"1\"\r\n" + two_seconds("F1") + "REPEAT \"0\"\r\n" + two_seconds("F2") + "END \"0\"\r\n",
              {{300, "on", 1}, {2000, "off", 1}});
  rig.run_to_end();
  EXPECT_EQ(rig.sent(0), "on");
  EXPECT_EQ(rig.system.shared.status_word & kv::status_bit::kMenuRelay, 0);
}

TEST(LineCommands, KeyrsoffKeepsTypedKeysOffTheLine) {
  LineRig rig("KEYRSOFF\r\n" + two_seconds("F1") + "KEYRSON\r\n" + two_seconds("F2") + "END \"0\"\r\n");
  rig.type_at(300, "no");
  rig.type_at(2000, "yes");
  rig.run_to_end();
  // Keys typed while the switch is off are dropped, not kept until KEYRSON; otherwise "no" would
  // come out ahead of "yes".
  EXPECT_EQ(rig.sent(0), "yes");
}

TEST(LineCommands, InrsoffHidesReceivedDataButTheWindowGetsIt) {
  // SEND is reached only if IFW finds "secret" in the window, so "seen" proves that hidden data is
  // still received. The program ends with INRSOFF in force, so that the text arriving later tests
  // what its end resets.
  LineRig rig("INRSOFF\r\nWAIT \"3\"\r\nIFW \"secret\"\r\nSEND \"seen\"\r\nINRSON\r\nWAIT \"3\"\r\n"
              "INRSOFF\r\nEND \"0\"\r\n",
              {{0, "secret"}, {1000, "public"}, {2000, "after"}});
  rig.run_to_end();
  rig.run_for(1500);
  EXPECT_EQ(rig.sent(0), "seen");
  EXPECT_FALSE(rig.screen_contains("secret"));
  EXPECT_TRUE(rig.screen_contains("public"));
  // The program's end shows received data again.
  EXPECT_TRUE(rig.screen_contains("after"));
}

TEST(LineCommands, OperandErrorsFailTheCheckPass) {
  struct Case {
    std::string line;
    std::string keyword;  // empty: the line is accepted
  };
  // Pairs around a limit show where it lies: WAIT takes 255 but not 256, RSSTI takes 999 but not
  // 1000. Being accepted does not mean having an effect: RSSET "B115200" passes here and is
  // ignored when it runs. An unknown option letter passes for WAIT, but SETINWM fails on one and
  // also fails without any.
  const std::vector<Case> cases = {
      {"WAIT \"256\"", "WAIT"},
      {"WAITB \"\"", "WAITB"},
      {"WAIT \"5x\"", "WAIT"},
      {"WAIT \"255,C\"", ""},
      {"WAIT \"5,X\"", ""},
      {"WAITW \"#256,x\"", "WAITW"},
      {"WAITW \"#5\"", "WAITW"},  // nothing after the time-out
      {"WWAITWB \"Count\"", "WWAITWB"},
      {"WAITW \"Nope,x\"", "WAITW"},
      {"WAITW \"#5,\"", ""},
      {"WAITW \"Count,$Txt\"", ""},
      {"WAITW \"#5,$Nope\"", "WAITW"},
      {"IFW \"$Nope\"", "IFW"},
      {"IFW \"#256_\"", "IFW"},
      {"WIFWB \"$Txt\"", ""},
      {"RSSTI \"1000\"", "RSSTI"},
      {"RSSTIB \"999\"", ""},
      {"SETINWM \"Txt,E\"", "SETINWM"},
      {"SETINWM \"Txt\"", "SETINWM"},
      {"SETINWMB \"Txt,DR\"", ""},
      {"SETINCR \"Txt,A\"", "SETINCR"},
      {"SETINCR \"Txt\"", ""},
      {"SENDWM \"Nope\"", "SENDWM"},
      {"SENDM \"Txt\"", "SENDM"},  // a work string is no numeric variable
      {"SENDM \"ab\"", "SENDM"},
      {"SENDBRK \"C\"", "SENDBRK"},
      {"SENDBRK \"AB\"", "SENDBRK"},
      {"SENDBRK \"B\"", ""},
      {"COMCHG \"C\"", "COMCHG"},
      {"COMCHG \"\"", "COMCHG"},
      {"REPEAT \"2\"", "REPEAT"},
      {"REPEAT \"1 on\"", ""},
      {"RSSET \"$Nope\"", "RSSET"},
      {"RSSET \"B115200\"", ""},
      {"RSINWM \"anything at all\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    program_testing::ProgramRig rig;
    const int result =
        rig.load("MEM \"Count\"\r\nWMEM \"Txt\"\r\n" + c.line + "\r\nEND \"0\"\r\n", 2);
    if (c.keyword.empty()) {
      EXPECT_EQ(result, 0);
      EXPECT_FALSE(rig.screen_contains("mistake"));
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(rig.screen_contains(c.keyword + "mistake is found in the command\n00002"));
    }
    // Nothing was sent or changed while checking.
    EXPECT_EQ(rig.line(0).transmitted(), "");
    EXPECT_EQ(rig.line(0).breaks(), 0);
  }
}

}  // namespace
