// The display engine's character paths: text, wrap, double-byte pairs, JIS,
// control characters and tab, read back from the virtual PC's cells.
#include "screen/display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rig.h"

namespace {

using kv::TextWindow;

// Checks the character engine by feeding it bytes and reading back what landed on the virtual
// video. Table-driven tests hand their rows to run, which builds a new Screen per row, sets cells,
// window, wrap mode and cursor in that order, feeds the input and compares. The other tests work
// directly on DisplayTest, which is itself a Screen, so within one test later steps start from the
// state the earlier ones left. A window lists top row, bottom row, left column and right column,
// both ends included, so this one leaves row 24 outside.
constexpr TextWindow kDefault{0, 23, 0, 79};

// Positions are screen coordinates, not offsets into the text window. The type also describes
// cells set up beforehand, and there an attr of -1 makes run store 0x07.
struct CellWant {
  int row, column;
  uint8_t ch;
  int attr = -1;  // -1: not checked
};

// One table row: a starting state, the bytes, and what must be seen after.
struct EngineCase {
  const char* name;
  TextWindow window;
  int row, column;  // start
  bool wrap_off;
  // A std::string because the input may hold a NUL. Such a row must pass an explicit length, or
  // the literal would end at the NUL and the rest would go untested.
  std::string input;
  int want_row, want_column;
  int want_pending_wrap;  // -1: not checked
  std::vector<CellWant> cells;
  std::vector<CellWant> before = {};  // cells set first
};

// A whole system with the engine in its normal window.
class Screen {
 public:
  Screen() { d.text_window = kDefault; }
  void feed(std::string_view bytes) {
    // The cast keeps bytes from 80h up positive where char is signed: 88h arrives as 136, not as
    // -120.
    for (char c : bytes) d.put_char(static_cast<uint8_t>(c));
  }
  pc::Cell cell(int r, int c) const { return rig.machine.video.cell(r, c); }
  void put(int r, int c, pc::Cell cell) { rig.machine.video.put_cell(r, c, cell); }
  // Compares both records of the cursor, the engine's own and the video hardware's, so a routine
  // that moves one and forgets the other fails here.
  void cursor_is(int row, int column) {
    uint8_t r = 0, c = 0;
    d.get_cursor(r, c);
    EXPECT_EQ(r, row);
    EXPECT_EQ(c, column);
    EXPECT_EQ(rig.machine.video.cursor_row(), row) << "hardware cursor row";
    EXPECT_EQ(rig.machine.video.cursor_column(), column) << "hardware cursor column";
  }

