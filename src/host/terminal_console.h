// The console in the user's own terminal: raw mode and the alternate screen,
// the renderer's frames at most about 60 a second and before the machine
// sleeps (within a burst at most three in 10 ms), keys through the decoder,
// and the terminal put back on every way out.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

#include "host/cast_writer.h"
#include "host/console.h"
#include "host/cp932.h"
#include "host/key_decoder.h"
#include "host/key_script.h"
#include "host/renderer.h"

namespace host {

class TerminalConsole final : public Console {
 public:
  static constexpr int64_t kFrameUs = 16667;
  // Frames before a sleep: at most kBurstFrames in kBurstFrameUs come at
  // once, the next when that time is over. A flood that empties the line
  // every few KiB would otherwise repaint thousands of times a second, while
  // a single change (an echo, the first byte after start-up) is not held.
  static constexpr int64_t kBurstFrameUs = 10000;
  static constexpr int kBurstFrames = 3;
  // Shown at start-up until the menu is first opened (or, without a status
  // line, until the first key).
  static constexpr std::string_view kStartHint = "F1 menu \u00B7 F1 Z 1 quits";

  TerminalConsole(int in_fd, int out_fd, KeyScript* script);
  ~TerminalConsole() override;

  // Takes the terminal over; false with a message when the descriptors are
  // no terminal.
  bool start(std::string& error);

  void poll_keys(pc::Keyboard& keyboard, const pc::Video& video, int64_t now_us) override;
  int input_fd() const override { return hung_up_ ? -1 : in_fd_; }
  int wake_fd() const override;
  int64_t next_deadline_us() const override;
  void present(const pc::Video& video, int64_t now_us, bool force) override;
  void present_before_sleep(const pc::Video& video, int64_t now_us) override;
  void bell() override;
  void status(std::string_view text) override;
  void suspend() override;
  void resume() override;
  void hold() override;
  void show_text(std::string_view text) override;
  void shutdown() override;
  // Everything sent to the terminal from now on also goes to the cast, at
  // the terminal's size.
  void set_cast(CastWriter* cast);

 private:
  void write_all(std::string_view bytes);
  void query_size();
  void ask_for_25_rows();
  void put_size_back();
  void drop_hint();
  void enter();
  void leave();

  int in_fd_;
  int out_fd_;
  bool started_ = false;
  bool suspended_ = false;
  bool held_ = false;
  bool hung_up_ = false;
  termios original_{};
  termios raw_{};
  Cp932 cp932_;
  KeyDecoder decoder_;
  Renderer renderer_;
  KeyInput input_;
  int64_t last_frame_us_ = -kFrameUs;
  bool frame_owed_ = false;  // a frame before a sleep waits for the burst's time
  int64_t burst_start_us_ = -kBurstFrameUs;
  int burst_frames_ = 0;
  int64_t last_read_us_ = -1000000;
  // The size at start when it was one we asked the terminal to change, and
  // whether it did.
  int start_rows_ = 0, start_columns_ = 0;
  bool size_asked_ = false, size_changed_ = false;
  bool hint_on_ = false;
  std::string frame_;
  CastWriter* cast_ = nullptr;
};

}  // namespace host
