// Window slots, the single screen save area, boxes, selection lists and the
// main menu: everything that pops up over the terminal screen.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "screen/display.h"

namespace pc {
class Machine;
}

namespace kv {

class Services;

// A colour number with its flags byte (see Display::set_colour).
struct Colour {
  uint8_t flags = 1;
  uint8_t number = 70;
};

// Box rectangles count rows and columns from 1, as the callers store them.
struct BoxRect {
  uint8_t top = 1, left = 1, bottom = 1, right = 1;
};

struct ListDescription {
  BoxRect rect{};
  std::string_view title;
  Colour title_colour{};
  Colour text_colour{};
  const uint8_t* header = nullptr;  // zero-terminated, or none
  uint8_t item_count = 0;
  uint8_t item_stride = 0;
  const uint8_t* items = nullptr;  // item i (1-based) at stride * (i - 1), zero-terminated
  uint8_t item_row_offset = 0;
  uint8_t first_selectable = 1;
  uint8_t last_selectable = 1;
  uint8_t current = 1;
  bool edge_codes = false;
  bool already_drawn = false;
};

struct ListResult {
  bool chosen = false;
  uint8_t current = 0;
  uint8_t key = 0;
  uint8_t previous = 0;
  // The key came after the menu key (a function key's letter), not typed.
  bool after_menu_key = false;
};

struct MainMenuResult {
  bool chosen = false;  // Enter: `item` holds the highlighted item number
  uint8_t item = 0;
  uint8_t letter = 0;  // a menu letter (upper case) or ESC
};

// Window slot values.
namespace window_slot {
inline constexpr uint8_t k1 = 1, k2 = 2, k4 = 4, k8 = 8, kAll = 0x0F;
}

// One window slot: its bounds (0-based, inclusive) and the cursor and
// attribute to return to when it becomes current again.
struct WindowSlot {
  uint8_t top = 0, bottom = 0, left = 0, right = 0;
  uint8_t row = 0, column = 0;
  uint8_t attribute = 0x0F;
};

struct WindowSlotState {
  uint8_t open_mask = 0;              // the slot values of the open slots
  uint8_t current = 0;                // 0 when none
  std::array<WindowSlot, 4> slots{};  // for the values 1, 2, 4, 8
};

class Windows {
 public:
  Windows(pc::Machine& pc, Display& display, Services& services)
      : pc_(pc), display_(display), services_(services) {}

  // 0 opened; 1 the slot is already open; 2 not a slot value (all forgotten).
  int open_window(uint8_t top, uint8_t bottom, uint8_t left, uint8_t right, uint8_t slot,
                  bool clear);
  // 0 closed (`current` gets the current slot afterwards); 1 not open; 2 failed.
  int close_window(uint8_t slot, uint8_t* current = nullptr);
  int select_window(uint8_t slot);
  uint8_t open_mask() const { return slot_state_.open_mask; }
  uint8_t current_slot() const { return slot_state_.current; }

  // One picture only: a second save overwrites the first. A restore without
  // any save before it leaves the screen alone.
  void save_screen();
  void restore_screen();
  void cursor_to(uint8_t row, uint8_t column);
  void draw_box(BoxRect rect, std::string_view title, Colour title_colour);
  void message_box(BoxRect rect, std::string_view title, Colour title_colour, Colour text_colour);
  // The presets: the prompt box (screen saved, rows 1-3, columns 1-60), the
  // full box (screen saved, rows 1-24, columns 1-80), the load window (rows
  // 3-15, columns 5-64, screen not saved).
  void prompt_box(std::string_view title, Colour title_colour);
  void full_box(std::string_view title, Colour title_colour, Colour text_colour);
  void load_window(std::string_view title, Colour title_colour);
  void screen_frame(std::string_view title, std::string_view help, Colour title_colour,
                    Colour text_colour);
  // Clears the list result before a new list; the second form also clears
  // the list's already-drawn flag. ESC always ends a list with key 0.
  void list_reset();
  void list_reset(ListDescription& list);
  ListResult select_list(ListDescription& list);
  MainMenuResult main_menu();

  bool menu_on_screen = false;  // set by the caller: wait for another choice without drawing
  uint8_t menu_item = 0;        // the highlighted item, kept between openings (0: item 1)

 private:
  struct SavedCell {
    uint8_t ch = 0, attr = 0;
  };
  struct ScreenSave {
    static constexpr int kRows = 24, kColumns = 80;
    std::array<SavedCell, kRows * kColumns> cells{};
    uint8_t row = 0, column = 0, attribute = 0x0F;
    bool cursor_hidden = false;
    TextWindow window{};
    WindowSlotState slots{};
    bool taken = false;
  };

  void forget_slots();
  void list_highlight(const ListDescription& list);
  void menu_draw();
  void menu_highlight();

  pc::Machine& pc_;
  Display& display_;
  Services& services_;
  WindowSlotState slot_state_{};
  ScreenSave save_{};
  ListResult list_result_{};
};

}  // namespace kv
