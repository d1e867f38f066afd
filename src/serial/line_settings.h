// The line settings of both ports, the working settings through which they
// are edited and applied, their text forms (the line settings string and
// the comma-separated settings text) and the RS-232C setting dialog.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "serial/line_options.h"
#include "serial/port_driver.h"

namespace kv {

class Services;
class Windows;

// What the parser does with a valid text: the caller applies it to a port,
// it is only checked (the working settings come back), or it stays in the
// working settings for the start-up code to store.
enum class ParseMode { kApply = 0, kCheck = 1, kSettingsFile = 2 };

class LineSettings {
 public:
  static constexpr size_t kStringLength = 20;

  LineSettings(pc::Machine& pc, std::array<PortDriver, 2>& ports, Windows& windows,
               Services& services)
      : pc_(pc), ports_(ports), windows_(windows), services_(services) {}

  // Working settings := the port's record, working port := that port.
  void load(int port);
  // The port's record := the working settings.
  void store(int port);
  // Writes the working settings into the line settings string.
  void format();
  // 0 for a valid text, 1 for an invalid one (the working settings are then
  // as they were). Never tells the user.
  int parse(std::span<const uint8_t> text, ParseMode mode);
  int parse(std::string_view text, ParseMode mode);
  // RSSET and RSSETB after a valid parse: program the port from the
  // working settings, format them and store them as the port's record.
  void apply_to_port(int port);
  // Start-up: load the port's record and program the port from it.
  void setup_port(int port);
  // Settings key R of the start-up file: a valid text becomes the record of
  // both ports; an invalid one changes nothing. 0 or 1 as parse.
  int apply_settings_file(std::span<const uint8_t> text);
  // 0 when the parser would take the text, 1 when not; touches no settings.
  static int check_text(std::string_view text);
  // Start-up, after "HPRI": each port's settings from the command line
  // (--line1, --line2) go through the parser as an R line's do, and win
  // over the file for what they name.
  void apply_command_line();

  // The RS-232C setting dialog on the working settings (menu command F);
  // the caller loads them before and stores them after. Its item list opens
  // on `start_item` and remembers the last item chosen.
  void rs232c_dialog(uint8_t start_item = 1);

  std::string_view settings_string() const {
    return {reinterpret_cast<const char*>(string_.data()), kStringLength};
  }
  const uint8_t* settings_string_bytes() const { return string_.data(); }

  std::array<PortSettings, 2> records{};  // COM1, COM2
  PortSettings working{};
  uint8_t working_port = 0;
  PortSettings undo{};
  std::array<LineRequest, 2> command_line{};  // COM1, COM2

 private:
  // Steps of the dialog, each a question on the working settings.
  void ask_baud();
  void ask_x_flow();
  void ask_data_bits();
  void ask_parity();
  void ask_stop_bits();
  void complete_dialog();
  // A two-choice question: '1', '2' or ESC (other answers beep and ask again).
  uint8_t two_choice(std::string_view title, const uint8_t* items);

  pc::Machine& pc_;
  std::array<PortDriver, 2>& ports_;  // COM1, COM2
  Windows& windows_;
  Services& services_;
  std::array<uint8_t, kStringLength + 1> string_ = {'B', '1', '2', '0', '0',  '-',  'C',
                                                    '8', '-', 'S', '1', '-',  'P',  'N',
                                                    '-', '-', 'X', 'Y', 0x0D, 0x0A, 0};
  uint8_t dialog_item_ = 1;
};

}  // namespace kv
