// The state the application core shares with the rest of the system: the
// file name buffer, the active port, the terminal options, the status word,
// the capture flags and the start-up settings. One record per run.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kv {

// A zero-terminated text field of fixed capacity (the settings fields).
template <size_t N>
struct TextField {
  std::array<uint8_t, N + 1> bytes{};
  constexpr TextField() = default;
  explicit constexpr TextField(std::string_view text) { set(text); }
  constexpr void set(std::string_view text) {
    size_t n = 0;
    for (; n < text.size() && n < N; ++n) bytes[n] = static_cast<uint8_t>(text[n]);
    bytes[n] = 0;
  }
  size_t size() const {
    size_t n = 0;
    while (n < N && bytes[n] != 0) ++n;
    return n;
  }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes.data()), size()}; }
  static constexpr size_t capacity() { return N; }
};

// One length byte, up to 58 characters and a terminating zero.
struct FileNameBuffer {
  static constexpr size_t kCapacity = 58;
  uint8_t length = 0;
  std::array<uint8_t, kCapacity + 1> text{};

  FileNameBuffer() { set("AUTOEXEC.PRG"); }
  void set(std::string_view name) {
    length = 0;
    for (; length < name.size() && length < kCapacity; ++length)
      text[length] = static_cast<uint8_t>(name[length]);
    text[length] = 0;
  }
  std::string_view view() const { return {reinterpret_cast<const char*>(text.data()), length}; }
};

// Status word bits (reported by STATUS).
namespace status_bit {
inline constexpr uint16_t kCom1Dead = 0x8000, kCom2Dead = 0x4000;
inline constexpr uint16_t kReceiveRunning = 0x2000, kSendRunning = 0x1000;
inline constexpr uint16_t kReceiveFailed = 0x0800, kSendFailed = 0x0400;
inline constexpr uint16_t kMenuCom2 = 0x0200, kMenuRelay = 0x0100;
inline constexpr uint16_t kInterruptA = 0x0080, kInterruptB = 0x0040, kInterruptK = 0x0020;
}  // namespace status_bit

// Capture flags and selection bits.
namespace capture_bit {
inline constexpr uint8_t kMenuLog = 0x01, kProgramCapture = 0x02;
inline constexpr uint8_t kSelectA = 0x01, kSelectB = 0x02;
}  // namespace capture_bit

struct Core {
  FileNameBuffer file_name;
  uint8_t active_port = 0;        // 0 COM1, 1 COM2
  uint8_t receive_polling = 0;    // 0 both, 1 COM2 only, 2 COM1 only
  uint8_t pending_key = 0;        // second code of a two-code key
  uint8_t pacing_factor = 15;
  uint8_t startup_colour_digit = '7';
  bool start_in_editor = false;
  bool menu_window_open = false;

  // Menu lock: 0..8 characters (PWSET).
  uint8_t menu_lock_length = 0;
  std::array<uint8_t, 8> menu_lock{};

  // Terminal options.
  bool local_echo = false;
  bool key_sending = true;
  bool lf_after_cr = false;
  bool relay = false;
  bool display_off = false;  // received data not shown while a program runs

  // The key event of the running program and the last typed key.
  bool key_event = false;
  uint8_t last_key = 0;

  uint16_t status_word = 0;

  // Capture state of the log file and the program's capture files.
  uint8_t capture_flags = 0;
  uint8_t capture_selection = 0;
  uint8_t capture_pause = 0;

  // Binary transfers on COM1 (receive, send) while they run.
  bool transfer_receive_running = false;
  bool transfer_send_running = false;
  bool transfer_running() const { return transfer_receive_running || transfer_send_running; }
  // Set by the transfer engine around its own sends and receives on COM1.
  bool transfer_access = false;
  // ESC on the help screen asks a running transfer to stop.
  bool transfer_abort_request = false;

  // Start-up settings ("HPRI").
  TextField<19> program_pattern{"*"};
  TextField<19> upload_pattern{"*.*"};
  TextField<19> binary_pattern{"*.*"};
  std::array<TextField<39>, 4> shell_entries{};
  TextField<32> interpreter_path{"C:\\COMMAND.COM"};

  // The text upload shows the file instead of sending it: the file was
  // chosen with T in the file selection list.
  bool upload_type_mode = false;

  // The 12-line editor's text ("ED12"): 12 zero-terminated slots of 60 bytes.
  std::array<std::array<uint8_t, 60>, 12> editor_lines{};
};

}  // namespace kv
