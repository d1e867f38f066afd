// Which PC rows a terminal of fewer than 25 rows shows: a view of 24 rows
// over the 80 x 25 screen that follows what matters on it.
#pragma once

#include "pc/video.h"

namespace host {

// The fewest terminal rows the PC screen can be shown on.
inline constexpr int kViewRows = pc::kRows - 1;

// True when the row shows nothing: blanks or NULs on a black background.
bool row_blank(const pc::Video& video, int row);

// The first PC row to show on a terminal of `terminal_rows` rows (0 when the
// whole screen fits). The system keeps its terminal, windows, menus, prompts
// and lists in rows 0-23, so those are shown unless the bottom row is what
// matters: the cursor stands on it, or it holds something while the top row
// is blank.
int view_top_row(const pc::Video& video, int terminal_rows);

}  // namespace host
