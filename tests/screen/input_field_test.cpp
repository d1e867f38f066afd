// The line input field: its key table, capacity and double-byte rules, what
// it shows, the block cursor, and the one-key modes.
#include "screen/input_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "screen/display.h"
#include "screen/key_feed.h"
#include "support/rig.h"

namespace {

using testing_support::KeyFeed;
using testing_support::Rig;
using namespace testing_support;  // the key events

constexpr uint8_t kRow = 5, kColumn = 10;  // where every field starts

// A field over a 129-byte buffer, started at (kRow, kColumn).
struct Field {
  explicit Field(std::string_view start, uint8_t capacity) {
    set_text(start);
    params.text = buffer;
    params.capacity = capacity;
  }
  void set_text(std::string_view text) {
    buffer.fill(0xEE);  // no zero after the text but the terminator
    std::copy(text.begin(), text.end(), buffer.begin());
    buffer[text.size()] = 0;
  }
  // The callers put the cursor on the field's start before every call.
  kv::EditLineResult run() {
    rig.system.display.set_cursor(kRow, kColumn);
    return rig.system.input_field.edit_line(params);
  }
  std::string text() const { return reinterpret_cast<const char*>(buffer.data()); }
  // The field's cells on the screen, NUL shown as a blank.
  std::string cells(int count) const { return rig.row(kRow).substr(kColumn, count); }
  int cursor_offset() const { return rig.machine.video.cursor_column() - kColumn; }

