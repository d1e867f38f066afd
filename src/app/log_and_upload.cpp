// Menu commands B (the log file) and A (the text upload and its type mode),
// with the echo of received data that paces an upload.
#include "app/menu_commands.h"
#include "app/menu_files.h"
#include "app/menu_messages.h"
#include "app/system.h"
#include "screen/display.h"
#include "screen/windows.h"

namespace kv {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kEchoOfEsc = '^';
constexpr uint32_t kMessageTicks = 20;  // about 1.1 s for a message to be read
constexpr int kQuietSeconds = 6;        // changes of the clock's seconds
constexpr Colour kNameTitleColour{1, 42};
constexpr Colour kLogNameColour{1, 62};
constexpr Colour kTransmittedColour{1, 62};
constexpr Colour kUploadTitleColour{1, 52};
constexpr Colour kUploadTextColour{1, 70};
constexpr uint8_t kLogNameRow = 3, kInputRow = 2, kInputColumn = 2;
// The work area between the upload screen's title bar and help bar.
constexpr uint8_t kUploadTop = 1, kUploadBottom = 22, kUploadLeft = 0, kUploadRight = 79;
constexpr uint8_t kReadWrite = 2, kRead = 0, kNormalFile = 0;

}  // namespace

bool MenuFiles::log_on() const {
  return (system_.terminal.capture_flags & capture_bit::kMenuLog) != 0;
}

void MenuFiles::show_and_wait(std::string_view text) {
  system_.display.print_string(text);
  system_.services.delay_ticks(kMessageTicks);
}

void MenuFiles::log_file_making() {
  Display& d = system_.display;
  Services& services = system_.services;
  Windows& windows = system_.windows;
  windows.prompt_box(menu_text::kFileNameTitle, kNameTitleColour);
  if (log_on()) {
    windows.cursor_to(kLogNameRow, kInputColumn);
    d.set_colour(kLogNameColour.flags, kLogNameColour.number);
    d.print_string(menu_text::kLogFileLabel);
    d.print_string(log_file_name.view());
    windows.cursor_to(kInputRow, kInputColumn);
  }
  const FileNameAnswer answer = system_.file_select.ask_file_name(FileContext::kNone);
  if (answer.key == kEsc) {
    windows.restore_screen();
    return;
  }
  const bool was_open = services.slot_handle(slot::kLog) != 0;
  if (was_open) services.file_close(slot::kLog);
  system_.terminal.capture_flags &= static_cast<uint8_t>(~capture_bit::kMenuLog);
  if (answer.length == 0) {
    show_and_wait(was_open ? menu_text::kDownloadEnd : menu_text::kDiscontinued);
  } else if (open_log(system_.shared.file_name.view()) != 0) {
    show_and_wait(menu_text::kFileError);
  }
  windows.restore_screen();
}

// An existing log grows at its end; only a file that does not exist yet is
// created, so that a file which merely cannot be opened is never emptied.
int MenuFiles::open_log(std::string_view name) {
  Services& services = system_.services;
  if (services.file_open(name, kReadWrite, slot::kLog) == 0) {
    if (services.file_seek_append(slot::kLog) != 0) return 1;
  } else if (system_.pc.dos.last_error() != pc::dos_error::kFileNotFound ||
             services.file_create(name, kNormalFile, slot::kLog) != 0) {
    return 1;
  }
  log_file_name.set(name);
  system_.terminal.capture_flags |= capture_bit::kMenuLog;
  return 0;
}

void MenuFiles::text_uploading() {
  const uint8_t pacing =
      two_choice_prompt(system_, menu_text::kHighSpeedQuestion, ChoiceSet::kYesNo);
  system_.windows.restore_screen();
  if (pacing != '1' && pacing != '2') return;
  high_speed = pacing == '1';
  // A file shown in type mode is followed by the list again, until ESC.
  while (ask_upload_file()) {
    const bool type_mode = system_.file_select.upload_type_mode;
    if (system_.services.file_open(system_.shared.file_name.view(), kRead, slot::kProgram) != 0) {
      show_and_wait(menu_text::kFileError);
      system_.windows.restore_screen();
      return;
    }
    upload_file(type_mode);
    if (!type_mode) return;
  }
}