  testing_support::Rig rig;
  // Bound to the display inside rig, so rig must be declared first. A copied Screen would still
  // drive the display of the one it was copied from.
  kv::Display& d = rig.system.display;
};

// Works on its own Screen, so no wrap, JIS or graphic state leaks from one table row into the
// next. The checks are EXPECTs, so one failing cell does not hide the others.
void run(const EngineCase& k) {
  SCOPED_TRACE(k.name);
  Screen s;
  for (const CellWant& w : k.before)
    s.put(w.row, w.column, {w.ch, static_cast<uint8_t>(w.attr < 0 ? 0x07 : w.attr)});
  s.d.text_window = k.window;
  s.d.wrap_off = k.wrap_off;
  // The start may lie outside the window, because set_cursor limits it to the screen alone. The
  // line feed case that starts on row 12 under a window ending on row 10 depends on this.
  s.d.set_cursor(static_cast<uint8_t>(k.row), static_cast<uint8_t>(k.column));
  s.feed(k.input);
  s.cursor_is(k.want_row, k.want_column);
  if (k.want_pending_wrap >= 0) {
    EXPECT_EQ(s.d.pending_wrap(), k.want_pending_wrap == 1);
  }
  for (const CellWant& w : k.cells) {
    EXPECT_EQ(s.cell(w.row, w.column).ch, w.ch) << "cell " << w.row << "," << w.column;
    if (w.attr >= 0) {
      EXPECT_EQ(s.cell(w.row, w.column).attr, w.attr) << "cell " << w.row << "," << w.column;
    }
  }
}

// GoogleTest builds a new object for each test, so each begins with a fresh rig. Tests that only
// call run leave this inherited Screen idle.
class DisplayTest : public ::testing::Test, public Screen {};

// A letter on the right edge does not move the cursor on; it sets pending wrap, and the next
// letter does the moving. With "abcd" from column 77, c fills column 79 and the cursor stays
// there, then d goes to row 1, column 0, leaving the cursor at column 1. A CR LF in between moves
// the cursor but keeps the flag, so the letter after it must clear the flag without skipping
// another row.
TEST_F(DisplayTest, TextWrapAndDoubleByteCharacters) {
  // The edges differ from the screen's, so a wrap to column 0 instead of column 10 would show.
  const TextWindow narrow{5, 10, 10, 20};
  // A pair is never split: with one column left, both halves go to the next row, even in wrap-off
  // mode. JIS pairs are stored as Shift-JIS. For 30h 21h the first byte gives (30h - 21h) / 2 +
  // 81h = 88h, and as 30h is even the second gives 21h + 7Eh = 9Fh. The longer row covers the
  // special steps: 5Fh jumps over the katakana range to E0h, and 3Bh 60h must skip 7Fh and yield
  // 80h.
  const std::vector<EngineCase> cases = {
      {"text in the current attribute",
       kDefault,
       2,
       3,
       false,
       "Hi",
       2,
       5,
       0,
       {{2, 3, 'H', 0x0F}, {2, 4, 'i', 0x0F}}},
      {"third letter on the edge sets pending wrap",
       kDefault,
       0,
       77,
       false,
       "abc",
       0,
       79,
       1,
       {{0, 77, 'a'}, {0, 78, 'b'}, {0, 79, 'c'}, {1, 0, ' '}}},
      {"a fourth letter starts the next row",
       kDefault,
       0,
       77,
       false,
       "abcd",
       1,
       1,
       0,
       {{0, 79, 'c'}, {1, 0, 'd'}}},
      {"CR LF after the edge keeps pending wrap", kDefault, 0, 77, false, "abc\r\n", 1, 0, 1, {}},
      {"and the next letter clears it without moving",
       kDefault,
       0,
       77,
       false,
       "abc\r\nx",
       1,
       1,
       0,
       {{1, 0, 'x'}, {2, 0, ' '}}},
      {"wrap on the bottom row scrolls the window",
       kDefault,
       23,
       79,
       false,
       "yz",
       23,
       1,
       0,
       {{22, 79, 'y'}, {23, 0, 'z'}, {24, 0, ' '}}},
      {"wrap inside a narrow window",
       narrow,
       5,
       19,
       false,
       "abc",
       6,
       11,
       0,
       {{5, 19, 'a'}, {5, 20, 'b'}, {6, 10, 'c'}, {5, 21, ' '}}},
      {"wrap-off: a long line keeps the edge column",
       kDefault,
       0,
       78,
       true,
       "abcd",
       0,
       79,
       1,
       {{0, 78, 'a'}, {0, 79, 'd'}, {1, 0, ' '}}},
      {"pair in the middle",
       kDefault,
       0,
       0,
       false,
       "\x88\x9f",
       0,
       2,
       0,
       {{0, 0, 0x88}, {0, 1, 0x9F}}},
      {"pair arriving on the edge column goes to the next row",
       kDefault,
       0,
       79,
       false,
       "\x88\x9f",
       1,
       2,
       0,
       {{0, 79, ' '}, {1, 0, 0x88}, {1, 1, 0x9F}}},
      {"pair filling the last two columns",
       kDefault,
       0,
       78,
       false,
       "\xe0\x40",
       0,
       79,
       1,
       {{0, 78, 0xE0}, {0, 79, 0x40}}},
      {"pair on the edge in wrap-off mode still moves",
       kDefault,
       0,
       79,
       true,
       "\x88\x9f",
       1,
       2,
       -1,
       {{0, 79, ' '}, {1, 0, 0x88}, {1, 1, 0x9F}}},
      {"a lead byte takes CR as its second byte",
       kDefault,
       0,
       0,
       false,
       "\x88\r",
       0,
       2,
       0,
       {{0, 0, 0x88}, {0, 1, 0x0D}}},
      {"a lead byte takes ESC as its second byte",
       kDefault,
       0,
       0,
       false,
       "\x88\x1b[2J",
       0,
       5,
       0,
       {{0, 1, 0x1B}, {0, 2, '['}, {0, 4, 'J'}}},
      {"half-width katakana and 80h are single cells",
       kDefault,
       0,
       0,
       false,
       "\xb1\x80\xdf",
       0,
       3,
       0,
       {{0, 0, 0xB1}, {0, 1, 0x80}, {0, 2, 0xDF}}},
      {"other control bytes and 7Fh are glyphs",
       kDefault,
       0,
       0,
       false,
       std::string("\x01\x00\x1f\x7f", 4),
       0,
       4,
       0,
       {{0, 0, 0x01}, {0, 1, 0x00}, {0, 2, 0x1F}, {0, 3, 0x7F}}},
      {"graphic mode shows lead bytes as single cells",
       kDefault,
       0,
       0,
       false,
       "\x1b)3\x88\x9f\x1b)0\x88\x9f",
       0,
       4,
       0,
       {{0, 0, 0x88}, {0, 1, 0x9F}, {0, 2, 0x88}, {0, 3, 0x9F}}},
      {"JIS pair converted to Shift-JIS",
       kDefault,
       0,
       0,
       false,
       "\x1b$B\x30\x21\x1b(B",
       0,
       2,
       0,
       {{0, 0, 0x88}, {0, 1, 0x9F}}},
      {"JIS pairs from both halves of the table",
       kDefault,
       0,
       0,
       false,
       "\x1bK\x24\x22\x5e\x21\x5f\x21\x3b\x60\x1bH",
       0,
       8,
       0,
       {{0, 0, 0x82},
        {0, 1, 0xA0},
        {0, 2, 0x9F},
        {0, 3, 0x9F},
        {0, 4, 0xE0},
        {0, 5, 0x40},
        {0, 6, 0x8E},
        {0, 7, 0x80}}},
      {"JIS mode ended by a space",
       kDefault,
       0,
       0,
       false,
       "\x1b$B\x30\x21 AB",
       0,
       5,
       0,
       {{0, 0, 0x88}, {0, 1, 0x9F}, {0, 2, ' '}, {0, 3, 'A'}, {0, 4, 'B'}}},
      {"JIS mode survives CR and LF",
       kDefault,
       0,
       4,
       false,
       "\x1b$@\r\n\x30\x21",
       1,
       2,
       0,
       {{1, 0, 0x88}, {1, 1, 0x9F}}},
      {"JIS mode ended by a byte above 7Eh, shown single",
       kDefault,
       0,
       0,
       false,
       "\x1b$B\x88x",
       0,
       2,
       0,
       {{0, 0, 0x88}, {0, 1, 'x'}}},
  };
  for (const EngineCase& k : cases) run(k);
}

// The mode is 1 after ESC $ B or ESC $ @ and 2 after ESC K. ESC H, a space and the other ESC $ and
// ESC ( forms tried here bring it back to 0, while CR and LF leave it alone.
TEST_F(DisplayTest, JisStateAfterSequences) {
  struct Case {
    const char* input;
    uint8_t jis;
  };
  const Case cases[] = {
      {"\x1b$B", 1},      {"\x1b$@", 1},      {"\x1bK", 2},           {"\x1bK\x1bH", 0},
      {"\x1bK\x1b$A", 0}, {"\x1bK\x1b(J", 0}, {"\x1b$B\x30\x21 ", 0}, {"\x1b$B\r\n", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.input);
    // The rows share one engine, so the mode is put back to 0 first; otherwise a row expecting 0
    // could fail, or one expecting 1 pass, on what the row before it left.
    feed("\x1bH");
    feed(k.input);
    EXPECT_EQ(d.jis_mode(), k.jis);
    // The last byte must have completed its sequence, or the next row's bytes would be swallowed
    // as its continuation.
    EXPECT_FALSE(d.sequence_open());
  }
}

// Movement is bounded by the window: BS at its left edge goes to the right edge of the row above,
// and on the top-left cell it stays. In the last row, b sets pending wrap on column 79, BS goes to
// 78, VT has no row above, FF returns to 79 and 1Eh goes home, with the flag still set at the end.
TEST_F(DisplayTest, ControlCharactersMoveWithoutWriting) {
  const TextWindow narrow{5, 10, 10, 20};
  const std::vector<EngineCase> cases = {
      {"CR to the left column", narrow, 7, 15, false, "\r", 7, 10, -1, {}},
      {"LF keeps the column", kDefault, 3, 9, false, "\n", 4, 9, -1, {}},
      {"LF below the window lands on its bottom row", narrow, 12, 12, false, "\n", 10, 12, -1, {}},
      {"FF moves right, nothing written", kDefault, 3, 9, false, "\x0c", 3, 10, -1, {{3, 9, ' '}}},
      {"FF at the edge to the next row", narrow, 6, 20, false, "\x0c", 7, 10, -1, {}},
      {"FF at the edge in wrap-off mode stays", narrow, 6, 20, true, "\x0c", 6, 20, -1, {}},
      {"BS at the top-left cell does nothing", narrow, 5, 10, false, "\b", 5, 10, -1, {}},
      {"BS at the left edge to the row above", narrow, 6, 10, false, "\b", 5, 20, -1, {}},
      {"BS on the screen's corner", kDefault, 0, 0, false, "\b", 0, 0, -1, {}},
      {"BS erases nothing", kDefault, 0, 0, false, "ab\b", 0, 1, -1, {{0, 1, 'b'}}},
      {"VT up one row", narrow, 7, 12, false, "\x0b", 6, 12, -1, {}},
      {"VT on the top row does nothing", narrow, 5, 12, false, "\x0b", 5, 12, -1, {}},
      {"1Eh to the window's top-left cell", narrow, 8, 15, false, "\x1e", 5, 10, -1, {}},
      {"control characters keep pending wrap",
       kDefault,
       0,
       78,
       false,
       "ab\b\x0b\x0c\x1e",
       0,
       0,
       1,
       {}},
  };
  for (const EngineCase& k : cases) run(k);
}

// Row 6 moves up over row 5, so q replaces p, while r in column 25 keeps its row. The row that
// opens at the bottom is filled with blanks in 0x07, not in the current attribute.
TEST_F(DisplayTest, LineFeedOnTheBottomRowScrollsOnlyTheWindow) {
  d.text_window = {5, 10, 10, 20};
  rig.machine.video.put_cell(6, 15, {'q', 0x1E});
  rig.machine.video.put_cell(6, 25, {'r', 0x1E});
  rig.machine.video.put_cell(5, 15, {'p', 0x1E});
  d.set_cursor(10, 15);
  feed("\n");
  cursor_is(10, 15);
  EXPECT_EQ(cell(5, 15), (pc::Cell{'q', 0x1E}));
  EXPECT_EQ(cell(6, 25), (pc::Cell{'r', 0x1E}));  // outside the window
  EXPECT_EQ(cell(10, 15), (pc::Cell{' ', 0x07}));
}

// Stops lie at multiples of 8 counted from the screen's column 0, not from the window's left edge.
// The cells passed over get 00h but keep their attribute, and the cell landed on is untouched. A
// stop past the right edge becomes the edge with pending wrap: in columns 2 to 6, "ab" fills 5 and
// 6, then the tab wraps to column 2, aims for 8 and ends on 6.
TEST(DisplayTab, StopsAndErasing) {
  // Ten known cells on either side of the row break, with different attributes, so that both what
  // a tab erases and what it leaves can be told apart.
  std::vector<CellWant> row0;
  for (int c = 70; c < 80; ++c) row0.push_back({0, c, 'q', 0x1E});
  for (int c = 0; c < 10; ++c) row0.push_back({1, c, 'r', 0x2A});
  const std::vector<EngineCase> cases = {
      {"from column 0 to 8", kDefault, 2, 0, false, "\t", 2, 8, 0, {}},
      {"from column 8 to 16", kDefault, 2, 8, false, "\t", 2, 16, 0, {}},
      {"from column 13 to 16, erasing",
       kDefault,
       0,
       13,
       false,
       "\tx",
       0,
       17,
       0,
       {{0, 12, ' ', 0x07}, {0, 13, 0x00, 0x07}, {0, 15, 0x00, 0x07}, {0, 16, 'x'}}},
      {"at column 77 erases 77 and 78 and sets pending wrap",
       kDefault,
       0,
       77,
       false,
       "\t",
       0,
       79,
       1,
       {{0, 76, 'q'}, {0, 77, 0x00, 0x1E}, {0, 78, 0x00, 0x1E}, {0, 79, 'q', 0x1E}},
       row0},
      {"a following tab goes to column 8 of the next row",
       kDefault,
       0,
       77,
       false,
       "\t\t",
       1,
       8,
       0,
       {{1, 0, 0x00, 0x2A}, {1, 7, 0x00, 0x2A}, {1, 8, 'r', 0x2A}, {0, 79, 'q'}},
       row0},
      {"on the edge with pending wrap in wrap-off mode: nothing erased",
       kDefault,
       0,
       77,
       true,
       "\t\t",
       0,
       79,
       1,
       {{0, 79, 'q'}, {1, 0, 'r'}},
       row0},
      {"stop beyond a narrow window's edge",
       TextWindow{0, 23, 2, 12},
       3,
       9,
       false,
       "\t",
       3,
       12,
       1,
       {}},
      {"wrapped tab in a window narrower than a stop",
       TextWindow{0, 23, 2, 6},
       3,
       5,
       false,
       "ab\t",
       4,
       6,
       1,
       {}},
  };
  for (const EngineCase& k : cases) run(k);
}

TEST_F(DisplayTest, BellBeepsUnlessSwitchedOff) {
  // Counted from here, so beeps made while the rig was being set up would not matter.
  const int before = rig.machine.beeps();
  feed("\x07");
  EXPECT_EQ(rig.machine.beeps(), before + 1);
  rig.system.services.beep_off = true;
  feed("\x07");
  EXPECT_EQ(rig.machine.beeps(), before + 1);
  cursor_is(0, 0);
  EXPECT_EQ(cell(0, 0).ch, ' ');
}

// A cleared cell holds 00h in 0x0F, unlike the space in 0x07 that scrolling leaves, so the two
// kinds of blank must not be exchanged. The cursor goes to the window's corner, row 2, column 3.
TEST_F(DisplayTest, ClearWindowBlanksOnlyTheWindowAndHomes) {
  for (int r = 0; r < pc::kRows; ++r)
    for (int c = 0; c < pc::kColumns; ++c) rig.machine.video.put_cell(r, c, {'x', 0x1E});
  d.text_window = {2, 4, 3, 6};
  d.set_cursor(3, 5);
  feed("\x1a");
  cursor_is(2, 3);
  for (int r = 0; r < pc::kRows; ++r)
    for (int c = 0; c < pc::kColumns; ++c) {
      const bool inside = r >= 2 && r <= 4 && c >= 3 && c <= 6;
      EXPECT_EQ(cell(r, c), inside ? (pc::Cell{0x00, 0x0F}) : (pc::Cell{'x', 0x1E}))
          << r << "," << c;
    }
}

TEST_F(DisplayTest, ColoursAndSetColour) {
  struct Case {
    uint8_t flags, number, screen;
  };
  const Case cases[] = {
      {1, 70, 0x0F}, {1, 52, 0x30}, {1, 50, 0x0B}, {1, 60, 0x0E}, {1, 62, 0x60},
      {1, 12, 0x10}, {1, 42, 0x20}, {0, 0, 0x08},  {3, 77, 0x70}, {1, 32, 0x50},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.flags) << "/" << int(k.number));
    d.set_colour(k.flags, k.number);
    // set_colour records its result twice. The second field keeps the last colour set this way,
    // even when an escape sequence later changes the current attribute.
    EXPECT_EQ(d.current_attribute, k.screen);
    EXPECT_EQ(d.last_colour_attribute, k.screen);
  }
  // The table of reverse colours, with and without the high bit.
  const uint8_t reverse[8] = {0x00, 0x10, 0x40, 0x50, 0x20, 0x30, 0x60, 0x70};
  const uint8_t normal[8] = {0x08, 0x09, 0x0C, 0x0D, 0x0A, 0x0B, 0x0E, 0x0F};
  for (uint8_t v = 0; v < 8; ++v) {
    // Bits 5 to 7 pick the colour and bit 2 picks the reverse table; the remaining bits are set to
    // show that they have no effect. For v = 1 the code is 3Fh, which gives 0x10, and without bit
    // 2 it is 3Bh, which gives 0x09.
    const uint8_t code = static_cast<uint8_t>(v << 5 | 0x1F);  // every other bit set
    EXPECT_EQ(d.attribute_to_screen(code & ~0x04), normal[v]);
    EXPECT_EQ(d.attribute_to_screen(code), reverse[v]);
    d.reverse_high_bit = true;
    EXPECT_EQ(d.attribute_to_screen(code), reverse[v] | 0x80);
    EXPECT_EQ(d.attribute_to_screen(code & ~0x04), normal[v]);
    // Switched back because the next pass starts by checking the reverse colours without the high
    // bit.
    d.reverse_high_bit = false;
  }
}

