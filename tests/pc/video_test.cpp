// BIOS video services on the cells.
#include "pc/video.h"

#include <gtest/gtest.h>

namespace {

TEST(Video, WriteCellLeavesCursorAndScrollBlanksWithAttribute) {
  pc::Video v;
  v.set_cursor_position(3, 4);
  v.write_cell('A', 0x1F);
  uint8_t r = 0, c = 0;
  v.get_cursor_position(r, c);
  EXPECT_EQ(r, 3);
  EXPECT_EQ(c, 4);
  EXPECT_EQ(v.cell(3, 4), (pc::Cell{'A', 0x1F}));
  v.scroll_up(0, 0, 3, 79, 1, 0x07);
  EXPECT_EQ(v.cell(2, 4), (pc::Cell{'A', 0x1F}));
  EXPECT_EQ(v.cell(3, 4), (pc::Cell{' ', 0x07}));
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
  EXPECT_EQ(v.read_cell(), (pc::Cell{' ', 0x07}));
}

}  // namespace