bool MenuFiles::ask_upload_file() {
  Windows& windows = system_.windows;
  windows.prompt_box(menu_text::kFileNameTitle, kNameTitleColour);
  const FileNameAnswer answer = system_.file_select.ask_file_name(FileContext::kTextUpload);
  if (answer.key != kEsc && answer.length != 0) return true;
  if (answer.key != kEsc) system_.display.print_string(menu_text::kDiscontinued);
  system_.services.delay_ticks(kMessageTicks);
  windows.restore_screen();
  return false;
}

void MenuFiles::upload_file(bool type_mode) {
  Windows& windows = system_.windows;
  // The upload screen saves the picture from before the command, not the
  // prompt still standing on it.
  windows.restore_screen();
  windows.screen_frame(type_mode ? menu_text::kTypeTitle : menu_text::kUploadTitle,
                       menu_text::kUploadHelp, kUploadTitleColour, kUploadTextColour);
  windows.open_window(kUploadTop, kUploadBottom, kUploadLeft, kUploadRight, window_slot::k4, true);
  const StreamResult result = text_upload(high_speed, type_mode);
  windows.close_window(window_slot::k4);
  if (result == StreamResult::kReadError) {
    // The message stays on the terminal screen, where it can be read.
    windows.restore_screen();
    system_.services.beep();
    system_.display.print_string(menu_text::kFileError);
    return;
  }
  if (!type_mode) {
    windows.restore_screen();
    transmitted_message();
    return;
  }
  if (result != StreamResult::kAborted) wait_after_type();
  windows.restore_screen();
}

StreamResult MenuFiles::text_upload(bool high_speed_mode, bool type_mode) {
  high_speed = high_speed_mode;
  return system_.app.file_streaming_loop(type_mode ? StreamSource::kTypeMode
                                                   : StreamSource::kUpload);
}

StreamResult MenuFiles::program_upload(bool high_speed_mode) {
  Windows& windows = system_.windows;
  windows.screen_frame(menu_text::kUploadTitle, menu_text::kUploadHelp, kUploadTitleColour,
                       kUploadTextColour);
  windows.open_window(kUploadTop, kUploadBottom, kUploadLeft, kUploadRight, window_slot::k4, true);
  const StreamResult result = text_upload(high_speed_mode, false);
  windows.close_window(window_slot::k4);
  windows.restore_screen();
  if (result != StreamResult::kReadError) transmitted_message();
  return result;
}

void MenuFiles::transmitted_message() {
  Display& d = system_.display;
  const uint8_t attribute = d.current_attribute;
  const uint8_t colour_attribute = d.last_colour_attribute;
  d.set_colour(kTransmittedColour.flags, kTransmittedColour.number);
  d.print_string(menu_text::kTransmitted);
  d.current_attribute = attribute;
  d.last_colour_attribute = colour_attribute;
}

// A key, or six changes of the clock's seconds, before the list comes back.
void MenuFiles::wait_after_type() {
  Services& services = system_.services;
  pc::Machine& pc = system_.pc;
  uint8_t last_second = pc.dos_time().second;
  for (int changes = 0; changes < kQuietSeconds && !pc.terminated();) {
    services.background_step();
    if (services.read_key() != 0) {
      if (system_.shared.pending_key != 0) services.read_key();
      return;
    }
    const uint8_t second = pc.dos_time().second;
    if (second != last_second) {
      last_second = second;
      ++changes;
    }
    services.idle_turn();
  }
}

int MenuFiles::echo_received() {
  Display& d = system_.display;
  PortDriver& port = system_.ports[system_.terminal.active_port == 0 ? 0 : 1];
  // What waits now, and no more: a peer that never stops must not hold the
  // upload here.
  int echoed = 0;
  for (; echoed < PortDriver::kReceiveRingSize; ++echoed) {
    const uint16_t received = port.line_receive();
    if (received == kNoByte) break;
    d.put_char(received == kEsc ? kEchoOfEsc : static_cast<uint8_t>(received));
  }
  return echoed;
}

void MenuFiles::closing_exchange() {
  Services& services = system_.services;
  pc::Machine& pc = system_.pc;
  services.beep();
  uint8_t last_second = pc.dos_time().second;
  for (int quiet = 0; quiet < kQuietSeconds && !pc.terminated();) {
    services.background_step();
    if (services.read_key() != 0) {
      if (system_.shared.pending_key != 0) services.read_key();
      break;
    }
    const bool heard = echo_received() != 0;
    if (heard) quiet = 0;
    const uint8_t second = pc.dos_time().second;
    if (second != last_second) {
      last_second = second;
      if (!heard) ++quiet;
    }
    if (!heard) services.idle_turn();
  }
  services.beep();
}

}  // namespace kv
