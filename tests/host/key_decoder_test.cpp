// Terminal input to BIOS key events: every sequence, broken ones, UTF-8 to
// Shift-JIS and the lone ESC.
#include "host/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using pc::KeyEvent;

// Feeds byte strings to host::KeyDecoder and compares the events it queues, each a character byte
// with a PC scan code. Most tests use decode, which hands over the whole string at time 0 and
// ticks once at kLater, a microsecond past the ESC timeout, so that an ESC still pending is
// settled. The last test calls feed, tick and deadline_us itself, because it is about input that
// arrives in pieces. Time is just an argument, so no test has to sleep.
constexpr int64_t kLater = host::KeyDecoder::kEscTimeoutUs + 1;

// Each call has its own decoder, so a broken sequence in one case can't spill into the next.
std::vector<KeyEvent> decode(std::string_view bytes) {
  host::Cp932 cp932;
  host::KeyDecoder decoder(cp932);
  std::deque<KeyEvent> out;
  decoder.feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
               0, out);
  decoder.tick(kLater, out);
  return {out.begin(), out.end()};
}

// Keys without a character carry 0 in its place and are told apart by the scan code alone.
KeyEvent ext(uint8_t scan) { return KeyEvent{0, scan}; }

// Terminals spell one key in several ways: Home comes as ESC [H, ESC OH, ESC [1~ or ESC [7~, all
// giving 0x47. Modifiers on these keys are dropped, so ESC [1;5A is plain Up, while ESC before an
// h of either case is Alt-H.
TEST(KeyDecoder, SequencesOfXtermVt220AndTheLinuxConsole) {
  const struct {
    std::string_view bytes;
    KeyEvent key;
  } cases[] = {
      {"\x1bOP", ext(0x3B)},    {"\x1bOQ", ext(0x3C)},    {"\x1bOR", ext(0x3D)},
      {"\x1bOS", ext(0x3E)},    {"\x1b[15~", ext(0x3F)},  {"\x1b[17~", ext(0x40)},
      {"\x1b[18~", ext(0x41)},  {"\x1b[19~", ext(0x42)},  {"\x1b[20~", ext(0x43)},
      {"\x1b[21~", ext(0x44)},  {"\x1b[11~", ext(0x3B)},  {"\x1b[14~", ext(0x3E)},
      {"\x1b[[A", ext(0x3B)},   {"\x1b[[E", ext(0x3F)},   {"\x1b[1;2P", ext(0x3B)},
      {"\x1b[A", ext(0x48)},    {"\x1b[B", ext(0x50)},    {"\x1b[C", ext(0x4D)},
      {"\x1b[D", ext(0x4B)},    {"\x1bOA", ext(0x48)},    {"\x1bOD", ext(0x4B)},
      {"\x1b[1;5A", ext(0x48)}, {"\x1b[H", ext(0x47)},    {"\x1bOH", ext(0x47)},
      {"\x1b[1~", ext(0x47)},   {"\x1b[7~", ext(0x47)},   {"\x1b[3~", ext(0x53)},
      {"\x1b[5~", ext(0x49)},   {"\x1b[6~", ext(0x51)},   {"\x1b[5;3~", ext(0x49)},
      {"\x1b[4~", ext(0x4F)},   {"\x1b[2~", ext(0x52)},   {"\x1bh", ext(0x23)},
      {"\x1bH", ext(0x23)},     {"\x1b[Z", ext(0x0F)},    {"\x1bOM", KeyEvent{0x0D, 0x1C}},
      {"\x1bOq", KeyEvent{'1', 0x02}},
  };
  for (const auto& c : cases) {
    const std::vector<KeyEvent> keys = decode(c.bytes);
    // The message leaves out the leading ESC, so that a failure doesn't send a live sequence to
    // the developer's terminal.
    ASSERT_EQ(keys.size(), 1u) << c.bytes.substr(1);
    EXPECT_EQ(keys[0], c.key) << c.bytes.substr(1);
  }
}

// The scan code names the key and not the character: 'a' and 'A' share 0x1E, '1' and '!' share
// 0x02. Ctrl-C is character 0x03 with the code of the C key, and both 0x7F and 0x08 arrive as
// Backspace.
TEST(KeyDecoder, PlainAndControlKeysCarryPcScanCodes) {
  const struct {
    std::string_view bytes;
    KeyEvent key;
  } cases[] = {
      {"a", {'a', 0x1E}},   {"A", {'A', 0x1E}},   {"1", {'1', 0x02}},   {"!", {'!', 0x02}},
      {" ", {' ', 0x39}},   {"\r", {0x0D, 0x1C}}, {"\x7f", {0x08, 0x0E}}, {"\b", {0x08, 0x0E}},
      {"\t", {0x09, 0x0F}}, {"\x03", {0x03, 0x2E}}, {"\x1c", {0x1C, 0x2B}}, {"\x1a", {0x1A, 0x2C}},
      {"~", {'~', 0x29}},   {"/", {'/', 0x35}},
  };
  for (const auto& c : cases) {
    const std::vector<KeyEvent> keys = decode(c.bytes);
    ASSERT_EQ(keys.size(), 1u) << int(c.bytes[0]);
    EXPECT_EQ(keys[0], c.key) << int(c.bytes[0]);
  }
}

