// The line input field (edit_line): an insert-only one-line editor at the
// cursor, aware of Shift-JIS double-byte characters, run to its end or one
// key at a time so that the editors can drive it from their own loops.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pc {
class Dos;
class Machine;
}

namespace kv {

class Display;
class Services;

// How edit_line takes its keys.
enum class EditMode : uint8_t {
  kRun = 0,               // waits for keys and edits until the field ends
  kOneKey = 1,            // waits for one key, handles it and returns
  kPoll = 2,              // returns at once when no key is waiting, else handles one
  kGivenKey = 3,          // handles the caller's key and returns
  kGivenKeyThenRun = 4,   // handles the caller's key, then goes on as kRun
};

// What the caller sets before each call.
struct EditLineParams {
  std::span<uint8_t> text;  // the starting text in, the result out
  uint8_t terminator = 0;
  uint8_t capacity = 1;     // buffer size with the terminator, at most 128
  bool display = true;
  bool end_on_full = false;  // a key that does not fit ends the field
  EditMode mode = EditMode::kRun;
  std::array<uint8_t, 4> end_keys{0x0D, 0x0D, 0x0D, 0x0D};  // besides CR
  bool highlight = false;    // the block cursor
  uint8_t normal_code = 0xE1;  // engine attribute codes
  uint8_t cursor_code = 0xC5;
  bool keep_position = false;  // start where the previous call left off
  uint8_t key = 0;             // the caller's key (kGivenKey, kGivenKeyThenRun)
};

struct EditLineResult {
  uint8_t length = 0;
  uint8_t key = 0;        // the last key (0 when none was used)
  bool bumped = false;    // a key hit an edge or the capacity
  bool key_used = true;   // false when kPoll found no key
};

// The largest character boundary of `text` at or below `limit`, walking by
// the operating system's lead-byte table, so that a cut never parts the two
// bytes of a double-byte character.
size_t character_boundary(const pc::Dos& dos, std::span<const uint8_t> text, size_t limit);

class InputField {
 public:
  static constexpr size_t kMaxCapacity = 128;

  InputField(pc::Machine& pc, Display& display, Services& services)
      : pc_(pc), display_engine_(display), services_(services) {}

  EditLineResult edit_line(const EditLineParams& params);

  // Where the last call returned; a keep-position call starts here. Callers
  // that share the field with others keep their own copy and put it back.
  uint8_t saved_position = 0;
  uint8_t saved_row = 0, saved_column = 0;

 private:
  enum class Outcome { kGoOn, kEnd };

  void begin(const EditLineParams& params);
  bool take(uint8_t key, EditMode mode);  // true when the field ends
  Outcome handle(uint8_t key);
  Outcome second_byte(uint8_t key);
  Outcome printable(uint8_t key);
  void back_space();
  void delete_here();
  void move_left();
  void move_right();
  void clear_all();
  uint8_t wait_key();  // 0 when no key can come any more
  bool no_more_keys();
  bool is_end_key(uint8_t key) const;

  // Text structure by the lead-byte table.
  bool is_lead(uint8_t byte) const;
  uint8_t char_size_at(size_t index) const;
  size_t char_start_before(size_t index) const;
  void insert(std::span<const uint8_t> bytes);
  void remove(size_t index, size_t count);

  // The screen side.
  void unpaint();
  void paint();
  void show_rest(size_t from, size_t new_bytes);
  void blank(size_t cells);

  pc::Machine& pc_;
  Display& display_engine_;
  Services& services_;

  std::array<uint8_t, kMaxCapacity + 1> work_{};
  size_t length_ = 0;
  size_t position_ = 0;
  size_t capacity_ = 1;
  uint8_t terminator_ = 0;
  bool display_ = true;
  bool end_on_full_ = false;
  std::array<uint8_t, 4> end_keys_{};
  bool highlight_ = false;
  uint8_t normal_attribute_ = 0x0F, cursor_attribute_ = 0x60;  // screen attributes

  uint8_t start_row_ = 0, start_column_ = 0;
  // The painted block cursor: where, and over how many cells (0: none).
  uint8_t painted_row_ = 0, painted_column_ = 0, painted_width_ = 0;

  // A lead byte waiting for its second byte, and whether the pair will fit.
  bool lead_pending_ = false;
  uint8_t lead_byte_ = 0;
  bool lead_fits_ = false;

  uint8_t last_key_ = 0;
  bool bumped_ = false;
};

}  // namespace kv
