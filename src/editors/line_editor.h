// The line editor (menu command O, F8): one edit line on screen row 23 below
// the live terminal, edited key by key from the main loop and sent one
// character per main-loop pass through the terminal key path.
#pragma once

#include <array>
#include <cstdint>

namespace kv {

class System;

class LineEditor {
 public:
  // 79 characters and the zero.
  static constexpr uint8_t kCapacity = 80;

  explicit LineEditor(System& system) : system_(system) {}

  // Menu command O: opens the editor when it is closed, closes it when open.
  void toggle();
  void open();
  void close();
  bool is_open() const { return open_; }

  // A key that is not the menu key, while the editor is open and not sending.
  void key(uint8_t key);
  // While this is true the main loop calls send_step once per pass instead
  // of reading the keyboard.
  bool sending() const { return send_state_ != SendState::kIdle; }
  // Passes the next byte of the text (or the final CR) to the key path, or
  // finishes the sending.
  void send_step();

 private:
  enum class SendState : uint8_t { kIdle = 0, kText = 1, kFinalCr = 2 };
  // Enter: with CR, then emptied; Down: with CR, kept; Up: no CR, emptied.
  enum class SendMode : uint8_t { kEnter, kDown, kUp };

  void start_sending(SendMode mode);
  void finish_sending();
  void pass_to_terminal(uint8_t byte);
  void empty_line();
  // One editing step of the field with the key; key 0 only shows the text.
  void field_step(uint8_t key);
  void take_focus();
  void give_focus();
  void run_field(uint8_t key, bool keep_position);

  System& system_;
  std::array<uint8_t, kCapacity> text_{};
  bool open_ = false;

  SendState send_state_ = SendState::kIdle;
  SendMode send_mode_ = SendMode::kEnter;
  uint8_t send_position_ = 0;
  bool second_byte_next_ = false;  // the byte at the send position ends a pair

  // The terminal's side while the edit line has the focus.
  uint8_t terminal_row_ = 0, terminal_column_ = 0;
  uint8_t terminal_attribute_ = 0x0F;
  bool cursor_was_hidden_ = false;
  // The field's place between keys (the input field is shared with others).
  uint8_t field_position_ = 0;
  uint8_t field_row_ = 23, field_column_ = 0;
};

}  // namespace kv
