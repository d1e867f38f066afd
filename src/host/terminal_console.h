// The console in the user's own terminal: raw mode and the alternate screen,
// the renderer's frames at most about 60 a second and whenever the machine
// goes idle, keys through the decoder, and the terminal put back on every way
// out.
#pragma once

#include <termios.h>

#include <string>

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
  int64_t last_read_us_ = -1000000;
  std::string frame_;
  CastWriter* cast_ = nullptr;
};

}  // namespace host
