// The RS-232C setting dialog: the item list over the line settings string
// and the questions behind each item, all on the working settings.
#include <array>
#include <string_view>

#include "screen/windows.h"
#include "serial/line_settings.h"
#include "sys/services.h"

namespace kv {

namespace {

// Runs a modal menu that edits `working` item by item and hands the result to the port driver only
// when the last item is picked. `rs232c_dialog` shows the item list through `ask`, which turns a
// key or a pick into an item number, and sends that number to the matching `ask_` method. Two-way
// questions go through `two_choice`, which builds its list with `question_list`. The answers
// change fields and bits of `working` alone, so leaving with ESC needs nothing more than the
// `undo` copy taken at the start.
constexpr uint8_t kEsc = 0x1B;

// Fixed-stride, zero-padded item tables as select_list reads them.
template <size_t Count, size_t Stride>
struct ItemTable {
  // Zero-filled first, and the copy stops at Stride - 1 characters, so each item ends in at least
  // one zero; a longer text is cut without an error. "Baud rate = 1" has 13 characters and just
  // fits stride 14.
  std::array<uint8_t, Count * Stride> bytes{};
  constexpr ItemTable(std::array<std::string_view, Count> texts) {
    for (size_t i = 0; i < Count; ++i)
      for (size_t c = 0; c < texts[i].size() && c + 1 < Stride; ++c)
        bytes[i * Stride + c] = static_cast<uint8_t>(texts[i][c]);
  }
};

constexpr ItemTable<6, 14> kSettingItems({"Baud rate = 1", "X flow    = 2", "Data bit  = 3",
                                          "Parity    = 4", "Stop bit  = 5", "Completion= 6"});
constexpr ItemTable<9, 10> kBaudItems({"300  = 1 ", "1200 = 2 ", "2400 = 3 ", "4800 = 4 ",
                                       "9600 = 5 ", "19200= 6 ", "38400= 7 ", "57600= 8 ",
                                       "11520= 9 "});
constexpr ItemTable<2, 12> kYesNo({"Yes = 1    ", "No  = 2    "});
constexpr ItemTable<2, 12> kDataBitItems({"8 bit  = 1 ", "7 bit  = 2 "});
constexpr ItemTable<2, 12> kParityKindItems({"Odd  = 1   ", "even = 2   "});
constexpr ItemTable<2, 12> kStopBitItems({"1 bit  = 1 ", "2 bit  = 2 "});

constexpr std::string_view kSettingTitle = " RS-232C Setting";
constexpr std::string_view kBaudTitle = " Setting of the baud rate";
constexpr std::string_view kXFlowQuestion = " Is X flow control done?";
constexpr std::string_view kHardFlowQuestion = " Is a hard flow control?";
constexpr std::string_view kDataBitQuestion = " Data bit selection";
constexpr std::string_view kParityQuestion = " Is the parity selected?";
constexpr std::string_view kParityKindQuestion = " Setting of parity";
constexpr std::string_view kStopBitQuestion = " Setting of stop bit";

constexpr Colour kTextColour{1, 70};

// Shows a list until the answer is Enter on an item, a digit of an item, or
// ESC: the item number, or 0 for ESC. Any other key beeps and asks again.
uint8_t ask(pc::Machine& pc, Windows& windows, Services& services, ListDescription list) {
  // A digit counts as an answer without Enter: with 6 items the keys '1' to '6' return 1 to 6, and
  // '7' beeps. Key 0 and a terminated machine end the loop like ESC, otherwise it could spin
  // without an answer. After a wrong key the list keeps its current item and is marked as already
  // drawn.
  for (;;) {
    windows.list_reset();
    const ListResult r = windows.select_list(list);
    if (r.chosen && r.current >= 1 && r.current <= list.item_count) return r.current;
    if (r.key >= '1' && r.key < '1' + list.item_count) return static_cast<uint8_t>(r.key - '0');
    if (r.key == 0 || r.key == kEsc || pc.terminated()) return 0;
    services.beep();
    list.current = r.current;
    list.already_drawn = true;
  }
}

ListDescription question_list(std::string_view title, const uint8_t* items) {
  ListDescription list;
  list.rect = BoxRect{8, 3, 11, 42};
  list.title = title;
  list.title_colour = Colour{1, 12};
  list.text_colour = kTextColour;
  list.item_count = 2;
  // Must equal the Stride of the table passed in `items`; the two-item tables above all use 12.
  list.item_stride = 12;
  list.items = items;
  list.first_selectable = 1;
  list.last_selectable = 2;
  list.current = 1;
  return list;
}

}  // namespace

// The questions draw over the screen that the item list saved: there is one
// save area, and restoring it after a question must give back the picture
// from before the dialog.
uint8_t LineSettings::two_choice(std::string_view title, const uint8_t* items) {
  // The answer comes back as the character '1' or '2', or as `kEsc`, so callers compare with
  // characters and not with item numbers.
  const uint8_t answer = ask(pc_, windows_, services_, question_list(title, items));
  return answer == 0 ? kEsc : static_cast<uint8_t>('0' + answer);
}

void LineSettings::ask_baud() {
  ListDescription list;
  list.rect = BoxRect{1, 1, 11, 40};
  list.title = kBaudTitle;
  list.title_colour = Colour{1, 32};
  list.text_colour = kTextColour;
  list.item_count = 9;
  list.item_stride = 10;
  list.items = kBaudItems.bytes.data();
  list.first_selectable = 1;
  list.last_selectable = 9;
  list.current = 1;
  const uint8_t answer = ask(pc_, windows_, services_, list);
  // "1" is 300 baud; 75, 150 and 600 are not offered.
  if (answer == 1) working.baud_index = 3;
  // Answers from 2 up follow the baud index in step: 2 gives index 5 (1200), 5 gives index 8
  // (9600) and 9 gives index 12, divisor 1. ESC returns 0, which matches neither test and keeps
  // the old speed.
  if (answer >= 2) working.baud_index = static_cast<uint8_t>(answer + 3);
}

void LineSettings::ask_x_flow() {
  const uint8_t answer = two_choice(kXFlowQuestion, kYesNo.bytes.data());
  if (answer == '1') {
    working.mode_byte |= mode_bit::kXonXoff;
  } else if (answer == '2') {
    // The XON/XOFF bit is already off when the second question appears, so ESC there keeps that
    // change and leaves `hardware_flow` as it was. Answering Yes to the first question doesn't
    // touch `hardware_flow`.
    working.mode_byte &= static_cast<uint8_t>(~mode_bit::kXonXoff);
    const uint8_t hard = two_choice(kHardFlowQuestion, kYesNo.bytes.data());
    if (hard == '1') working.hardware_flow = 1;
    if (hard == '2') working.hardware_flow = 0;
  }
}

void LineSettings::ask_data_bits() {
  const uint8_t answer = two_choice(kDataBitQuestion, kDataBitItems.bytes.data());
  if (answer == kEsc) return;
  // Both bits of the field are cleared before the new value goes in: from 0x4C, 7 bits gives 0x48
  // and the other settings stay.
  working.mode_byte =
      static_cast<uint8_t>((working.mode_byte & ~mode_bit::kDataBits) |
                           (answer == '1' ? mode_bit::kEightBits : mode_bit::kSevenBits));
}

void LineSettings::ask_parity() {
  const uint8_t answer = two_choice(kParityQuestion, kYesNo.bytes.data());
  if (answer == '2') {
    // The even bit is left alone while parity is off, so turning parity on again and pressing ESC
    // at the kind question brings back the earlier kind.
    working.mode_byte &= static_cast<uint8_t>(~mode_bit::kParityOn);
  } else if (answer == '1') {
    working.mode_byte |= mode_bit::kParityOn;
    const uint8_t kind = two_choice(kParityKindQuestion, kParityKindItems.bytes.data());
    if (kind == '1') working.mode_byte &= static_cast<uint8_t>(~mode_bit::kParityEven);
    if (kind == '2') working.mode_byte |= mode_bit::kParityEven;
  }
}

void LineSettings::ask_stop_bits() {
  const uint8_t answer = two_choice(kStopBitQuestion, kStopBitItems.bytes.data());
  if (answer == kEsc) return;
  // Clearing first matters here, because the one-stop-bit value is contained in the two-stop-bit
  // value: OR alone could never turn 0xC0 back into 0x40.
  working.mode_byte =
      static_cast<uint8_t>((working.mode_byte & ~mode_bit::kStopBits) |
                           (answer == '1' ? mode_bit::kOneStopBit : mode_bit::kTwoStopBits));
}

void LineSettings::complete_dialog() {
  PortDriver& port = ports_[working_port == 0 ? 0 : 1];
  // The interrupt handler fills and drains the same rings, so it is masked while their counts and
  // positions are reset. The clearing has to happen here because `port_setup` leaves rings and
  // flow flags as they are.
  port.mask_interrupt();
  port.clear_receive_ring();
  port.clear_transmit_ring();
  port.clear_flow_flags();
  port.allow_transmit();
  port.unmask_interrupt();
  port.port_setup(working);
}

void LineSettings::rs232c_dialog(uint8_t start_item) {
  Windows& windows = windows_;
  undo = working;
  format();
  dialog_item_ = start_item;
  for (;;) {
    // Saved anew on each turn, since each turn ends by restoring. The item list and the question
    // after it are both drawn after this save, so one restore removes both.
    windows.save_screen();
    ListDescription list;
    list.rect = BoxRect{10, 30, 18, 69};
    list.title = kSettingTitle;
    list.title_colour = Colour{1, 12};
    list.text_colour = kTextColour;
    list.header = string_.data();
    list.item_count = 6;
    list.item_stride = 14;
    list.items = kSettingItems.bytes.data();
    list.item_row_offset = 1;
    list.first_selectable = 1;
    list.last_selectable = 6;
    list.current = dialog_item_;
    const uint8_t item = ask(pc_, windows_, services_, list);
    if (item == 0) {
      // ESC drops every change made in this dialog; the port is untouched.
      working = undo;
      windows.restore_screen();
      format();
      return;
    }
    // Remembered so that the list opens again on the item just handled.
    dialog_item_ = item;
    switch (item) {
      case 1:
        ask_baud();
        break;
      case 2:
        ask_x_flow();
        break;
      case 3:
        ask_data_bits();
        break;
      case 4:
        ask_parity();
        break;
      case 5:
        ask_stop_bits();
        break;
      // Only item 6 gets here: `ask` returns 0 to 6, and 0 has already left the loop.
      default:
        complete_dialog();
        windows.restore_screen();
        format();
        return;
    }
    windows.restore_screen();
    format();
  }
}

}  // namespace kv
