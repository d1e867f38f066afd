// The headless console.
#include "host/headless_console.h"

#include "host/signals.h"

namespace host {

int HeadlessConsole::wake_fd() const { return signals::wake_fd(); }

void HeadlessConsole::poll_keys(pc::Keyboard& keyboard, const pc::Video& video, int64_t now_us) {
  bool resumed = false;
  signals::drain_wake(resumed);
  input_.deliver(keyboard, video, now_us);
}

void HeadlessConsole::set_cast(CastWriter* cast) {
  cast_ = cast;
  cp932_ = std::make_unique<Cp932>();
  renderer_ = std::make_unique<Renderer>(*cp932_);
  cast_->start(pc::kColumns, pc::kRows);
}

void HeadlessConsole::present(const pc::Video& video, int64_t now_us, bool force) {
  if (cast_ == nullptr) return;
  // A player shows no more than a frame a screen refresh; neither does a terminal.
  if (!force && now_us - last_frame_us_ < 16667) return;
  last_frame_us_ = now_us;
  frame_.clear();
  renderer_->frame(video, frame_);
  cast_->output(frame_);
}

}  // namespace host