// The letter at the end of a case shows that the decoder is back to plain input and that nothing
// of the broken part leaked out as keys. A sequence cut short by a control key still delivers that
// key.
TEST(KeyDecoder, StrayAndBrokenSequencesHarmNothing) {
  const struct {
    std::string_view bytes;
    std::vector<KeyEvent> keys;
  } cases[] = {
      {"\x1b[99~x", {{'x', 0x2D}}},                  // unknown key number
      {"\x1b[<0;10;5Mx", {{'x', 0x2D}}},             // a mouse report
      {"\x1b[?1;2cx", {{'x', 0x2D}}},                // a terminal's reply
      {"\x1b[200~ab\x1b[201~", {{'a', 0x1E}, {'b', 0x30}}},  // paste markers
      {"\x1b[12\x03", {{0x03, 0x2E}}},               // broken off by a control key
      {"\x1b[1;2;3;4;5;6;7;8;9;0;1;2;3;4;5;6;7;8~y", {{'y', 0x15}}},  // overlong
      {"\x1bOz", {}},                                // unknown SS3 key
      {"\x1b[[Z", {}},
      {"\x80\xBFq", {{'q', 0x10}}},                  // bytes that begin no character
      {"\xE3\x81q", {{'q', 0x10}}},                  // a character broken off
      {"\x1b\x1b[A", {{0x1B, 0x01}, ext(0x48)}},     // ESC, then Up
      {"\x1bx", {{0x1B, 0x01}, {'x', 0x2D}}},        // ESC and a letter
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.bytes.substr(1);
}

TEST(KeyDecoder, Utf8JapaneseBecomesShiftJisBytes) {
  const std::vector<KeyEvent> keys = decode("漢ｱa");
  // Each Shift-JIS byte is an event of its own with scan code 0. The kanji gives two, the
  // half-width katakana one, and the plain letter keeps its scan code.
  const std::vector<KeyEvent> want = {{0x8A, 0}, {0xBF, 0}, {0xB1, 0}, {'a', 0x1E}};
  EXPECT_EQ(keys, want);
  EXPECT_TRUE(decode("\xF0\x9F\x98\x80").empty());  // no such character in code page 932
}

TEST(KeyDecoder, LoneEscAfterTheTimeoutAndSequencesSplitAcrossReads) {
  host::Cp932 cp932;
  host::KeyDecoder decoder(cp932);
  std::deque<KeyEvent> out;
  const auto feed = [&](std::string_view b, int64_t at) {
    decoder.feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), b.size()), at,
                 out);
  };
  feed("\x1b", 1000);
  EXPECT_EQ(decoder.deadline_us(), 1000 + host::KeyDecoder::kEscTimeoutUs);
  // One microsecond before the deadline the ESC must still be held, as it may yet begin a
  // sequence.
  decoder.tick(1000 + host::KeyDecoder::kEscTimeoutUs - 1, out);
  EXPECT_TRUE(out.empty());
  feed("[2", 2000);
  feed("1~", 3000);  // F10 in three pieces
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.front(), ext(0x44));
  // -1 means that nothing is pending, so there is no time to wake up for.
  EXPECT_EQ(decoder.deadline_us(), -1);
  // The decoder appends to the queue, so each part of the test starts from an empty one.
  out.clear();

  feed("\x1b", 10000);
  // The deadline itself already counts as expired.
  decoder.tick(10000 + host::KeyDecoder::kEscTimeoutUs, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.front(), (KeyEvent{0x1B, 0x01}));
  out.clear();
  // A key that comes after the timeout is a key of its own.
  feed("\x1b", 20000);
  // No tick came in between, so feed has to settle the expired ESC by itself before it looks at
  // the new byte. Otherwise "[" would continue a sequence instead of being a key.
  feed("[", 20000 + kLater);
  decoder.tick(20000 + 3 * kLater, out);
  const std::vector<KeyEvent> want = {{0x1B, 0x01}, {'[', 0x1A}};
  EXPECT_EQ(std::vector<KeyEvent>(out.begin(), out.end()), want);
}

}  // namespace
