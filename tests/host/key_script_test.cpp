// Key scripts: the notation, its mistakes, and playing a script into the
// 15-key BIOS buffer with waits for time and for the screen.
#include "host/key_script.h"

#include <gtest/gtest.h>

namespace {

using host::ScriptStep;
using pc::KeyEvent;

// Parses script text into ScriptSteps and plays them through host::KeyInput into a pc::Keyboard,
// with a pc::Video as the screen to wait on. The steps go into a KeyScript, set_script hands that
// to the input, and each deliver call then moves the script on as far as time, screen and buffer
// allow. Scripts give times in milliseconds but deliver takes microseconds, so {WAIT 100} begun at
// 0 ends at 100000. The playing tests pass the time by hand and need no real waiting.
ScriptStep key(uint8_t ascii, uint8_t scan) { return ScriptStep{ScriptStep::Kind::kKey, {ascii, scan}, 0, {}}; }

// A parse error fails the calling test with the parser's own message but doesn't stop it.
std::vector<ScriptStep> parse(std::string_view src) {
  host::Cp932 cp932;
  std::vector<ScriptStep> steps;
  std::string error;
  EXPECT_TRUE(host::parse_key_script(src, cp932, steps, error)) << error;
  return steps;
}

// Key names are accepted in either case, as {f5} shows. "{{" stands for one brace, and a "}" on
// its own is an ordinary key. A screen wait without a {TIMEOUT} before it gets 30000 ms.
TEST(KeyScript, EveryNotation) {
  const struct {
    std::string_view src;
    std::vector<ScriptStep> steps;
  } cases[] = {
      {"ab", {key('a', 0x1E), key('b', 0x30)}},
      {"a\nb\r\n", {key('a', 0x1E), key('b', 0x30)}},  // line breaks lay out only
      {"{F1}{F10}{f5}", {key(0, 0x3B), key(0, 0x44), key(0, 0x3F)}},
      {"{UP}{DOWN}{LEFT}{RIGHT}", {key(0, 0x48), key(0, 0x50), key(0, 0x4B), key(0, 0x4D)}},
      {"{HOME}{DEL}{PGUP}{PGDN}", {key(0, 0x47), key(0, 0x53), key(0, 0x49), key(0, 0x51)}},
      {"{ALT-H}{ESC}{ENTER}", {key(0, 0x23), key(0x1B, 0x01), key(0x0D, 0x1C)}},
      {"{TAB}{BS}", {key(0x09, 0x0F), key(0x08, 0x0E)}},
      {"{CTRL-A}{CTRL-C}{CTRL-Z}{CTRL-\\}", {key(0x01, 0x1E), key(0x03, 0x2E), key(0x1A, 0x2C), key(0x1C, 0x2B)}},
      {"{{x}", {key('{', 0x1A), key('x', 0x2D), key('}', 0x1B)}},
      {"{WAIT 250}", {ScriptStep{ScriptStep::Kind::kWait, {}, 250, {}}}},
      {"{SCREEN login: }", {ScriptStep{ScriptStep::Kind::kScreen, {}, 30000, "login: "}}},
      // A limit holds for the waits after it, 0 for none; it is no step itself.
      {"{TIMEOUT 500}{SCREEN a}{SCREEN b}{TIMEOUT 0}{SCREEN c}",
       {ScriptStep{ScriptStep::Kind::kScreen, {}, 500, "a"}, ScriptStep{ScriptStep::Kind::kScreen, {}, 500, "b"},
        ScriptStep{ScriptStep::Kind::kScreen, {}, 0, "c"}}},
      {"{DUMP out/menu.txt}", {ScriptStep{ScriptStep::Kind::kDump, {}, 0, "out/menu.txt"}}},
      {"漢", {key(0x8A, 0), key(0xBF, 0)}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.src), c.steps) << c.src;
}

// The place is that of the opening brace: in "cd{F11}" on the second line it is column 3. For text
// that can't be converted it is where the text begins, so the "x" in column 1 is named. A number
// too large is refused, not cut down.
TEST(KeyScript, MistakesAreReportedWithTheirPlace) {
  const struct {
    std::string_view src;
    std::string_view message;
  } cases[] = {
      {"ab\ncd{F11}", "line 2, column 3: unknown key {F11}"},
      {"{ENTER", "line 1, column 1: \"{\" without \"}\""},
      {"{WAIT\n}", "line 1, column 1: \"{\" without \"}\""},
      {"{WAIT}", "{WAIT n} needs a number"},
      {"{WAIT 1.5}", "{WAIT n} needs a number"},
      {"{WAIT 99999999999}", "{WAIT n} needs a number"},
      {"{SCREEN}", "{SCREEN text} needs a text"},
      {"{TIMEOUT -1}", "{TIMEOUT n} needs a number"},
      {"{DUMP}", "{DUMP FILE} needs a file"},
      {"{}", "unknown key {}"},
      {"x\xF0\x9F\x98\x80", "line 1, column 1: text with a character that Shift-JIS lacks"},
  };
  host::Cp932 cp932;
  for (const auto& c : cases) {
    std::vector<ScriptStep> steps;
    std::string error;
    EXPECT_FALSE(host::parse_key_script(c.src, cp932, steps, error)) << c.src;
    // Looks for a part of the message, so that a case may leave out the line and column.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.src << " gave: " << error;
  }
}

TEST(KeyScript, WaitsForTimeAndScreenAndFillsTheBufferOnlyAsItHasRoom) {
  host::Cp932 cp932;
  // Twenty keys are more than the buffer's 15, which forces the script to pause halfway through
  // them.
  host::KeyScript script(parse("{WAIT 100}a{SCREEN ready}" + std::string(20, 'z') + "{WAIT 5}"), cp932);
  host::KeyInput input;
  input.set_script(&script);
  pc::Keyboard keyboard;
  pc::Video video;

  input.typed().push_back(KeyEvent{'u', 0x16});  // the user's key waits behind the script
  input.deliver(keyboard, video, 0);
  // The wait has begun: the user's key may go in meanwhile.
  EXPECT_EQ(input.deadline_us(), 100000);
  ASSERT_EQ(keyboard.size(), 1u);
  EXPECT_EQ(keyboard.take(), (KeyEvent{'u', 0x16}));
  input.deliver(keyboard, video, 99999);
  EXPECT_FALSE(keyboard.available());
  // This one call ends the wait, types the "a" and begins the screen wait, whose limit therefore
  // counts from 100000.
  input.deliver(keyboard, video, 100000);
  ASSERT_EQ(keyboard.size(), 1u);
  EXPECT_EQ(keyboard.take(), (KeyEvent{'a', 0x1E}));
  EXPECT_EQ(input.deadline_us(), 100000 + 30000000);  // the screen wait's limit

  const std::string_view text = "ready";
  // The text stands at row 10 from column 30, so a match can't depend on the screen's first cells.
  for (size_t i = 0; i < text.size(); ++i)
    video.put_cell(10, 30 + static_cast<int>(i), pc::Cell{static_cast<uint8_t>(text[i]), 0x07});
  input.deliver(keyboard, video, 200000);
  // The call that finds the text goes straight on to the keys and stops when the buffer is full,
  // keeping five back.
  EXPECT_EQ(keyboard.size(), pc::Keyboard::kCapacity);
  // Taking ten leaves five, and the five still in the script bring the count to 10.
  for (size_t i = 0; i < 10; ++i) keyboard.take();
  input.deliver(keyboard, video, 200000);
  EXPECT_EQ(keyboard.size(), 10u);  // 15 + 5 of the 20
  EXPECT_FALSE(input.script_finished());
  // The closing {WAIT 5} began at 200000, when the last key went in, so the script ends 5000
  // microseconds later and not with that key.
  input.deliver(keyboard, video, 205000);
  EXPECT_TRUE(input.script_finished());
}

TEST(KeyScript, AScreenWaitGivesUpOnceAtItsLimitAndTheScriptStandsStill) {
  host::Cp932 cp932;
  host::KeyScript script(parse("{TIMEOUT 50}{SCREEN never}a"), cp932);
  std::vector<std::pair<std::string, int64_t>> timed_out;
  // The first handler gets the text waited for and the limit in milliseconds; the second is left
  // empty.
  script.set_events({[&](const std::string& text, int64_t ms) { timed_out.emplace_back(text, ms); }, {}});
  host::KeyInput input;
  input.set_script(&script);
  pc::Keyboard keyboard;
  pc::Video video;
  input.deliver(keyboard, video, 1000);
  // The limit runs from the first deliver and not from time 0: 1000 + 50 * 1000.
  EXPECT_EQ(input.deadline_us(), 51000);
  input.deliver(keyboard, video, 50999);
  EXPECT_TRUE(timed_out.empty());
  // All three calls are at or past the limit, yet the handler may run just once.
  for (int64_t now : {51000, 60000, 90000}) input.deliver(keyboard, video, now);
  ASSERT_EQ(timed_out.size(), 1u);
  EXPECT_EQ(timed_out[0], (std::pair<std::string, int64_t>{"never", 50}));
  EXPECT_TRUE(script.timed_out());
  // The "a" after the failed wait is never typed, and with no deadline left the script asks for no
  // further wake-up.
  EXPECT_FALSE(keyboard.available());
  EXPECT_EQ(input.deadline_us(), -1);
}

}  // namespace
