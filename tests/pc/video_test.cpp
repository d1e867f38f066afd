// BIOS video services on the cells.
#include "pc/video.h"

#include <gtest/gtest.h>

namespace {

// Checks the character screen through its cursor, its cell writes, its scrolling and its rectangle
// fill. Each test builds its own video object, so no cells or cursor position pass from one test
// to the next. Writes go through the cursor, while results are read by row and column or as a
// whole snapshot, which keeps the check apart from the cursor being tested.
TEST(Video, WriteCellLeavesCursorAndScrollBlanksWithAttribute) {
  pc::Video v;
  v.set_cursor_position(3, 4);
  v.write_cell('A', 0x1F);
  uint8_t r = 0, c = 0;
  v.get_cursor_position(r, c);
  EXPECT_EQ(r, 3);
  EXPECT_EQ(c, 4);
  EXPECT_EQ(v.cell(3, 4), (pc::Cell{'A', 0x1F}));
  // The window is rows 0 to 3 and moves up by one, so the 'A' on row 3 lands on row 2 and row 3
  // becomes spaces with 0x07.
  v.scroll_up(0, 0, 3, 79, 1, 0x07);
  EXPECT_EQ(v.cell(2, 4), (pc::Cell{'A', 0x1F}));
  EXPECT_EQ(v.cell(3, 4), (pc::Cell{' ', 0x07}));
  // This window starts at row 2, where the 'A' now stands, so it returns to row 3. The new
  // attribute 0x70 tells the fresh blank from the 0x07 one before.
  v.scroll_down(2, 0, 4, 79, 1, 0x70);
  EXPECT_EQ(v.cell(3, 4), (pc::Cell{'A', 0x1F}));
  EXPECT_EQ(v.cell(2, 4), (pc::Cell{' ', 0x70}));
}

TEST(Video, OffScreenWritesAreLost) {
  pc::Video v;
  const auto before = v.snapshot();
  v.set_cursor_position(25, 0);
  v.write_cell('X', 0x0F);
  v.set_cursor_position(0, 80);
  v.write_cell('X', 0x0F);
  EXPECT_EQ(v.snapshot(), before);
  // The cursor is still at row 0, column 80, so this read is off the screen too and must give a
  // space with attribute 0x07.
  EXPECT_EQ(v.read_cell(), (pc::Cell{' ', 0x07}));
}

TEST(Video, FillSetsTheRectangleInsideTheScreenAndCountsAChangeOnlyWhenACellDiffers) {
  pc::Video v;
  v.set_cursor_position(0, 0);
  v.write_cell('Q', 0x07);  // one cell apart from the fill below
  const pc::Cell blank{0x00, 0x0F};
  v.fill(-2, 75, 1, 90, blank);  // clipped to rows 0 and 1, columns 75 to 79
  // Row 2 is included to catch a fill that runs past its bottom row, and columns 0 to 74 to catch
  // one that clips the left edge wrongly.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < pc::kColumns; ++c)
      EXPECT_EQ(v.cell(r, c), r < 2 && c >= 75 ? blank : (r == 0 && c == 0 ? pc::Cell{'Q', 0x07}
                                                                            : pc::Cell{}))
          << r << "," << c;
  const uint64_t after_first = v.changes();
  v.fill(0, 75, 1, 79, blank);     // nothing differs
  v.fill(5, 10, 4, 20, blank);     // empty: bottom above top
  v.fill(5, 20, 6, 10, blank);     // empty: right left of left
  EXPECT_EQ(v.changes(), after_first);
  EXPECT_EQ(v.cell(5, 15), pc::Cell{});
  v.fill(0, 0, 0, 0, blank);  // only the one differing cell
  EXPECT_EQ(v.cell(0, 0), blank);
  EXPECT_GT(v.changes(), after_first);
  // Starting from 9 makes the check fail if the call leaves its outputs alone; the fills must not
  // have moved the cursor from 0,0.
  uint8_t row = 9, column = 9;
  v.get_cursor_position(row, column);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 0);
}

}  // namespace
