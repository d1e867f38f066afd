// The display engine's escape sequences: cursor addressing and movement,
// parameter rules, erasing, line insert and delete, colours, save/restore.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "screen/display.h"
#include "support/rig.h"

namespace {

using kv::TextWindow;

// Drives the escape sequence parser with raw bytes and checks the cursor, cells and attributes
// that result. The table tests build a new Engine per row, prepare the screen by writing straight
// to the video, and then feed the sequence through put_char, where the parser keeps its state from
// byte to byte. Many rows are sequences that must do nothing; they matter as much as the others,
// since the parser has to end them and show the following text normally. Expected positions are
// 0-based screen coordinates, while the numbers inside the sequences count from 1.
constexpr TextWindow kDefault{0, 23, 0, 79};
// Touches no edge of the screen, so stopping at the window and stopping at the screen give
// different results.
constexpr TextWindow kNarrow{5, 10, 10, 20};

class Engine {
 public:
  Engine() { d.text_window = kDefault; }
  void feed(std::string_view bytes) {
    for (char c : bytes) d.put_char(static_cast<uint8_t>(c));
  }
  pc::Cell cell(int r, int c) const { return rig.machine.video.cell(r, c); }
  // Writes past the engine and covers the whole screen, including cells outside the window, so
  // that stray changes there show up.
  void fill_screen(pc::Cell c) {
    for (int r = 0; r < pc::kRows; ++r)
      for (int col = 0; col < pc::kColumns; ++col) rig.machine.video.put_cell(r, col, c);
  }
  std::pair<int, int> cursor() const {
    uint8_t r = 0, c = 0;
    // Allowed in a const method because d is a reference, and constness does not reach through it.
    d.get_cursor(r, c);
    return {r, c};
  }