  Rig rig;
  KeyFeed feed{rig};
  std::array<uint8_t, 129> buffer{};
  kv::EditLineParams params;
};

// Shift-JIS pairs: the second bytes of kKanji lie in the lead-byte range too.
constexpr std::string_view kHiragana = "\x82\xA0";
constexpr std::string_view kKanji = "\x88\x9F";
std::string s(std::string_view a, std::string_view b = "", std::string_view c = "") {
  return std::string(a) + std::string(b) + std::string(c);
}
using Keys = std::vector<pc::KeyEvent>;
Keys typed(std::string_view text) {
  Keys keys;
  for (char c : text) keys.push_back({static_cast<uint8_t>(c), 0});
  return keys;
}
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(EditLine, KeyTable) {
  struct Case {
    const char* name;
    uint8_t capacity;
    std::string start;
    std::vector<pc::KeyEvent> keys;  // Enter is added
    std::string text;                // the result, also what the field shows
    int cursor;                      // offset from the field's start
    int beeps;
    bool bumped;
  };
  const Case cases[] = {
      {"typing appends", 10, "ab", typed("cd"), "abcd", 4, 0, false},
      {"a pair with one byte of room beeps and is dropped", 6, "abcd", typed(kHiragana), "abcd",
       4, 1, true},
      {"a pair with two bytes of room fits", 6, "abc", typed(kHiragana), s("abc", kHiragana), 5, 0,
       false},
      {"BS after a pair removes both bytes", 10, s("a", kHiragana), {kKeyBackspace}, "a", 1, 0,
       false},
      {"BS finds pairs from the start", 10, s("x", kKanji, kKanji), {kKeyBackspace},
       s("x", kKanji), 3, 0, false},
      {"BS at the start beeps", 10, "", {kKeyBackspace}, "", 0, 1, false},
      {"Left moves over a pair in one step", 10, s("a", kHiragana), Keys{kKeyLeft} + typed("X"),
       s("aX", kHiragana), 2, 0, false},
      {"Left at the start beeps and bumps", 10, "", {kKeyLeft}, "", 0, 1, true},
      {"Right moves over a pair", 10, s(kHiragana, "b"), Keys{kKeyLeft, kKeyLeft, kKeyRight} + typed("X"),
       s(kHiragana, "Xb"), 3, 0, false},
      {"Right at the end beeps and bumps", 10, "ab", {kKeyRight}, "ab", 2, 1, true},
      {"typing into a full field drops its last character", 6, "abcde",
       Keys{kKeyLeft, kKeyLeft} + typed("X"), "abcXd", 4, 0, false},
      {"a pair at the end falls off whole", 6, s("abc", kHiragana), Keys{kKeyLeft} + typed("X"),
       "abcX", 4, 0, false},
      {"typing at the capacity beeps and bumps", 4, "abc", typed("d"), "abc", 3, 1, true},
      {"Home empties the field", 10, "hello", Keys{kKeyHome} + typed("ab"), "ab", 2, 0, false},
      {"Del deletes at the position", 10, "abc", {kKeyLeft, kKeyLeft, kKeyDel}, "ac", 1, 0, false},
      {"Del deletes a pair whole", 10, s(kHiragana, "b"), {kKeyLeft, kKeyLeft, kKeyDel}, "b", 0, 0,
       false},
      {"Del at the end beeps", 10, "abc", {kKeyDel}, "abc", 3, 1, false},
      {"ESC then D deletes when ESC ends nothing", 10, "abc", Keys{kKeyLeft, kKeyEsc} + typed("D"), "ab",
       2, 0, false},
      {"ESC then a letter takes the letter", 10, "ab", Keys{kKeyEsc} + typed("x"), "abx", 3, 0, false},
      {"another control byte beeps", 10, "a", typed("\x01"), "a", 1, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Field f(k.start, k.capacity);
    f.feed.press(k.keys);
    f.feed.press({kKeyEnter});
    const kv::EditLineResult result = f.run();
    EXPECT_FALSE(f.feed.ran_dry());
    EXPECT_EQ(result.key, 0x0D);
    EXPECT_EQ(f.text(), k.text);
    EXPECT_EQ(result.length, k.text.size());
    std::string shown = k.text;
    shown.resize(k.capacity, ' ');
    EXPECT_EQ(f.cells(k.capacity), shown);
    EXPECT_EQ(f.cursor_offset(), k.cursor);
    EXPECT_EQ(f.rig.machine.beeps(), k.beeps);
    EXPECT_EQ(result.bumped, k.bumped);
  }
}

TEST(EditLine, CapacityFiftyEight) {
  std::string fifty_eight;
  for (int i = 0; i < 58; ++i) fifty_eight += static_cast<char>('A' + i % 26);
  const std::string fifty_seven = fifty_eight.substr(0, 57);
  for (bool end_on_full : {false, true}) {
    SCOPED_TRACE(end_on_full ? "end-on-full" : "field goes on");
    Field f("", 58);
    f.params.end_on_full = end_on_full;
    f.feed.type(fifty_eight);
    f.feed.type("\r");
    const kv::EditLineResult result = f.run();
    EXPECT_FALSE(f.feed.ran_dry());
    EXPECT_EQ(f.text(), fifty_seven);
    EXPECT_EQ(f.cells(58), fifty_seven + " ");
    EXPECT_EQ(f.rig.machine.beeps(), 1);
    EXPECT_TRUE(result.bumped);
    // With end-on-full the key that did not fit ends the field, and the
    // Enter after it is left for whoever reads next.
    EXPECT_EQ(result.key, end_on_full ? fifty_eight.back() : 0x0D);
    EXPECT_EQ(f.feed.left(), end_on_full ? 1u : 0u);
    EXPECT_EQ(f.buffer[57], 0);
  }
}

TEST(EditLine, StartingTextIsCutToTheCapacityAndWrittenBackWithTheTerminator) {
  Field f("abcdefgh", 6);
  f.params.terminator = '$';
  f.set_text("abc$def");
  f.feed.type("\r");
  EXPECT_EQ(f.run().length, 3);
  EXPECT_EQ(std::string(f.buffer.begin(), f.buffer.begin() + 5), "abc$d");

  Field g("", 6);
  g.set_text(s("abcd", kHiragana));  // the pair would be cut in half at five bytes
  g.feed.type("\r");
  EXPECT_EQ(g.run().length, 4);
  EXPECT_EQ(g.text(), "abcd");
}

TEST(EditLine, BlockCursor) {
  Field f(s("a", kHiragana, "b"), 20);
  f.params.highlight = true;
  f.params.normal_code = 0xC1;  // yellow: 0Eh
  f.params.cursor_code = 0xC5;  // black on yellow: 60h
  f.rig.system.display.set_colour(1, 60);
  const pc::Video& video = f.rig.machine.video;
  auto attributes = [&] {
    std::string a;
    for (int c = 0; c < 5; ++c) a += video.cell(kRow, kColumn + c).attr == 0x60 ? 'X' : '.';
    return a;
  };
  f.feed.press({kKeyLeft, kKeyLeft, kKeyEnter});
  f.run();
  EXPECT_EQ(attributes(), ".XX..");  // both cells of the pair under the cursor
  EXPECT_EQ(video.cell(kRow, kColumn).attr, 0x0E);

  f.params.keep_position = true;
  f.params.mode = kv::EditMode::kGivenKey;
  f.params.key = 0x02;  // Left
  f.run();
  EXPECT_EQ(attributes(), "X....");
  EXPECT_EQ(video.cell(kRow, kColumn + 1).attr, 0x0E);  // painted back
}

TEST(EditLine, PollWithoutAKeyReturnsAtOnce) {
  Field f("abc", 10);
  f.params.mode = kv::EditMode::kPoll;
  const kv::EditLineResult result = f.run();
  EXPECT_FALSE(result.key_used);
  EXPECT_EQ(result.key, 0);
  EXPECT_EQ(result.length, 3);
  EXPECT_EQ(f.text(), "abc");
  EXPECT_EQ(f.cells(4), "abc ");  // it only shows the text
  EXPECT_EQ(f.rig.machine.beeps(), 0);
  EXPECT_EQ(f.rig.clock.waits(), 0);

  // A lead byte without its second byte stays pending for the next call.
  f.feed.bytes({0x82});
  f.params.keep_position = true;
  EXPECT_TRUE(f.run().key_used);
  EXPECT_EQ(f.text(), "abc");
  f.feed.bytes({0xA0});
  const kv::EditLineResult second = f.run();
  EXPECT_TRUE(second.key_used);
  EXPECT_EQ(f.text(), s("abc", kHiragana));
  EXPECT_EQ(f.cells(6), s("abc", kHiragana, " "));
}

TEST(EditLine, OneKeyModesAndKeepPosition) {
  // The way the editors drive the field: a key at a time, each call
  // starting from the position the previous one left.
  Field f("abcd", 20);
  f.feed.press({kKeyLeft, kKeyLeft});
  f.params.mode = kv::EditMode::kOneKey;
  EXPECT_EQ(f.run().key, 0x02);
  EXPECT_EQ(f.feed.left(), 1u);
  f.params.keep_position = true;
  f.run();
  EXPECT_EQ(f.rig.system.input_field.saved_position, 2);
  EXPECT_EQ(f.rig.system.input_field.saved_column, kColumn + 2);

  f.params.mode = kv::EditMode::kGivenKey;
  f.params.key = 'X';
  const kv::EditLineResult result = f.run();
  EXPECT_EQ(result.key, 'X');
  EXPECT_EQ(f.text(), "abXcd");
  EXPECT_EQ(f.cells(6), "abXcd ");
  EXPECT_EQ(f.cursor_offset(), 3);

  // Without keep-position the field starts at the end of its text.
  f.params.keep_position = false;
  f.params.key = 'Y';
  f.run();
  EXPECT_EQ(f.text(), "abXcdY");

  // Mode 4 handles the given key, then goes on until an end key.
  f.params.mode = kv::EditMode::kGivenKeyThenRun;
  f.params.key = '1';
  f.feed.type("2\r");
  EXPECT_EQ(f.run().key, 0x0D);
  EXPECT_EQ(f.text(), "abXcdY12");
  EXPECT_FALSE(f.feed.ran_dry());
}

TEST(EditLine, EndKeysAndALoneEsc) {
  struct Case {
    const char* name;
    std::vector<pc::KeyEvent> keys;
    uint8_t key;
    std::string text;
    int beeps;
  };
  const Case cases[] = {
      {"Up ends", typed("x") + Keys{kKeyUp}, 0x0B, "abx", 0},
      {"Down ends", {kKeyDown}, 0x0A, "ab", 0},
      {"ESC ends when it is an end key", {kKeyEsc}, 0x1B, "ab", 0},
      {"Del still deletes", {kKeyLeft, kKeyDel, kKeyEnter}, 0x0D, "a", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Field f("ab", 20);
    f.params.end_keys = {0x1B, 0x0B, 0x0A, 0x0D};
    f.feed.press(k.keys);
    const kv::EditLineResult result = f.run();
    EXPECT_EQ(result.key, k.key);
    EXPECT_EQ(f.text(), k.text);
    EXPECT_EQ(f.rig.machine.beeps(), k.beeps);
  }

  // With nothing after it, an ESC that ends nothing counts as ESC: a beep.
  Field f("ab", 20);
  f.params.mode = kv::EditMode::kOneKey;
  f.feed.press({kKeyEsc});
  const kv::EditLineResult result = f.run();
  EXPECT_EQ(result.key, 0x1B);
  EXPECT_EQ(f.text(), "ab");
  EXPECT_EQ(f.rig.machine.beeps(), 1);
}

TEST(EditLine, EndsAsWithEscWhenNoKeyCanCome) {
  for (bool after_lead : {false, true}) {
    SCOPED_TRACE(after_lead ? "waiting for a second byte" : "waiting for a key");
    Field f("ab", 10);  // Enter is the only end key
    if (after_lead) f.feed.bytes({0x82});
    f.rig.machine.terminate(0);
    const kv::EditLineResult result = f.run();
    EXPECT_EQ(result.key, 0x1B);
    EXPECT_EQ(f.text(), "ab");
    EXPECT_FALSE(f.feed.ran_dry());
  }
}

TEST(EditLine, SilentFieldLeavesTheScreenAlone) {
  Field f("ab", 20);
  f.params.display = false;
  f.params.highlight = true;
  f.feed.press({kKeyLeft, kKeyBackspace});
  f.feed.type("xyz\r");
  f.run();
  EXPECT_EQ(f.text(), "xyzb");
  EXPECT_EQ(f.cells(6), "      ");
  EXPECT_EQ(f.cursor_offset(), 0);
}

}  // namespace