TEST_F(DisplayTest, PrintRoutines) {
  d.set_cursor(0, 0);
  // The length of 9 takes in the NUL and the "ef" after it, so the blank after "cd" shows that
  // print_string stops at the NUL.
  d.print_string(std::string_view("ab\r\ncd\0ef", 9));
  EXPECT_EQ(rig.row(0).substr(0, 3), "ab ");
  EXPECT_EQ(rig.row(1).substr(0, 3), "cd ");
  cursor_is(1, 2);

  // Limit 80 or less: raw glyphs, no interpretation and no wrap.
  const uint8_t text[] = {'x', '\r', 'y', 0x1B, '[', '2', 'C', 'z', 0};
  d.set_cursor(3, 70);
  // The result is 0 when the terminator was met and 1 when the limit ran out first. The eight
  // bytes before the terminator fill columns 70 to 77, control bytes included.
  EXPECT_EQ(d.print_until(text, 0, 80), 0);
  EXPECT_EQ(rig.row(3).substr(70), std::string("x\ry\x1b[2Cz  "));
  cursor_is(3, 78);
  d.set_cursor(4, 77);
  d.print_until(text, 0, 80);
  EXPECT_EQ(rig.row(4).substr(77), "x\rz");  // cut at the screen's edge, the last byte kept
  cursor_is(4, 79);
  // Above 80: through put_char.
  d.set_cursor(5, 5);
  // Now the bytes are obeyed: x lands in column 5, CR returns to 0, y is written there, the
  // sequence moves two columns right, and z goes into column 3.
  EXPECT_EQ(d.print_until(text, 0, 81), 0);
  EXPECT_EQ(rig.row(5).substr(0, 7), "y  z x ");
  cursor_is(5, 4);
  // The limit reached before the terminator.
  d.set_cursor(6, 0);
  EXPECT_EQ(d.print_until(text, 'y', 1), 1);
  EXPECT_EQ(cell(6, 0).ch, 'x');
  EXPECT_EQ(cell(6, 1).ch, ' ');
  // The terminator is the very first byte, so this ends at once with 0.
  EXPECT_EQ(d.print_until(text, 'x', 5), 0);

  const uint8_t counted[] = {'p', 0, 'q'};
  d.set_cursor(7, 0);
  // The length comes from the array, so the zero in the middle is shown as a cell and does not end
  // the output.
  d.print_count(counted);
  EXPECT_EQ(cell(7, 1).ch, 0x00);
  EXPECT_EQ(cell(7, 2).ch, 'q');
}