  testing_support::Rig rig;
  // Initialised from rig, which therefore has to stay declared above it.
  kv::Display& d = rig.system.display;
};

std::pair<int, int> at(int r, int c) {
  return {r, c};
}

// Addresses refer to the screen and are then clamped into the window, so 1;1 in the narrow window
// gives row 5, column 10. A missing or zero number counts as 1. A number of three digits, a stray
// byte or more than eleven bytes before the final letter cancels the whole sequence. After ESC =
// the next two bytes are taken as they come, less 20h: 25h gives row 5, and even an ESC is just a
// coordinate.
TEST(Escape, CursorAddressingAndMovement) {
  struct Case {
    const char* name;
    TextWindow window;
    int row, column;
    // ESC D and ESC E are spelled \x44 and \x45 because D and E are hex digits and would lengthen
    // the \x1b before them.
    std::string input;
    std::pair<int, int> want;
  };
  const Case cases[] = {
      {"H counts from 1", kDefault, 9, 9, "\x1b[5;10H", at(4, 9)},
      {"f is the same as H", kDefault, 9, 9, "\x1b[5;10f", at(4, 9)},
      {"no parameters home", kDefault, 9, 9, "\x1b[H", at(0, 0)},
      {"zero counts as one", kDefault, 9, 9, "\x1b[0;0H", at(0, 0)},
      {"blanks are skipped", kDefault, 9, 9, "\x1b[ 5 ; 1 0 H", at(4, 9)},
      {"row 25 is clamped into the window", kDefault, 9, 9, "\x1b[25;1H", at(23, 0)},
      {"screen coordinates clamped into a window", kNarrow, 7, 15, "\x1b[1;1H", at(5, 10)},
      {"and from below it", kNarrow, 7, 15, "\x1b[99;99H", at(10, 20)},
      {"A with no number moves one", kDefault, 10, 10, "\x1b[A", at(9, 10)},
      {"A with 0 moves one", kDefault, 10, 10, "\x1b[0A", at(9, 10)},
      {"A by two", kDefault, 10, 10, "\x1b[2A", at(8, 10)},
      {"A stops at the top", kNarrow, 7, 15, "\x1b[9A", at(5, 15)},
      {"B stops at the bottom", kDefault, 20, 10, "\x1b[5B", at(23, 10)},
      {"C stops at the right edge", kNarrow, 7, 15, "\x1b[9C", at(7, 20)},
      {"D stops at the left edge", kNarrow, 7, 15, "\x1b[9D", at(7, 10)},
      {"three digits: ignored", kDefault, 10, 10, "\x1b[100A", at(10, 10)},
      {"three digits in the second number: ignored", kDefault, 10, 10, "\x1b[1;100H", at(10, 10)},
      {"a stray byte before the final: ignored", kDefault, 10, 10, "\x1b[1?A", at(10, 10)},
      {"eleven bytes before the final are read", kDefault, 10, 10, "\x1b[3;1;1;1;1;1A", at(7, 10)},
      {"twelve bytes before the final: ignored", kDefault, 10, 10, "\x1b[3;1;1;1;1;11A",
       at(10, 10)},
      {"direct address, bytes plus 20h", kDefault, 0, 0, "\x1b=\x25\x2a", at(5, 10)},
      {"direct address clamped into the window", kNarrow, 7, 15, "\x1b=\x7e\x21", at(10, 10)},
      {"direct address bytes below 20h count as 20h", kDefault, 9, 9, "\x1b=\x05\x1b", at(0, 0)},
      {"ESC D is a line feed", kDefault, 3, 7, "\x1b\x44", at(4, 7)},
      {"ESC E goes to the next row's left column", kNarrow, 7, 15, "\x1b\x45", at(8, 10)},
      {"ESC M goes up one row", kNarrow, 7, 15, "\x1bM", at(6, 15)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Engine e;
    e.d.text_window = k.window;
    e.d.set_cursor(static_cast<uint8_t>(k.row), static_cast<uint8_t>(k.column));
    e.feed(k.input);
    EXPECT_EQ(e.cursor(), k.want);
    // Ignored sequences must be closed too, or the next text would vanish into them.
    EXPECT_FALSE(e.d.sequence_open());
    EXPECT_EQ(e.rig.machine.video.cursor_row(), k.want.first);
    EXPECT_EQ(e.rig.machine.video.cursor_column(), k.want.second);
  }
}

// The byte that breaks a sequence is neither obeyed nor shown. After "ab" the CR does not return
// to column 0, so X lands in column 2. A second ESC does not open a new sequence, so its "[2C"
// appears as text. A letter such as Z is collected instead, and the sequence runs on to the C,
// which then moves nothing because of the stray bytes.
TEST(Escape, BrokenSequencesDropTheBreakingByte) {
  struct Case {
    const char* name;
    std::string input;
    std::string row0;  // the first columns of row 0 afterwards
    std::pair<int, int> cursor;
  };
  const Case cases[] = {
      {"CR ends a sequence and is dropped", "ab\x1b[5\rX", "abX ", at(0, 3)},
      {"a second ESC ends it and is dropped", "\x1b[5\x1b[2CX", "[2CX ", at(0, 4)},
      {"a byte above u ends it", "\x1b[5zX", "X ", at(0, 1)},
      {"an unknown byte after ESC is dropped with it", "\x1bZX", "X ", at(0, 1)},
      {"a 14th byte ends the sequence", "\x1b[;;;;;;;;;;;;;HX", "X ", at(0, 1)},
      {"a letter that is no final is kept in the sequence", "\x1b[5ZX4CY", "Y ", at(0, 1)},
      {"ESC ) with another byte changes nothing", "\x1b)9\x88\x9f", "\x88\x9f ", at(0, 2)},
      {"ESC ( consumes one byte", "\x1b(QX", "X ", at(0, 1)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Engine e;
    e.feed(k.input);
    // Compares as many columns as the row lists; the blank at the end shows that nothing more was
    // printed.
    EXPECT_EQ(e.rig.row(0).substr(0, k.row0.size()), k.row0);
    EXPECT_EQ(e.cursor(), k.cursor);
    EXPECT_FALSE(e.d.sequence_open());
  }
}

// Each predicate tells which cells should be blank, and it is consulted for cells inside the
// window alone. The cursor's own cell belongs to both the forward and the backward forms. Clearing
// the whole window sends the cursor home, while the partial forms leave it. 12J is not cut down to
// 1 or 2, and a lone semicolon makes J do nothing.
TEST(Escape, EraseForms) {
  using Erased = std::function<bool(int r, int c)>;
  struct Case {
    const char* sequence;
    Erased erased;
    std::pair<int, int> cursor;
  };
  // Cursor at row 5, column 5 of a window over rows 2-8, columns 3-70.
  const Case cases[] = {
      {"\x1b[J", [](int r, int c) { return (r == 5 && c >= 5) || r > 5; }, at(5, 5)},
      {"\x1b[0J", [](int r, int c) { return (r == 5 && c >= 5) || r > 5; }, at(5, 5)},
      {"\x1b[1J", [](int r, int c) { return r < 5 || (r == 5 && c <= 5); }, at(5, 5)},
      {"\x1b[2J", [](int, int) { return true; }, at(2, 3)},
      {"\x1b[3J", [](int, int) { return false; }, at(5, 5)},
      {"\x1b[12J", [](int, int) { return false; }, at(5, 5)},
      {"\x1b[;J", [](int, int) { return false; }, at(5, 5)},
      {"\x1b[K", [](int r, int c) { return r == 5 && c >= 5; }, at(5, 5)},
      {"\x1b[1K", [](int r, int c) { return r == 5 && c <= 5; }, at(5, 5)},
      {"\x1b[2K", [](int r, int) { return r == 5; }, at(5, 5)},
      {"\x1b[5K", [](int, int) { return false; }, at(5, 5)},
      {"\x1b*", [](int, int) { return true; }, at(2, 3)},
      {"\x1a", [](int, int) { return true; }, at(2, 3)},
  };
  const TextWindow window{2, 8, 3, 70};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sequence);
    Engine e;
    e.fill_screen({'x', 0x1E});
    e.d.text_window = window;
    e.d.set_colour(1, 20);  // erasing ignores the current attribute
    e.d.set_cursor(5, 5);
    e.feed(k.sequence);
    EXPECT_EQ(e.cursor(), k.cursor);
    for (int r = 0; r < pc::kRows; ++r)
      for (int c = 0; c < pc::kColumns; ++c) {
        const bool inside = r >= 2 && r <= 8 && c >= 3 && c <= 70;
        // Erased cells hold 00h in 0x0F whatever colour is set, which is why a different one was
        // chosen before the sequence.
        const pc::Cell want = inside && k.erased(r, c) ? pc::Cell{0x00, 0x0F} : pc::Cell{'x', 0x1E};
        // ASSERT leaves the test at the first wrong cell, which avoids a flood of messages but
        // also skips the sequences after it.
        ASSERT_EQ(e.cell(r, c), want) << r << "," << c;
      }
  }
}

// Lines move between the cursor row and the window's bottom; those pushed out are lost. With the
// cursor on row 4, L turns "cdefghi" into "cd efgh", and M turns it into "cdfghi ". A count larger
// than the rows left just blanks them, and in 1;2L the first number is the one used.
TEST(Escape, InsertAndDeleteLines) {
  struct Case {
    const char* sequence;
    int cursor_row;
    // Rows 2-8 afterwards: the letter each holds, or ' ' for a blank line.
    std::string rows;
  };
  // Window rows 2-8, columns 0-39; row r holds the letter 'a' + r.
  const Case cases[] = {
      {"\x1b[L", 4, "cd efgh"},    {"\x1b[2L", 4, "cd  efg"},   {"\x1b[0L", 4, "cd efgh"},
      {"\x1b[99L", 4, "cd     "},  {"\x1b[M", 4, "cdfghi "},    {"\x1b[2M", 4, "cdghi  "},
      {"\x1b[99M", 4, "cd     "},  {"\x1b[3L", 8, "cdefgh "},   {"\x1b[3M", 8, "cdefgh "},
      {"\x1b[1;2L", 2, " cdefgh"}, {"\x1b[100L", 4, "cdefghi"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sequence);
    Engine e;
    for (int r = 0; r < pc::kRows; ++r) {
      e.rig.machine.video.put_cell(r, 0, {static_cast<uint8_t>('a' + r), 0x1E});
      // A mark in column 50, right of the window, which must stay on its row while columns 0 to 39
      // move.
      e.rig.machine.video.put_cell(r, 50, {'|', 0x1E});
    }
    e.d.text_window = {2, 8, 0, 39};
    e.d.set_cursor(static_cast<uint8_t>(k.cursor_row), 7);
    e.feed(k.sequence);
    std::string rows;
    for (int r = 2; r <= 8; ++r) rows += static_cast<char>(e.cell(r, 0).ch);
    EXPECT_EQ(rows, k.rows);
    for (int r = 2; r <= 8; ++r) {
      if (e.cell(r, 0).ch == ' ') {
        // Opened lines take 0x07, as in scrolling, and not the 0x0F that erasing writes.
        EXPECT_EQ(e.cell(r, 0).attr, 0x07);
      }
      EXPECT_EQ(e.cell(r, 50).ch, '|');  // outside the window
    }
    EXPECT_EQ(e.cell(1, 0).ch, 'b');
    EXPECT_EQ(e.cell(9, 0).ch, 'j');
    const bool ignored = std::string(k.sequence) == "\x1b[100L";
    // A line operation that runs also moves the cursor to the left column. The three-digit count
    // is refused, so there the cursor keeps column 7.
    EXPECT_EQ(e.cursor(), at(k.cursor_row, ignored ? 7 : 0));
  }
}

// On the window's top row there is no row to go up to, so the window's contents move down instead:
// t goes from row 5 to 6, b on row 10 is lost, and o on row 4, just outside, stays.
TEST(Escape, ReverseIndexOnTheTopRowScrollsDown) {
  Engine e;
  e.rig.machine.video.put_cell(5, 12, {'t', 0x0F});
  e.rig.machine.video.put_cell(10, 12, {'b', 0x0F});
  e.rig.machine.video.put_cell(4, 12, {'o', 0x0F});
  e.d.text_window = kNarrow;
  e.d.set_cursor(5, 12);
  e.feed("\x1bM");
  EXPECT_EQ(e.cursor(), at(5, 12));
  EXPECT_EQ(e.cell(5, 12), (pc::Cell{' ', 0x07}));
  EXPECT_EQ(e.cell(6, 12).ch, 't');
  EXPECT_EQ(e.cell(10, 12).ch, ' ');  // the old bottom line went out
  EXPECT_EQ(e.cell(4, 12).ch, 'o');
}

// Each sequence begins again from 0x0F, so 31 followed by a separate 7 gives 0x70, not reverse
// red. Within one sequence the numbers build on each other: 41;37 keeps the reverse and changes
// the colour, giving 0x70. A 7 in the seventh place still counts but in the eighth it does not,
// and the row with six zeros is over the eleven-byte limit.
TEST(Escape, ColoursStartFromWhiteEachTime) {
  struct Case {
    const char* sequence;
    uint8_t attr;
  };
  const Case cases[] = {
      {"\x1b[31m", 0x0C},        {"\x1b[31m\x1b[7m", 0x70},  {"\x1b[40m", 0x00},
      {"\x1b[37;40m", 0x00},     {"\x1b[41;37m", 0x70},      {"\x1b[m", 0x0F},
      {"\x1b[35m\x1b[0m", 0x0F}, {"\x1b[17m", 0x0C},         {"\x1b[18m", 0x09},
      {"\x1b[19m", 0x0D},        {"\x1b[20m", 0x0A},         {"\x1b[21m", 0x0E},
      {"\x1b[22m", 0x0B},        {"\x1b[23m", 0x0F},         {"\x1b[30m", 0x08},
      {"\x1b[32m", 0x0A},        {"\x1b[33m", 0x0E},         {"\x1b[34m", 0x09},
      {"\x1b[36m", 0x0B},        {"\x1b[38m", 0x08},         {"\x1b[39m", 0x0C},
      {"\x1b[24m", 0x09},        {"\x1b[44m", 0x10},         {"\x1b[46m", 0x30},
      {"\x1b[99m", 0x40},        {"\x1b[2;4;5;8;16m", 0x0F}, {"\x1b[7;32m", 0x20},
      {"\x1b[32;7m", 0x20},      {"\x1b[31;100m", 0x0F},     {"\x1b[;36m", 0x0B},
      {"\x1b[;;;;;;7m", 0x70},   {"\x1b[;;;;;;;7m", 0x0F},   {"\x1b[0;0;0;0;0;0;7m", 0x0F},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sequence);
    Engine e;
    e.feed(k.sequence);
    e.feed("A");
    EXPECT_EQ(e.cell(0, 0), (pc::Cell{'A', k.attr}));
    EXPECT_EQ(e.d.last_colour_attribute, 0x0F);  // only set_colour sets it
  }
  Engine e;
  // The high bit is added to reverse colours alone: 45 gives 0x50 with 0x80, which is 0xD0, while
  // 35 stays 0x0D.
  e.d.reverse_high_bit = true;
  e.feed("\x1b[45mA\x1b[35mB");
  EXPECT_EQ(e.cell(0, 0).attr, 0xD0);
  EXPECT_EQ(e.cell(0, 1).attr, 0x0D);
}

