// Turns the virtual PC's cells into the bytes that bring a terminal up to
// date: only the glyphs that changed since the last frame, the 16 ANSI
// colours, the cursor, a status line below row 25, a 24-row view of the
// screen on a terminal one row short, the start-up hint, and a notice when
// the terminal is too small even for that.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/cp932.h"
#include "pc/video.h"

namespace host {

// Escape sequences the terminal console sends around the renderer's frames.
namespace vt {
inline constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J";
inline constexpr std::string_view kLeave = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
inline constexpr std::string_view kBell = "\x07";
}  // namespace vt

// The SGR sequence of a PC attribute byte: foreground bits 0-3 (bit 3
// bright), background bits 4-6, bit 7 a bright background.
std::string sgr_of(uint8_t attr);

class Renderer {
 public:
  explicit Renderer(Cp932& cp932);

  // The terminal's size; a change repaints everything.
  void resize(int rows, int columns);
  // Forgets what the terminal shows (after a child process used it).
  void invalidate();
  // A line of the host's own under the PC screen, where the terminal has room.
  void set_status(std::string_view text);
  // The start-up hint: on the status line before its text, or without one
  // over the bottom row shown while that row is blank. Empty: gone.
  void set_hint(std::string_view text);
  bool has_status_row() const { return rows_ > pc::kRows; }
  // Appends to `out` what the terminal needs to show `video`; nothing when
  // nothing changed.
  void frame(const pc::Video& video, std::string& out);
  // Whether a frame now could have something to draw (the screen or the
  // status line changed since the last).
  bool pending(const pc::Video& video) const {
    return !valid_ || video.changes() != last_changes_ || status_dirty_;
  }

  bool too_small() const { return rows_ < pc::kRows - 1 || columns_ < pc::kColumns; }
  // The first PC row on the terminal's first row (0 unless the view is short).
  int view_top() const { return top_; }

  // The notice of a terminal too small, word-wrapped to its width.
  static std::vector<std::string> small_notice(int rows, int columns);

 private:
  void draw_row(int row, std::span<const pc::Cell> cells, std::string& out);
  void draw_hint_row(int row, std::string& out);
  std::string status_text() const;
  void move_to(int row, int column, std::string& out);
  void pen(uint8_t attr, std::string& out);

  Cp932& cp932_;
  int rows_ = pc::kRows;
  int columns_ = pc::kColumns;
  bool valid_ = false;  // shown_ is what the terminal has
  bool notice_shown_ = false;
  uint64_t last_changes_ = 0;
  std::array<pc::Cell, pc::kRows * pc::kColumns> shown_{};
  int pen_ = -1;  // the attribute the terminal writes with, -1 unknown
  int at_row_ = -1, at_column_ = -1;
  int cursor_state_ = -1;  // 0 hidden, 1 shown, -1 unknown
  std::string status_;
  bool status_dirty_ = true;
  std::string hint_;
  bool hint_shown_ = false;  // over the bottom row, in the last frame
  int top_ = 0;
  std::vector<Glyph> new_glyphs_, old_glyphs_;
};

}  // namespace host
