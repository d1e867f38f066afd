// The terminal display engine: put_char with its control characters, escape
// sequences, Shift-JIS and JIS double-byte characters, and the video
// primitives around it. Everything shown as text passes through here, and
// the engine reaches the cells only through the BIOS video services.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/video.h"

namespace pc {
class Machine;
}

namespace kv {

class Services;

struct TextWindow {
  uint8_t top = 0, bottom = 24, left = 0, right = 79;  // inclusive, 0-based
  bool operator==(const TextWindow&) const = default;
};

class Display {
 public:
  Display(pc::Machine& pc, Services& services) : pc_(pc), services_(services) {}

  void put_char(uint8_t byte);
  // put_char for each of the leading bytes that are plain characters on one
  // row (no control, escape or double-byte character, no wrap on the way):
  // how many it took, 0 when the first is not one. Where put_char stands
  // in the middle of something (a sequence, a lead byte, JIS, a wrap) it
  // takes none.
  size_t show_plain(std::span<const uint8_t> bytes);
  // Each byte through put_char, up to a zero byte or the end of the view.
  void print_string(std::string_view text);
  void put_raw(uint8_t byte);
  // Bytes up to the terminator or the limit; 0 when the terminator was reached.
  // The end of the view counts as the terminator.
  int print_until(std::span<const uint8_t> text, uint8_t terminator, size_t limit);
  void print_count(std::span<const uint8_t> bytes);
  void get_cursor(uint8_t& row, uint8_t& column) const;
  // Positions beyond the screen are taken as its last row or column.
  void set_cursor(uint8_t row, uint8_t column);
  void set_colour(uint8_t flags, uint8_t colour_number);
  uint8_t attribute_to_screen(uint8_t engine_code) const;
  // mode 0: the byte as character of every cell; mode 1: as attribute.
  void fill_rect(uint8_t top, uint8_t bottom, uint8_t left, uint8_t right, uint8_t byte,
                 uint8_t mode);
  void clear_window();
  void scroll_window_up();
  void scroll_window_down();
  void cursor_show();
  void cursor_hide();
  // 0 single-byte, 2 first byte of a double-byte character, 1 its second byte.
  uint8_t cell_kind(uint8_t row, uint8_t column);
  // 1 when a double-byte character was erased.
  int erase_back();

  // The engine's state as its users (and the tests) need to see it.
  bool pending_wrap() const { return pending_wrap_; }
  uint8_t jis_mode() const { return jis_mode_; }          // 0 off, 1 ESC $ B, 2 ESC K
  uint8_t graphic_mode() const { return graphic_mode_; }  // 1: no kanji recognition
  uint8_t pending_lead() const { return pending_lead_; }
  bool sequence_open() const { return sequence_count_ != 0; }

  TextWindow text_window{};
  TextWindow default_window{0, 23, 0, 79};
  uint8_t current_attribute = 0x0F;
  uint8_t last_colour_attribute = 0x0F;
  bool cursor_hidden = false;
  bool wrap_off = false;          // set by the line editor while its line has the focus
  bool reverse_high_bit = false;  // start-up settings key V
  // ESC [ s / ESC [ u, and the window operations. Before any ESC [ s the
  // saved attribute is the start-up attribute.
  uint8_t saved_row = 0, saved_column = 0, saved_attribute = 0x0F;

 private:
  // The text window as the engine acts on it: inside the screen, never empty.
  struct Bounds {
    int top, bottom, left, right;
  };
  using Action = void (Display::*)();
  using Final = void (Display::*)(std::span<const uint8_t> before);
  struct EscapeAction {
    uint8_t byte;
    Action action;
  };
  struct FinalAction {
    uint8_t byte;
    Final action;
  };
  static const std::array<Action, 0x20> kControls;
  static const std::array<EscapeAction, 11> kAfterEscape;
  static const std::array<FinalAction, 15> kFinals;

  // The window may come from a script; the engine never leaves the screen.
  Bounds window() const {
    Bounds w{text_window.top, text_window.bottom, text_window.left, text_window.right};
    w.bottom = std::min(w.bottom, pc::kRows - 1);
    w.right = std::min(w.right, pc::kColumns - 1);
    w.top = std::min(w.top, w.bottom);
    w.left = std::min(w.left, w.right);
    return w;
  }
  void sync_cursor();
  void write_here(uint8_t ch, uint8_t attr);
  void write_at(int row, int column, uint8_t ch, uint8_t attr);
  void next_line(const Bounds& w);
  void advance(const Bounds& w, int columns);
  void erase_area(int top, int bottom, int left, int right);

  void show_single(uint8_t byte);
  void show_pair(uint8_t lead, uint8_t second);

  // Control characters.
  void line_feed();
  void carriage_return();
  void form_feed();
  void back_space();
  void vertical_tab();
  void tab();
  void tab_erase(int from, int to);
  void open_escape();
  void bell();
  void home();

  // Escape sequences.
  void escape_byte(uint8_t byte);
  void end_sequence();
  void after_escape(uint8_t byte);
  void control_byte(uint8_t byte);
  void short_sequence(uint8_t byte);
  void address_byte(uint8_t byte);
  void select_jis();
  void select_single();
  void select_control();
  void select_address();
  void select_kanji();
  void jis_on();
  void jis_off();
  void clear_sequence();
  void index_down();
  void next_line_sequence();
  void reverse_index();
  bool parse_parameters(std::span<const uint8_t> before);
  uint8_t count_parameter() const { return parameters_[0] == 0 ? 1 : parameters_[0]; }
  void final_position(std::span<const uint8_t> before);
  void final_up(std::span<const uint8_t> before);
  void final_down(std::span<const uint8_t> before);
  void final_right(std::span<const uint8_t> before);
  void final_left(std::span<const uint8_t> before);
  void final_erase_display(std::span<const uint8_t> before);
  void final_erase_line(std::span<const uint8_t> before);
  void final_insert_lines(std::span<const uint8_t> before);
  void final_delete_lines(std::span<const uint8_t> before);
  void final_save(std::span<const uint8_t> before);
  void final_restore(std::span<const uint8_t> before);
  void final_cursor_show(std::span<const uint8_t> before);
  void final_cursor_hide(std::span<const uint8_t> before);
  void final_colours(std::span<const uint8_t> before);

  pc::Machine& pc_;
  Services& services_;

  // The engine cursor, its row and column a byte apart: side by side, the
  // cursor's move to the screen after every byte shown read them as one word
  // right after a byte was stored to one of them, and waited for the store.
  uint8_t row_ = 0;

  // Escape state: the count is 0 when no sequence is open, 1 right after ESC,
  // and grows by one for each stored byte after the type byte.
  static constexpr size_t kSequenceCapacity = 13;
  static constexpr size_t kParameterSlots = 7;
  uint8_t sequence_count_ = 0;
  uint8_t column_ = 0;
  uint8_t sequence_type_ = 0;
  std::array<uint8_t, kSequenceCapacity> sequence_{};
  std::array<uint8_t, kParameterSlots> parameters_{};
  uint8_t parameter_count_ = 0;

  uint8_t pending_lead_ = 0;
  uint8_t jis_mode_ = 0;
  uint8_t graphic_mode_ = 0;
  bool pending_wrap_ = false;
};

}  // namespace kv