TEST(Escape, SaveAndRestoreCursor) {
  Engine e;
  // Before any save: the first cell and the start-up attribute.
  e.feed("\x1b[32m\x1b[5;5H\x1b[u");
  EXPECT_EQ(e.cursor(), at(0, 0));
  EXPECT_EQ(e.d.current_attribute, 0x0F);

  e.feed("\x1b[32m\x1b[4;8H\x1b[s\x1b[41m\x1b[20;1H");
  // Had this saved, the last restore below would return row 19 and 0x40 instead of row 3, column 7
  // and 0x0A.
  e.feed("\x1b[1s");  // only with nothing between
  EXPECT_EQ(e.d.current_attribute, 0x40);
  e.feed("\x1b[1u");
  EXPECT_EQ(e.cursor(), at(19, 0));
  e.feed("\x1b[u");
  EXPECT_EQ(e.cursor(), at(3, 7));
  EXPECT_EQ(e.d.current_attribute, 0x0A);
}

// The cursor answers to the > forms with 5, where h hides it and l shows it. The ? forms and other
// numbers are tried in both states, since a wrong reaction shows only when it would change the
// current one.
TEST(Escape, CursorOnAndOff) {
  Engine e;
  const pc::Video& video = e.rig.machine.video;
  e.feed("\x1b[?25l");
  EXPECT_TRUE(video.cursor_visible());
  EXPECT_FALSE(e.d.cursor_hidden);
  e.feed("\x1b[>5h");
  EXPECT_FALSE(video.cursor_visible());
  EXPECT_TRUE(e.d.cursor_hidden);
  e.feed("\x1b[?25h\x1b[>4l");
  EXPECT_FALSE(video.cursor_visible());
  e.feed("\x1b[>5l");
  EXPECT_TRUE(video.cursor_visible());
  EXPECT_FALSE(e.d.cursor_hidden);
}

}  // namespace
