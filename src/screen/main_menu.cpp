// The main menu: 21 items in two columns, chosen by letter or by the cursor
// keys and Enter. Its title and item labels live here.
#include <array>

#include "screen/windows.h"
#include "sys/services.h"

namespace kv {

namespace {

// Lays out numbered items in two columns and turns keys into a choice. Numbering runs row by row,
// odd items on the left and even ones on the right, and the position helpers, the labels and the
// cursor moves all rest on it. Moving the highlight changes attributes alone, so the labels are
// printed once per drawing. The current item is kept in the object between calls, while the screen
// saved before drawing is not put back here.
constexpr std::string_view kMenuTitle = "  KORVETUN Ver.E3.32b  main menu";

// Item i (1-based) at index i - 1; the 22nd slot is the blank beside item 21.
constexpr std::array<std::string_view, 22> kMenuLabels = {
    "End of KORVETUN  = Z", "12 Line editor   = K",  //
    "Text uploading   = A", "Binary download  = L",  //
    "Log file making  = B", "Binary uploading = M",  //
    "Start of program = C", "DOS              = N",  //
    "End of program   = D", "Line editor      = O",  //
    "line is cut      = E", "                 = P",  //
    "RS-232C Setting  = F", "                 = Q",  //
    "                 = G", "                 = R",  //
    "CR+LF            = H", "Help             = S",  //
    "Key input send   = I", "flow setting     = T",  //
    "local echoback   = J", "                    ",
};
constexpr bool labels_are_twenty_wide() {
  for (std::string_view label : kMenuLabels)
    if (label.size() != 20) return false;
  return true;
}
static_assert(labels_are_twenty_wide());

constexpr uint8_t kItems = 21;
constexpr uint8_t kBlankSlot = 22;
constexpr BoxRect kMenuBox{1, 1, 13, 80};
constexpr Colour kMenuColour{1, 52};
constexpr Colour kItemColour{1, 70};
constexpr uint8_t kHighlightCode = 0xC5;
constexpr uint8_t kInteriorAttribute = 0x0F;

// Item rows are 0-based screen rows; the two columns are 1-38 and 41-78.
constexpr uint8_t item_row(uint8_t i) {
  // Two items share a row: 1 and 2 give row 1, while 21 (10 + 1) and 22 (11 + 0) give row 11, the
  // last one inside the box border.
  return static_cast<uint8_t>(i / 2 + i % 2);
}
constexpr uint8_t item_left(uint8_t i) {
  return i % 2 == 1 ? 1 : 41;
}
constexpr uint8_t item_right(uint8_t i) {
  return i % 2 == 1 ? 38 : 78;
}

// Where a cursor key moves the highlight from item i.
uint8_t menu_move(uint8_t key, uint8_t i) {
  switch (key) {
    case key::kRight:
    case key::kLeft:
      // Both keys swap columns within the row, 5 to 6 and 6 to 5. From item 21 the result is 22,
      // the blank slot, which main_menu refuses with a beep.
      return i % 2 == 1 ? static_cast<uint8_t>(i + 1) : static_cast<uint8_t>(i - 1);
    case key::kUp:
      // Wrapping also changes the column: 1 goes to 20 and 2 to 21. Down is the exact inverse, 20
      // to 1 and 21 to 2, so neither key can land on the blank slot.
      return i <= 2 ? static_cast<uint8_t>(i + 19) : static_cast<uint8_t>(i - 2);
    case key::kDown:
      return i >= 20 ? static_cast<uint8_t>(i - 19) : static_cast<uint8_t>(i + 2);
    default:
      return 0;
  }
}

}  // namespace

void Windows::menu_highlight() {
  Display& d = display_;
  const uint8_t row = item_row(menu_item);
  d.fill_rect(row, row, item_left(menu_item), item_right(menu_item),
              d.attribute_to_screen(kHighlightCode), 1);
}

void Windows::menu_draw() {
  Display& d = display_;
  save_screen();
  d.cursor_hide();
  draw_box(kMenuBox, kMenuTitle, kMenuColour);
  // Uses the title colour that draw_box left behind, so it must come before set_colour selects the
  // item colour.
  d.fill_rect(1, 11, 39, 40, d.last_colour_attribute, 1);  // the bar between the columns
  d.set_colour(kItemColour.flags, kItemColour.number);
  for (uint8_t i = 1; i <= kBlankSlot; ++i) {
    cursor_to(static_cast<uint8_t>(item_row(i) + 1), i % 2 == 1 ? 2 : 42);
    const std::string_view label = kMenuLabels[i - 1];
    d.print_until({reinterpret_cast<const uint8_t*>(label.data()), label.size()}, 0, 80);
  }
  if (menu_item == 0) menu_item = 1;
  menu_highlight();
}

MainMenuResult Windows::main_menu() {
  Display& d = display_;
  Services& services = services_;
  if (!menu_on_screen) menu_draw();
  if (menu_item == 0 || menu_item > kItems) menu_item = 1;
  MainMenuResult result;
  for (;;) {
    const uint8_t key = services.read_key();
    if (key == 0) {
      services.idle_turn();
      continue;
    }
    if (key == key::kEnter) {
      result.chosen = true;
      result.item = menu_item;
      break;
    }
    if (key == key::kEsc) {
      result.letter = key::kEsc;
      break;
    }
    // Folding to upper case makes a and A the same choice. A letter leaves menu_item alone, so the
    // highlight does not follow it.
    const uint8_t upper = (key >= 'a' && key <= 'z') ? static_cast<uint8_t>(key - 0x20) : key;
    if ((upper >= 'A' && upper <= 'T') || upper == 'Z') {
      result.letter = upper;
      break;
    }
    const uint8_t target = menu_move(key, menu_item);
    if (target == 0 || target == kBlankSlot) {
      services.beep();
      continue;
    }
    menu_item = target;
    // The two columns are reset separately so that the bar at columns 39 and 40 keeps its colour.
    d.fill_rect(1, 11, 1, 38, kInteriorAttribute, 1);
    d.fill_rect(1, 11, 41, 78, kInteriorAttribute, 1);
    menu_highlight();
  }
  // Makes the next call save the screen and draw the menu again, with the highlight on the item
  // kept in menu_item.
  menu_on_screen = false;
  return result;
}

}  // namespace kv
