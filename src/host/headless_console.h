// The console of --headless: the screen lives in the virtual PC's memory
// only, keys come from a key script or nowhere.
#pragma once

#include <memory>
#include <string>

#include "host/cast_writer.h"
#include "host/console.h"
#include "host/cp932.h"
#include "host/renderer.h"
#include "host/key_script.h"

namespace host {

class HeadlessConsole final : public Console {
 public:
  explicit HeadlessConsole(KeyScript* script) { input_.set_script(script); }

  void poll_keys(pc::Keyboard& keyboard, const pc::Video& video, int64_t now_us) override;
  int input_fd() const override { return -1; }
  int wake_fd() const override;
  int64_t next_deadline_us() const override { return input_.deadline_us(); }
  // Shown nowhere, unless a cast records it as an 80 x 25 terminal.
  void present(const pc::Video& video, int64_t now_us, bool force) override;
  void bell() override { ++bells_; }
  void status(std::string_view text) override { status_ = std::string(text); }
  void suspend() override {}
  void resume() override {}
  void shutdown() override {}
  bool input_finished() const override { return input_.exhausted(); }

  int bells() const { return bells_; }
  const std::string& status_text() const { return status_; }
  void set_cast(CastWriter* cast);

 private:
  KeyInput input_;
  int bells_ = 0;
  std::string status_;
  CastWriter* cast_ = nullptr;
  // Made with the cast only.
  std::unique_ptr<Cp932> cp932_;
  std::unique_ptr<Renderer> renderer_;
  std::string frame_;
  int64_t last_frame_us_ = 0;
};

}  // namespace host