// The last argument chooses the half written: 0 the characters, 1 the attributes. Rows and columns
// are inclusive ranges. The cursor must keep its place and its visibility, shown or hidden, across
// a fill.
TEST_F(DisplayTest, FillRectKeepsTheOtherHalfOfEachCell) {
  rig.machine.video.put_cell(2, 2, {'a', 0x1E});
  rig.machine.video.put_cell(3, 4, {'b', 0x2A});
  d.set_cursor(10, 10);
  d.fill_rect(2, 3, 2, 4, '*', 0);
  EXPECT_EQ(cell(2, 2), (pc::Cell{'*', 0x1E}));
  EXPECT_EQ(cell(3, 4), (pc::Cell{'*', 0x2A}));
  EXPECT_EQ(cell(3, 5), (pc::Cell{' ', 0x07}));
  d.fill_rect(3, 3, 4, 4, 0x70, 1);
  EXPECT_EQ(cell(3, 4), (pc::Cell{'*', 0x70}));
  EXPECT_EQ(cell(2, 4).attr, 0x07);
  cursor_is(10, 10);
  EXPECT_TRUE(rig.machine.video.cursor_visible());
  d.cursor_hide();
  d.fill_rect(0, 0, 0, 0, 'z', 0);
  EXPECT_FALSE(rig.machine.video.cursor_visible());
  EXPECT_TRUE(d.cursor_hidden);
}

