// The selection list: a box of items with a highlight bar moved by the
// cursor keys, ended by Enter, ESC, an edge code or any other key.
#include "screen/windows.h"
#include "sys/services.h"

namespace kv {

namespace {

constexpr uint8_t kHighlightCode = 0xC5;  // yellow, reverse, visible
constexpr uint8_t kInteriorAttribute = 0x0F;
constexpr uint8_t kEdgeUp = 0xAE, kEdgeDown = 0xAD;
constexpr size_t kRawLimit = 80;  // texts of this length or less are written raw

std::span<const uint8_t> zero_terminated(const uint8_t* text, size_t capacity) {
  size_t n = 0;
  while (n < capacity && text[n] != 0) ++n;
  return {text, n};
}

}  // namespace

void Windows::list_reset() {
  list_result_ = ListResult{};
}

void Windows::list_reset(ListDescription& list) {
  list_reset();
  list.already_drawn = false;
}

void Windows::list_highlight(const ListDescription& list) {
  Display& d = display_;
  const BoxRect& r = list.rect;
  // Inside the border, in 0-based screen coordinates.
  const int top = r.top, bottom = r.bottom - 2, left = r.left, right = r.right - 2;
  if (top > bottom || left > right) return;
  d.fill_rect(static_cast<uint8_t>(top), static_cast<uint8_t>(bottom), static_cast<uint8_t>(left),
              static_cast<uint8_t>(right), kInteriorAttribute, 1);
  if (list.current >= 1 && list.current <= list.item_count) {
    const int row = top + list.item_row_offset + list.current - 1;
    d.fill_rect(static_cast<uint8_t>(row), static_cast<uint8_t>(row), static_cast<uint8_t>(left),
                static_cast<uint8_t>(right), d.attribute_to_screen(kHighlightCode), 1);
  }
}

ListResult Windows::select_list(ListDescription& list) {
  Display& d = display_;
  Services& services = services_;
  const BoxRect& r = list.rect;
  if (!list.already_drawn) {
    draw_box(r, list.title, list.title_colour);
    d.set_colour(list.text_colour.flags, list.text_colour.number);
    cursor_to(static_cast<uint8_t>(r.top + 1), static_cast<uint8_t>(r.left + 1));
    if (list.header != nullptr)
      d.print_until(zero_terminated(list.header, kRawLimit), 0, kRawLimit);
    for (uint8_t i = 1; i <= list.item_count && list.items != nullptr; ++i) {
      cursor_to(static_cast<uint8_t>(r.top + list.item_row_offset + i),
                static_cast<uint8_t>(r.left + 1));
      const uint8_t* text = list.items + static_cast<size_t>(list.item_stride) * (i - 1);
      d.print_until(zero_terminated(text, list.item_stride), 0, kRawLimit);
    }
  }
  ListResult& result = list_result_;
  for (;;) {
    list_highlight(list);
    const uint8_t previous = list.current;
    result.previous = previous;
    uint8_t key = services.read_key();
    while (key == 0) {
      // A transfer started before the dialog goes on under it.
      services.background_step();
      services.idle_turn();
      key = services.read_key();
    }
    bool end = true;
    result.chosen = false;
    result.after_menu_key = false;
    switch (key) {
      case key::kUp:
        if (previous > list.first_selectable) {
          list.current = static_cast<uint8_t>(previous - 1);
          end = false;
        } else if (list.edge_codes) {
          result.key = kEdgeUp;
        } else {
          list.current = list.last_selectable;
          end = false;
        }
        break;
      case key::kDown:
        if (previous < list.last_selectable) {
          list.current = static_cast<uint8_t>(previous + 1);
          end = false;
        } else if (list.edge_codes) {
          result.key = kEdgeDown;
        } else {
          list.current = list.first_selectable;
          end = false;
        }
        break;
      case key::kEnter:
        result.chosen = true;
        break;
      case key::kEsc:
        // Always 0, as after list_reset: a key left from an earlier round of
        // the same list would otherwise be taken for what ended this one.
        result.key = 0;
        break;
      case key::kMenu: {
        const uint8_t second = services.read_key();
        if (second == key::kPgDn) {
          list.current = list.last_selectable;
          end = false;
        } else if (second == key::kPgUp) {
          list.current = list.first_selectable;
          end = false;
        } else {
          result.key = second == 0 ? key::kMenu : second;
          result.after_menu_key = second != 0;
        }
        break;
      }
      default:
        result.key = key;
        break;
    }
    if (end) {
      result.current = list.current;
      return result;
    }
  }
}

}  // namespace kv
