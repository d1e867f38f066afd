// The user's side of the virtual PC: where its screen is shown and its keys
// come from. The real terminal, a headless run and tests each have their own.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "pc/keyboard.h"
#include "pc/video.h"

namespace host {

class Console {
 public:
  virtual ~Console() = default;
  // Moves keys that have arrived into the BIOS keyboard buffer while it has
  // room. May look at the screen (a key script waiting for a text).
  virtual void poll_keys(pc::Keyboard& keyboard, const pc::Video& video, int64_t now_us) = 0;
  // A descriptor that becomes readable when keys arrive (-1: none).
  virtual int input_fd() const = 0;
  // A descriptor that becomes readable when the console needs a service
  // point for its own reasons (a signal, a resize), -1: none.
  virtual int wake_fd() const { return -1; }
  // When the console next wants to be polled without input (a scripted wait),
  // in monotonic microseconds; -1 when it does not.
  virtual int64_t next_deadline_us() const = 0;
  // Shows what changed on the screen. `force` skips the frame-rate limit.
  virtual void present(const pc::Video& video, int64_t now_us, bool force) = 0;
  // The loop is about to sleep: the screen must stand as it is while nothing
  // happens. A console that drew a frame a moment ago may draw this one a
  // little later instead, when next_deadline_us has woken the loop for it.
  virtual void present_before_sleep(const pc::Video& video, int64_t now_us) {
    present(video, now_us, true);
  }
  virtual void bell() = 0;
  // A line of the host's own below the PC screen (a lost peer, say); empty clears it.
  virtual void status(std::string_view text) = 0;
  // Hands the terminal to a child process and takes it back.
  virtual void suspend() = 0;
  virtual void resume() = 0;
  // The child has ended: the keys come back, but what it left on the
  // terminal stays in view (for a "press a key" after it) until resume().
  virtual void hold() { resume(); }
  // While held: text the PC writes through DOS, shown below the child's.
  virtual void show_text(std::string_view) {}
  // Puts the user's terminal back as it was; called on every way out.
  virtual void shutdown() = 0;
  // True once the key source is used up and will bring nothing more (a key
  // script that has run to its end).
  virtual bool input_finished() const { return false; }
};

// A console with no screen and no keys: tests push keys into the keyboard
// themselves and read the cells.
class NullConsole final : public Console {
 public:
  // Keys that arrive later, at a monotonic time: a test's user typing while
  // the system waits in a loop of its own.
  void schedule_key(int64_t at_us, pc::KeyEvent key) { scheduled_.push_back({at_us, key}); }

  void poll_keys(pc::Keyboard& keyboard, const pc::Video&, int64_t now_us) override {
    while (!scheduled_.empty() && scheduled_.front().at_us <= now_us && keyboard.has_room()) {
      keyboard.push(scheduled_.front().key);
      scheduled_.pop_front();
    }
  }
  int input_fd() const override { return -1; }
  int64_t next_deadline_us() const override {
    return scheduled_.empty() ? -1 : scheduled_.front().at_us;
  }
  void present(const pc::Video&, int64_t, bool) override {}
  void bell() override { ++bells; }
  void status(std::string_view text) override { status_text = text; }
  void suspend() override {
    suspended = true;
    ++suspends;
  }
  void resume() override {
    if (!suspended) return;
    suspended = false;
    ++resumes;
  }
  void show_text(std::string_view text) override { shown_text += text; }
  void shutdown() override {}
  bool input_finished() const override { return keys_finished && scheduled_.empty(); }

  // No key will ever come (a fuzz run's console): every wait for one ends,
  // as it does in a headless run whose key script is over.
  bool keys_finished = false;
  int bells = 0;
  // Whether a child has the terminal, and how often it was handed over and back.
  bool suspended = false;
  int suspends = 0, resumes = 0;
  std::string shown_text;
  std::string status_text;

 private:
  struct Scheduled {
    int64_t at_us;
    pc::KeyEvent key;
  };
  std::deque<Scheduled> scheduled_;
};

}  // namespace host
