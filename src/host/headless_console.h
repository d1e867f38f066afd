// The console of --headless: the screen lives in the virtual PC's memory
// only, keys come from a key script or nowhere.
#pragma once

#include <string>

#include "host/console.h"
#include "host/key_script.h"

namespace host {

class HeadlessConsole final : public Console {
 public:
  explicit HeadlessConsole(KeyScript* script) { input_.set_script(script); }

  void poll_keys(pc::Keyboard& keyboard, const pc::Video& video, int64_t now_us) override;
  int input_fd() const override { return -1; }
  int wake_fd() const override;
  int64_t next_deadline_us() const override { return input_.deadline_us(); }
  void present(const pc::Video&, int64_t, bool) override {}
  void bell() override { ++bells_; }
  void status(std::string_view text) override { status_ = std::string(text); }
  void suspend() override {}
  void resume() override {}
  void shutdown() override {}
  bool input_finished() const override { return input_.exhausted(); }

  int bells() const { return bells_; }
  const std::string& status_text() const { return status_; }

 private:
  KeyInput input_;
  int bells_ = 0;
  std::string status_;
};

}  // namespace host