// Scrolling up leaves the cursor on the window's bottom row and scrolling down on its top row, so
// callers that need the old position must restore it. The letter goes from row 3 to 2, then down
// twice to 4.
TEST_F(DisplayTest, ScrollPrimitivesMoveTheCursor) {
  d.text_window = {2, 5, 0, 79};
  rig.machine.video.put_cell(3, 0, {'m', 0x0F});
  d.scroll_window_up();
  EXPECT_EQ(cell(2, 0).ch, 'm');
  EXPECT_EQ(cell(5, 0), (pc::Cell{' ', 0x07}));
  cursor_is(5, 0);
  d.scroll_window_down();
  d.scroll_window_down();
  EXPECT_EQ(cell(4, 0).ch, 'm');
  EXPECT_EQ(cell(2, 0), (pc::Cell{' ', 0x07}));
  cursor_is(2, 0);
}

TEST_F(DisplayTest, CellKindAndEraseBack) {
  d.set_cursor(0, 0);
  // The b is written as \x62 because a plain b is a hex digit and would be read as part of the
  // escape before it.
  feed("a\x88\x9f\x62");  // a, a pair, b
  struct Case {
    uint8_t column, kind;
  };
  // Kind 0 is a single cell, 2 the first half of a pair and 1 the second half.
  for (const Case& k : {Case{0, 0}, Case{1, 2}, Case{2, 1}, Case{3, 0}}) {
    EXPECT_EQ(d.cell_kind(0, k.column), k.kind) << int(k.column);
  }
  cursor_is(0, 4);  // cell_kind leaves the cursor where it was

  // The result tells what was removed, 0 for a single character and 1 for a pair, and the cursor
  // ends on the first cell blanked.
  EXPECT_EQ(d.erase_back(), 0);  // the b
  cursor_is(0, 3);
  EXPECT_EQ(d.erase_back(), 1);  // both halves of the pair
  cursor_is(0, 1);
  EXPECT_EQ(rig.row(0).substr(0, 4), "a   ");

  // A pair whose second half stands on the edge column.
  d.set_cursor(2, 78);
  feed("\x88\x9f");
  d.set_cursor(3, 0);
  // From column 0 the step back goes to the edge of the row above. The cell found there is a
  // second half, so column 78 has to be erased along with 79.
  EXPECT_EQ(d.erase_back(), 1);
  cursor_is(2, 78);
  EXPECT_EQ(cell(2, 78).ch, ' ');
  EXPECT_EQ(cell(2, 79).ch, ' ');
  // And a single character there.
  d.set_cursor(4, 79);
  feed("z");
  d.set_cursor(5, 0);
  EXPECT_EQ(d.erase_back(), 0);
  cursor_is(4, 79);
  EXPECT_EQ(cell(4, 79).ch, ' ');
  feed("w");  // no stale wrap: written where the cursor stands
  EXPECT_EQ(cell(4, 79).ch, 'w');
}

// The limit is the screen, not the window, so row 24 is reachable although the window ends at 23.
// A pair printed from that corner has no room, and only its staying on the screen is checked.
TEST_F(DisplayTest, SetCursorStaysOnTheScreen) {
  d.set_cursor(30, 200);
  cursor_is(24, 79);
  feed("\x88");
  feed("\x9f");
  uint8_t r = 0, c = 0;
  d.get_cursor(r, c);
  EXPECT_LE(r, 24);
  EXPECT_LE(c, 79);
}

}  // namespace
