// The 24-row view's choice of rows.
#include "host/view_rows.h"

namespace host {

// Picks the window's first PC row from the cursor and from what the outer rows hold.
bool row_blank(const pc::Video& video, int row) {
  for (int c = 0; c < pc::kColumns; ++c) {
    const pc::Cell& cell = video.cell(row, c);
    if ((cell.ch != ' ' && cell.ch != 0) || (cell.attr & 0x70) != 0) return false;
  }
  return true;
}

int view_top_row(const pc::Video& video, int terminal_rows) {
  if (terminal_rows >= pc::kRows) return 0;
  constexpr int kBottom = pc::kRows - 1;
  if (video.cursor_visible()) {
    // With kBottom 24, a result of 1 shows PC rows 1 to 24 and drops row 0.
    if (video.cursor_row() == kBottom) return 1;
    if (video.cursor_row() == 0) return 0;
  }
  return !row_blank(video, kBottom) && row_blank(video, 0) ? 1 : 0;
}

}  // namespace host
