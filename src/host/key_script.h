// The key script of --keys: keys typed by a file, with waits for time and
// for text on the screen, and the queue that puts scripted and typed keys
// into the 15-key BIOS buffer as it has room.
//
// Notation: plain text is typed (UTF-8 as Shift-JIS keys); line breaks only
// lay the script out; {F1}..{F10}, {UP}, {DOWN}, {LEFT}, {RIGHT}, {HOME},
// {DEL}, {PGUP}, {PGDN}, {ALT-H}, {ESC}, {ENTER}, {TAB}, {BS}, {CTRL-A}..
// {CTRL-Z}, {CTRL-\} are keys; {WAIT n} waits n milliseconds; {SCREEN text}
// waits until the text stands on the screen; {{ is a brace.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "host/cp932.h"
#include "pc/keyboard.h"
#include "pc/video.h"

namespace host {

struct ScriptStep {
  enum class Kind { kKey = 0, kWait = 1, kScreen = 2 };
  Kind kind = Kind::kKey;
  pc::KeyEvent key{};
  int64_t wait_ms = 0;
  std::string text;  // UTF-8, for kScreen
  bool operator==(const ScriptStep&) const = default;
};

// Parses a script; on a mistake returns false with a message that names the
// line and column.
bool parse_key_script(std::string_view source, Cp932& cp932, std::vector<ScriptStep>& steps,
                      std::string& error);

class KeyScript {
 public:
  KeyScript(std::vector<ScriptStep> steps, Cp932& cp932) : steps_(std::move(steps)), cp932_(cp932) {}

  // The next key if one is due now; false while waiting or at the end.
  bool next_key(const pc::Video& video, int64_t now_us, pc::KeyEvent& key);
  // The end of a timed wait, -1 when none is running.
  int64_t deadline_us() const {
    if (waiting_) return wait_until_us_;
    return recheck_due_ ? last_screen_check_us_ + kScreenRecheckUs : -1;
  }
  bool finished() const { return next_ >= steps_.size(); }

 private:
  std::vector<ScriptStep> steps_;
  Cp932& cp932_;
  size_t next_ = 0;
  bool waiting_ = false;
  int64_t wait_until_us_ = 0;
  bool screen_checked_ = false;
  uint64_t screen_changes_ = 0;
  // A screen that keeps changing is searched at most once a millisecond, so
  // that a fast line is not slowed by building the screen's text per byte.
  static constexpr int64_t kScreenRecheckUs = 1000;
  int64_t last_screen_check_us_ = 0;
  bool recheck_due_ = false;
};

// Keys on their way to the BIOS buffer: the script's first, then the
// user's, which wait while the script has a key ready.
class KeyInput {
 public:
  void set_script(KeyScript* script) { script_ = script; }
  std::deque<pc::KeyEvent>& typed() { return typed_; }
  void deliver(pc::Keyboard& keyboard, const pc::Video& video, int64_t now_us);
  int64_t deadline_us() const { return script_ != nullptr ? script_->deadline_us() : -1; }
  bool script_finished() const { return script_ == nullptr || script_->finished(); }
  // Nothing more will come: the script has run out and no key waits here.
  bool exhausted() const { return script_finished() && typed_.empty() && !script_held_; }

 private:
  KeyScript* script_ = nullptr;
  std::deque<pc::KeyEvent> typed_;
  bool script_held_ = false;
  pc::KeyEvent held_{};
};

}  // namespace host
