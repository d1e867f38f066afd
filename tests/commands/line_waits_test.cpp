// The waits and window commands of command programs against a scripted
// peer: WAIT and its quiet variant, the WAITW family with plain and wildcard
// patterns, the IFW family, IFINRS and INRST, SETINWM and SETINCR, and what
// the receive window keeps of a long burst.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program/receive_window.h"
#include "program/variables.h"

#include "line_rig.h"

namespace {

using line_testing::LineRig;
using line_testing::PeerSays;

// The peer sends a byte every 100 ms from `from_ms` to `to_ms`: a line
// that never pauses for the default 35 hundredths.
std::vector<PeerSays> chatter(int64_t from_ms, int64_t to_ms) {
  std::vector<PeerSays> s;
  for (int64_t t = from_ms; t < to_ms; t += 100) s.push_back({t, "."});
  return s;
}

// Waits at index 5 for the first pause, then runs `wait`: "P" goes out
// when it returns on a pause, "T" when it times out.
std::string wait_program(const std::string& wait) {
  return "LABEL \"LOOP\"\r\nIFINRS\r\nGOTO \"READY\"\r\nGOTO \"LOOP\"\r\nLABEL \"READY\"\r\n" +
         wait +
         "\r\nGOTO \"PAUSE\"\r\nSEND \"T\"\r\nEND \"0\"\r\nLABEL \"PAUSE\"\r\nSEND \"P\"\r\n"
         "END \"0\"\r\n";
}

TEST(LineWaits, WaitForAPauseOrTheTimeOut) {
  struct Case {
    std::string name;
    std::string wait;
    std::vector<PeerSays> peer;
    char marker;                 // what went out
    int64_t after_min, after_max;  // ms after the wait began
  };
  std::vector<PeerSays> talk_then_stop = {{0, "hi"}};
  for (const PeerSays& p : chatter(600, 6000)) talk_then_stop.push_back(p);
  const std::vector<Case> cases = {
      // The pause that let the program reach the WAIT is not the WAIT's.
      {"old pause cleared, time-out", "WAIT \"5\"", {{0, "hi"}}, 'T', 4000, 5000},
      {"new pause", "WAIT \"5\"", {{0, "hi"}, {2000, "again"}}, 'P', 1500, 2100},
      {"talking does not stop the count", "WAIT \"3\"", talk_then_stop, 'T', 2000, 3000},
      // The quiet variant counts only while nothing arrives; the pause after
      // the talk ends it.
      {"quiet variant, talking", "WAIT \"3,C\"", talk_then_stop, 'P', 5700, 6100},
      {"quiet variant, silence", "WAIT \"3,C\"", {{0, "hi"}}, 'T', 2000, 3000},
      {"time-out 0 ends at the next second", "WAIT \"0\"", {{0, "hi"}}, 'T', 0, 1000},
      {"pause time 1 s", "RSSTI \"100\"\r\nWAIT \"5\"", {{0, "hi"}, {2000, "x"}}, 'P', 2400, 2800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineRig rig(wait_program(c.wait), c.peer);
    ASSERT_TRUE(rig.system.interpreter.running);
    rig.run_to_end(15000);
    EXPECT_EQ(rig.sent(), std::string(1, c.marker));
    const int64_t began = rig.reached_at(5);
    ASSERT_GE(began, 0);
    const int64_t after = rig.sent_at(c.marker) - began;
    EXPECT_GE(after, c.after_min);
    EXPECT_LE(after, c.after_max);
  }
}

TEST(LineWaits, QuietVariantWaitsAsLongAsThePeerTalks) {
  std::vector<PeerSays> peer = {{0, "hi"}};
  for (const PeerSays& p : chatter(600, 30000)) peer.push_back(p);
  LineRig rig(wait_program("WAIT \"2,C\""), peer);
  rig.run_for(29000);
  EXPECT_EQ(rig.sent(), "");
  EXPECT_TRUE(rig.system.interpreter.running);
  EXPECT_EQ(rig.system.interpreter.program_counter, 5);
}

TEST(LineWaits, ThePauseEventComesAfterThePauseTimeAndIfinrsLeavesItSet) {
  struct Case {
    std::string pause_time;
    int64_t min_ms, max_ms;  // from the first quiet pass to the event
  };
  // The DOS clock moves in ticks of about 5.5 hundredths.
  for (const Case& c : {Case{"0", 0, 12}, Case{"10", 50, 170}, Case{"35", 330, 450}}) {
    SCOPED_TRACE(c.pause_time);
    LineRig rig("RSSTI \"" + c.pause_time +
                    "\"\r\nLABEL \"LOOP\"\r\nIFINRS\r\nGOTO \"SEEN\"\r\nGOTO \"LOOP\"\r\n"
                    "LABEL \"SEEN\"\r\nIFINRS\r\nSEND \"E\"\r\nINRST\r\nIFINRS\r\nSEND \"X\"\r\n"
                    "SEND \"!\"\r\nEND \"0\"\r\n",
                {{50, "a"}});
    rig.run_to_end();
    EXPECT_EQ(rig.sent(), "E!");
    const int64_t quiet_from = 52;  // the byte takes about a millisecond at 9600 baud
    EXPECT_GE(rig.sent_at('E') - quiet_from, c.min_ms);
    EXPECT_LE(rig.sent_at('E') - quiet_from, c.max_ms);
  }
}

TEST(LineWaits, PauseDetectionSumsTheClockHundredthsFromTheFirstQuietPass) {
  // Feed ("f"), or a quiet pass at a hundredths value; the event after which step.
  struct Case {
    uint16_t pause_time;
    std::vector<int> steps;  // -1 feeds a byte, others are idle passes
    int event_at;            // index of the step that raises it, -1 none
  };
  const std::vector<Case> cases = {
      {35, {-1, 50, 60, 70, 80, 85, 86}, 6},     // 36 hundredths after the first quiet pass
      {35, {-1, 50, 60, 70, 80, 85}, -1},        // exactly 35 is not yet longer
      {35, {-1, 90, 99, 10, 25, 26}, 5},         // the clock wraps at 100
      {35, {-1, 90, 99, 10, -1, 25, 40, 60}, -1},  // a byte starts the count over
      {35, {-1, 90, 99, 10, -1, 25, 40, 61}, 7},
      {0, {-1, 42}, 1},                          // at the first quiet pass
      {0, {50, 60}, -1},                         // nothing received, no pause
  };
  for (const Case& c : cases) {
    kv::ReceiveWindow w;
    w.pause_time_hundredths = c.pause_time;
    int raised = -1;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      if (c.steps[i] < 0) {
        w.feed('x');
      } else {
        w.idle(static_cast<uint8_t>(c.steps[i]));
      }
      if (w.pause_event && raised < 0) raised = static_cast<int>(i);
    }
    EXPECT_EQ(raised, c.event_at) << c.pause_time << " / " << c.steps.size();
    EXPECT_EQ(w.receiving, raised < 0 && c.steps.size() > 0 && c.steps[0] < 0);
  }
}

// WAITW at index 1, once the pause after what the peer said has passed.
std::string waitw_program(const std::string& waitw) {
  return "WAIT \"9\"\r\n" + waitw +
         "\r\nGOTO \"OK\"\r\nSEND \"T\"\r\nEND \"0\"\r\nLABEL \"OK\"\r\nSEND \"F\"\r\nEND \"0\"\r\n";
}

TEST(LineWaits, WaitForAText) {
  struct Case {
    std::string waitw;
    std::string before;  // what the peer said before the wait began
    std::string during;  // and 1.5 s after
    char marker;
  };
  const std::vector<Case> cases = {
      // A prompt that came before the wait satisfies it at once.
      {"WAITW \"#3,login:\"", "\r\nlogin: ", "", 'F'},
      {"WAITW \"#3,login:\"", "x", "login: ", 'F'},
      {"WAITW \"#3,login:\"", "x", "Login: ", 'T'},
      {"WAITW \"#3,OK%%\"", "x", "OK42", 'T'},  // plain: % is a percent sign
      {"WAITW \"#3,OK%%\"", "x", "OK%%", 'F'},
      {"WWAITW \"#3,OK%%\"", "x", "say OK42.", 'F'},
      {"WWAITW \"#3,OK%%\"", "x", "OK4x OK 12", 'T'},
      {"WWAITW \"#3,really\\?\"", "x", "really?", 'F'},
      {"WWAITW \"#3,really\\?\"", "x", "reallyX", 'T'},
      {"WWAITW \"#3,really?\"", "x", "reallyX", 'F'},
      {"WWAITW \"#3,id=$$&\"", "x", "id=0fZ", 'F'},
      {"WWAITW \"#3,id=$$&\"", "x", "id=0f1", 'T'},
      // No byte codes in a WAITW pattern: #13_ is five characters.
      {"WAITW \"#3,a#13_\"", "x", "a\r", 'T'},
      {"WAITW \"#3,a#13_\"", "x", "a#13_", 'F'},
      {"WAITWB \"#3,login:\"", "x", "login:", 'T'},  // COM2 heard nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waitw + " / " + c.during);
    LineRig rig(waitw_program(c.waitw), {{0, c.before}, {1500, c.during}});
    ASSERT_TRUE(rig.system.interpreter.running);
    rig.run_to_end();
    EXPECT_EQ(rig.sent(), std::string(1, c.marker));
    const int64_t began = rig.reached_at(1);
    if (c.marker == 'T') {
      EXPECT_GE(rig.sent_at('T') - began, 2000);
      EXPECT_LE(rig.sent_at('T') - began, 3100);
    } else if (c.during.empty()) {
      // Found on the wait's first call: the next command follows a pass later.
      EXPECT_EQ(rig.reached_at(2) - began, 1);
    }
  }
}

TEST(LineWaits, WaitForATextOnCom2FromAWorkStringWithATimeOutFromAVariable) {
  struct Case {
    std::string seconds;
    char marker;
  };
  for (const Case& c : {Case{"5", 'F'}, Case{"2", 'T'}}) {
    SCOPED_TRACE(c.seconds);
    LineRig rig("MEM \"Seconds\"\r\nWMEM \"Prompt\"\r\nSETM \"Seconds,#" + c.seconds +
                    "\"\r\nMOVWM \"Prompt,,'word:',\"\r\n" +
                    waitw_program("WAITWB \"Seconds,$Prompt\""),
                {{0, "x"}, {3000, "Password:", 1}});
    rig.run_to_end();
    EXPECT_EQ(rig.sent(), std::string(1, c.marker));
    if (c.marker == 'F') {
      EXPECT_GE(rig.sent_at('F') - rig.reached_at(5), 2500);
    }
  }
}

TEST(LineWaits, AnEmptyPatternSkipsAtOnceAndAVariableAbove255Fails) {
  LineRig empty(waitw_program("WAITW \"#9,\""), {{0, "x"}});
  empty.run_to_end();
  EXPECT_EQ(empty.sent(), "T");
  EXPECT_LE(empty.sent_at('T') - empty.reached_at(1), 5);

  LineRig big("MEM \"Seconds\"\r\nSETM \"Seconds,#256\"\r\n" + waitw_program("WAITW \"Seconds,x\""),
              {{0, "x"}});
  big.run_to_end();
  EXPECT_EQ(big.sent(), "");
  EXPECT_TRUE(big.screen_contains("WAITWmistake is found in the command\n error!!"));
}

// IFW at index 1, after the pause: "Y" when it found the text, "N" if not.
// A quiet line gives WAIT no pause: its time-out skips the label instead.
std::string ifw_program(const std::string& ifw) {
  return "WAIT \"2\"\r\nLABEL \"AFTER\"\r\n" + ifw +
         "\r\nGOTO \"YES\"\r\nSEND \"N\"\r\nEND \"0\"\r\nLABEL \"YES\"\r\nSEND \"Y\"\r\nEND \"0\"\r\n";
}

TEST(LineWaits, TestTheWindowForAText) {
  struct Case {
    std::string ifw;
    std::string received;
    char marker;
  };
  const std::vector<Case> cases = {
      {"IFW \"ready\"", "system ready.", 'Y'},
      {"IFW \"Ready\"", "system ready.", 'N'},
      {"IFW \"a#13_b\"", "xa\rb", 'Y'},  // byte codes in IFW
      {"IFW \"\"", "anything", 'N'},
      {"IFW \"x\"", "", 'N'},
      {"IFW \"OK%%\"", "OK12", 'N'},
      {"WIFW \"OK%%\"", "OK12", 'Y'},
      {"WIFW \"OK%%\"", "OK1a", 'N'},
      {"WIFW \"\\?\"", "what?", 'Y'},
      {"WIFW \"\\?\"", "what", 'N'},
      {"WIFW \"\\x\"", "a\\x", 'Y'},     // before another byte the backslash is itself
      {"WIFW \"\\\\%\"", "\\5", 'Y'},   // an escaped backslash, then a digit
      {"WIFW \"ab\\\"", "xab", 'Y'},    // a final backslash ends the pattern
      {"WIFW \"?&?\"", "1a2", 'Y'},
      {"WIFW \"%&%\"", "123", 'N'},
      {"IFWB \"ready\"", "system ready.", 'N'},  // COM1 data, COM2 window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ifw + " on " + c.received);
    LineRig rig(ifw_program(c.ifw), {{0, c.received}});
    rig.run_to_end();
    EXPECT_EQ(rig.sent(), std::string(1, c.marker));
  }
}

TEST(LineWaits, TestTheCom2WindowForAWorkString) {
  LineRig rig("WMEM \"Want\"\r\nMOVWM \"Want,,'or %%',\"\r\nWAITB \"9\"\r\nIFWB \"$Want\"\r\nSEND \"1\"\r\nWIFWB \"$Want\"\r\n"
              "SEND \"2\"\r\nSEND \"-\"\r\nEND \"0\"\r\n",
              {{0, "error 42 found", 1}});
  rig.run_to_end();
  EXPECT_EQ(rig.sent(), "2-");  // plain: no "or %%" in the window; wildcards: "or 42"
}

TEST(LineWaits, AWindowKeepsTheLast1023Bytes) {
  // 1,500 bytes: 475 A, MARK, 1,021 B. The window starts in the middle of MARK.
  const std::string burst = std::string(475, 'A') + "MARK" + std::string(1021, 'B');
  LineRig rig(
      "WMEM \"Piece\"\r\nWAIT \"9\"\r\n"
      "IFW \"MARK\"\r\nSEND \"m\"\r\nIFW \"RKBBB\"\r\nSEND \"r\"\r\nIFW \"AR\"\r\nSEND \"a\"\r\n"
      "SETINWM \"Piece,A\"\r\nSENDWM \"Piece\"\r\nSEND \"|\"\r\n"
      "SETINWM \"Piece,D\"\r\nSENDWM \"Piece\"\r\nSEND \"|\"\r\n"
      "SETINWM \"Piece,BR\"\r\nSETINWM \"Piece,A\"\r\nSENDWM \"Piece\"\r\nSEND \"|\"\r\nEND \"0\"\r\n",
      {{0, burst}});
  rig.run_to_end(30000);
  EXPECT_EQ(rig.sent(), "r" + ("RK" + std::string(254, 'B')) + "|" + std::string(255, 'B') + "||");
  EXPECT_EQ(rig.system.receive_windows[0].length(), 0u);
}

TEST(LineWaits, SetinwmBeyondTheWindowGivesAnEmptyWorkString) {
  LineRig rig("WMEM \"Piece\"\r\nMOVWM \"Piece,,'old',\"\r\nWAIT \"9\"\r\nSETINWM \"Piece,B\"\r\nSENDWM \"Piece\"\r\n"
              "SEND \"|\"\r\nSETINWMB \"Piece,A\"\r\nSENDWM \"Piece\"\r\nSEND \"|\"\r\n"
              "SETINWM \"Piece,AR\"\r\nSENDWM \"Piece\"\r\nIFW \"k\"\r\nSEND \"still\"\r\nEND \"0\"\r\n",
              {{0, "ok"}});
  rig.run_to_end();
  EXPECT_EQ(rig.sent(), "||ok");
}

TEST(LineWaits, SetincrTakesOneLineAtATime) {
  struct Case {
    std::string received;
    std::string sent;
  };
  const std::vector<Case> cases = {
      // The first line with its CR, then the rest; an empty window then
      // zeroes the first byte and keeps the length.
      {"one\rtwo", std::string("one\r|two|\0wo|", 13)},
      {"\r\rx", std::string("\r|\r|x|", 6)},
      // A line longer than a work string comes in work-string pieces.
      {std::string(300, 'x') + "\r", std::string(256, 'x') + "|" + std::string(44, 'x') + "\r|" +
                                          std::string("\0", 1) + std::string(43, 'x') + "\r|"},
      {std::string(300, 'y'), std::string(256, 'y') + "|" + std::string(44, 'y') + "|" +
                                  std::string("\0", 1) + std::string(43, 'y') + "|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received.substr(0, 10));
    LineRig rig("WMEM \"Line\"\r\nWAIT \"9\"\r\n"
                "SETINCR \"Line\"\r\nSENDWM \"Line\"\r\nSEND \"|\"\r\n"
                "SETINCR \"Line\"\r\nSENDWM \"Line\"\r\nSEND \"|\"\r\n"
                "SETINCR \"Line\"\r\nSENDWM \"Line\"\r\nSEND \"|\"\r\nEND \"0\"\r\n",
                {{0, c.received}});
    rig.run_to_end(30000);
    EXPECT_EQ(rig.sent(), c.sent);
  }
}

TEST(LineWaits, SetincrLeavesThePauseEventWhileLinesRemain) {
  LineRig rig("WMEM \"Line\"\r\nLABEL \"LOOP\"\r\nIFINRS\r\nGOTO \"GO\"\r\nGOTO \"LOOP\"\r\n"
              "LABEL \"GO\"\r\nSETINCR \"Line\"\r\nIFINRS\r\nSEND \"kept\"\r\nSETINCR \"Line\"\r\n"
              "IFINRS\r\nSEND \"X\"\r\nEND \"0\"\r\n",
              {{0, "a\rb\r"}});
  rig.run_to_end();
  EXPECT_EQ(rig.sent(), "kept");
}

TEST(LineWaits, StrangeDataNeverBreaksAWindowOrAWorkString) {
  // Every byte value, wildcard characters and CRs, far more than a window
  // holds, while the program copies, searches and waits in a loop (each
  // test is followed by a label for its skip to land on).
  std::string noise;
  for (int i = 0; i < 6000; ++i) noise += static_cast<char>((i * 37 + i / 7) & 0xFF);
  noise += std::string(1500, '\r') + std::string(1500, '\\') + std::string(1500, '%');
  LineRig rig(
      "WMEM \"Line\"\r\nINRSOFF\r\nLABEL \"LOOP\"\r\nSETINCR \"Line\"\r\nSETINWM \"Line,D\"\r\n"
      "WWAITW \"#1,\\\\\\%$&?\"\r\nLABEL \"A1\"\r\n"
      "WIFW \"%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%\"\r\nLABEL \"A2\"\r\n"
      "IFW \"$Line\"\r\nLABEL \"A3\"\r\nWAITWB \"#1,never\"\r\nLABEL \"A4\"\r\n"
      "GOTO \"LOOP\"\r\nEND \"0\"\r\n",
      {{0, noise}, {0, noise, 1}});
  size_t longest = 0;
  for (int i = 0; i < 15000; ++i) {
    rig.pass();
    ASSERT_TRUE(rig.system.interpreter.running) << i;
    ASSERT_LE(rig.system.receive_windows[0].length(), kv::ReceiveWindow::kCapacity);
    ASSERT_LE(rig.system.variables.length(0), kv::Variables::kWorkSize);
    longest = std::max(longest, rig.system.receive_windows[1].length());
  }
  // COM2's window, which nothing empties, filled up.
  EXPECT_EQ(longest, kv::ReceiveWindow::kCapacity);
  // The received data never reached the screen.
  EXPECT_FALSE(rig.screen_contains("%%"));
}

}  // namespace
