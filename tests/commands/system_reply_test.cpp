// SRBAT and SRBATB: the request goes out on its line, the reply is collected
// away from the screen, and the branch and the work string tell how it went
// (matched, silent, cut short by time or by a full buffer).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_rig.h"

namespace {

using line_testing::LineRig;
using line_testing::PeerSays;

// SRBAT is command 2; command 3 runs only when the exchange failed; the
// program then stays in a loop (4, 5), keeping its variables.
std::string exchange_program(const std::string& keyword, const std::string& operand) {
  return "WMEM \"BUF\"\r\nMEM \"VAL\"\r\n" + keyword + " \"" + operand +
         "\"\r\nSETM \"VAL,#1\"\r\nLABEL \"STAY\"\r\nGOTO \"STAY\"\r\nEND \"0\"\r\n";
}

std::string buf(LineRig& rig) {
  const auto content = rig.system.variables.content(0);
  return std::string(content.begin(), content.end());
}

TEST(ReplyExchange, TheCasesOfAReply) {
  struct Case {
    std::string name;
    std::vector<PeerSays> peer;
    std::string reply;     // what the work string ends with
    bool matched;          // the next command was skipped
    // When the command after it was reached; the DOS clock moves in ticks
    // of about 55 ms, so each half-second period may run over by one.
    int64_t min_ms, max_ms;
  };
  const std::string full(300, 'x');
  for (const Case& c : std::vector<Case>{
           {"answered", {{100, "AT\r\r\nOK\r\n"}}, "AT\r\r\nOK", true, 120, 300},
           {"silent", {}, "", false, 490, 560},
           {"too late to begin", {{700, "AT\r\r\nOK\r\n"}}, "", false, 490, 560},
           {"no end text", {{100, "AT\r\r\nERROR\r\n"}}, "AT\r\r\nERROR\r\n", false, 1900, 2250},
           {"end text too late", {{100, "AT\r"}, {2300, "OK"}}, "AT\r", false, 1900, 2250},
           {"buffer full", {{100, full}}, std::string(255, 'x'), false, 300, 500},
       }) {
    SCOPED_TRACE(c.name);
    LineRig rig(exchange_program("SRBAT", "AT#13_,BUF,OK"), c.peer);
    rig.run_for(2600);
    EXPECT_EQ(rig.sent(0), "AT\r");
    EXPECT_EQ(buf(rig), c.reply);
    EXPECT_EQ(rig.system.variables.numeric[0], c.matched ? 0 : 1);
    const int64_t reached = rig.reached_at(c.matched ? 4 : 3);
    EXPECT_GE(reached, c.min_ms);
    EXPECT_LE(reached, c.max_ms);
    EXPECT_EQ(rig.system.terminal.receive_polling, 0);
  }
}

TEST(ReplyExchange, TheReplyIsNeitherShownNorWindowedButWhatFollowsIs) {
  LineRig rig(exchange_program("SRBAT", "AT#13_,BUF,OK"), {{100, "REPLYOK"}, {900, "later"}});
  rig.run_for(1500);
  EXPECT_EQ(buf(rig), "REPLYOK");
  EXPECT_FALSE(rig.screen_contains("REPLY"));
  EXPECT_TRUE(rig.screen_contains("later"));
}

TEST(ReplyExchange, SrbatbWorksOnComTwoAndLeavesComOneToTheTerminal) {
  LineRig rig(exchange_program("SRBATB", "ping,BUF,pong"),
              {{50, "seen", 0}, {100, "pong", 1}});
  rig.run_for(1000);
  EXPECT_EQ(rig.sent(1), "ping");
  EXPECT_TRUE(rig.sent(0).empty());
  EXPECT_EQ(buf(rig), "pong");
  EXPECT_EQ(rig.system.variables.numeric[0], 0);
  EXPECT_TRUE(rig.screen_contains("seen"));
}

TEST(ReplyExchange, AnEmptyEndTextNeverMatches) {
  LineRig rig(exchange_program("SRBAT", "AT,BUF,"), {{100, "OK"}});
  rig.run_for(2600);
  EXPECT_EQ(buf(rig), "OK");
  EXPECT_EQ(rig.system.variables.numeric[0], 1);
}

TEST(ReplyExchange, StoppingTheProgramWhileItWaitsGivesThePortBack) {
  LineRig rig(exchange_program("SRBAT", "AT,BUF,OK"));
  rig.run_for(100);
  ASSERT_EQ(rig.system.terminal.receive_polling, 1);
  rig.system.interpreter.stop_from_menu();
  EXPECT_EQ(rig.system.terminal.receive_polling, 0);
  rig.line(0).push("shown");
  rig.run_for(100);
  EXPECT_TRUE(rig.screen_contains("shown"));
}

}  // namespace
