// The protocol menu and the file prompt of the binary transfers.
#include "transfer/transfer_menu.h"

#include <array>

#include "app/system.h"
#include "screen/windows.h"
#include "transfer/transfer_messages.h"

namespace kv {

namespace {

// Asks for the protocol and the file name in windows laid over the screen, and puts the screen
// back after each. The menu texts are laid out at compile time as records of equal width, which
// the list window steps through by its stride. The name is then read from the shared file name
// buffer through transfer_file_name.
constexpr size_t kItemStride = 27;
constexpr Colour kListTitleColour{1, 12};
constexpr Colour kNameTitleColour{1, 42};

struct ProtocolItems {
  std::array<uint8_t, 5 * kItemStride> bytes{};
  constexpr ProtocolItems() {
    for (size_t i = 0; i < 5; ++i) {
      const std::string_view text = transfer_text::kProtocolItems[i];
      // Stopping one short of the stride keeps a zero byte at the end of each record; the
      // 26-character texts fill 27 bytes exactly.
      for (size_t c = 0; c < text.size() && c + 1 < kItemStride; ++c)
        bytes[i * kItemStride + c] = static_cast<uint8_t>(text[c]);
    }
  }
};
constexpr ProtocolItems kItems;

}  // namespace

uint8_t choose_protocol(System& system, std::string_view title) {
  Windows& windows = system.windows;
  ListDescription list;
  list.rect = BoxRect{1, 1, 7, 40};
  list.title = title;
  list.title_colour = kListTitleColour;
  list.text_colour = Colour{1, 70};
  list.item_count = 5;
  list.item_stride = kItemStride;
  list.items = kItems.bytes.data();
  list.first_selectable = 1;
  list.last_selectable = 5;
  list.current = 1;
  // Each way out of the loop below is a break, so restore_screen is reached in every case.
  windows.save_screen();
  uint8_t chosen = 0;
  for (;;) {
    windows.list_reset();
    const ListResult r = windows.select_list(list);
    if (r.chosen && r.current >= 1 && r.current <= 5) {
      chosen = r.current;
      break;
    }
    // A digit picks its item without moving the bar: '3' gives protocol 3.
    if (r.key >= '1' && r.key <= '5') {
      chosen = static_cast<uint8_t>(r.key - '0');
      break;
    }
    if (r.key == 0 || r.key == key::kEsc || system.pc.terminated()) break;
    system.services.beep();
    // After a wrong key the list goes on from the item the user had reached.
    list.current = r.current;
    list.already_drawn = true;
  }
  windows.restore_screen();
  return chosen;
}

bool ask_transfer_file(System& system, FileContext context, bool use_buffer_text) {
  Windows& windows = system.windows;
  windows.prompt_box(transfer_text::kFileNameTitle, kNameTitleColour);
  const FileNameAnswer answer = system.file_select.ask_file_name(context, use_buffer_text);
  windows.restore_screen();
  return answer.key != key::kEsc && answer.length != 0;
}

std::string_view transfer_file_name(const System& system) {
  const FileNameBuffer& buffer = system.shared.file_name;
  size_t n = 0;
  while (n < buffer.length && n < FileNameBuffer::kCapacity && buffer.text[n] != 0) ++n;
  // The view points into the shared buffer, so it is good only until the next name is put there.
  return {reinterpret_cast<const char*>(buffer.text.data()), n};
}

}  // namespace kv
