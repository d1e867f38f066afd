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

}  // namespace host
