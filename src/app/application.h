// The application core: start-up, the main loop and its passes, the menu key
// with the menu lock, the file streaming loop (the start-up files, the text
// upload and its type mode), and the exit routine.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kv {

class System;
class TextLines;

// What the file streaming loop reads a file for.
enum class StreamSource { kUpload, kTypeMode, kEditorText, kSettings };
enum class StreamResult { kOk, kReadError, kAborted };

inline constexpr std::string_view kVersionText = "KORVETUN Ver. E3.32b (2019/07/05)";

class Application {
 public:
  explicit Application(System& system);

  // Start-up, run once: the start-up program, "ED12", "HPRI", the serial
  // ports, the start-up screen.
  void start_up();
  // Passes until the machine has terminated.
  void main_loop();
  // How long an idle pass may sleep while a program or a transfer runs:
  // until the next moment the running code can see (-1: no limit).
  int64_t idle_limit_us();
  // One main-loop pass; true when it did something (a key, a received byte,
  // a finished command), so the caller idles only after an empty pass.
  bool pass();
  // Step 1 of a pass, also run by the modal loops that keep transfers going;
  // true when a running transfer took or sent something.
  bool background_step();
  // The menu key was read: the menu lock, the menu or a function key's
  // letter, and the command.
  void menu_key();
  // Closes the files, restores the ports, writes the end message and ends
  // the process. Does not return to the caller's work: the machine is
  // terminated afterwards and every loop leaves.
  void exit_routine();

  // Reads the file open on file slot 0 byte by byte for its source, until its
  // end, a 1Ah, a read error or ESC; S pauses. The file is closed after.
  StreamResult file_streaming_loop(StreamSource source);
  // Settings key R: a valid settings text becomes the line settings of both ports.
  void apply_line_settings_text(std::span<const uint8_t> text);

  // --exit-after-program: leave when the start-up program ends, with status
  // 0 after END and 1 after an error or a failed load.
  bool exit_after_program = false;
  // --headless: once the key script has run out and nothing runs any more
  // (no program, no transfer), nothing can happen again: leave.
  bool leave_when_input_ends = false;

  // Menu lock: 0..8 characters (PWSET).
  uint8_t menu_lock_length = 0;
  std::array<uint8_t, 8> menu_lock{};
  bool menu_window_open = false;

 private:
  bool menu_lock_passes();
  void upload_byte(uint8_t byte);
  bool passed_over(TextLines& lines);
  uint8_t wait_for_key();
  bool take_program_name();
  void leave_after_program();
  // A pass's look at both receive paths (as the receive polling setting
  // allows); true when one of them took a byte. Inline in the loop's
  // passes (defined before them, in application.cpp).
  [[gnu::always_inline]] inline bool receive_step();
  // A key read in a pass: the menu, the line editor or the terminal.
  void take_key(uint8_t key);
  bool only_the_terminal_runs() const;
  bool terminal_passes();
  // Passes in a row of terminal_passes that would each find no key and take
  // a byte from one port that only goes to the screen (and the log), while
  // the service points have nothing to do but count: done as one, up to
  // `limit` of them. How many; 0 when the next pass is not one of these.
  size_t shown_passes(size_t limit);
  // Neither transmitter's restart nor a look at the keyboard would do
  // anything now (no transmitter stopped with bytes waiting, no key).
  bool nothing_to_restart_or_read() const;

  System& system_;
  uint8_t exit_code_ = 0;
};

}  // namespace kv
