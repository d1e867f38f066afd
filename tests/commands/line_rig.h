// A whole system running a start-up program against the scripted peers of
// COM1 and COM2 on the manual clock: what the peers say and when, main-loop
// passes a millisecond apart, and what each peer received and when.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/system.h"
#include "support/rig.h"

namespace line_testing {

struct PeerSays {
  int64_t at_ms;
  std::string bytes;
  int port = 0;
};

class LineRig : public testing_support::Rig {
 public:
  explicit LineRig(std::string_view program, std::vector<PeerSays> script = {})
      : script_(std::move(script)) {
    // Half a second into a second of the DOS clock, so that a timed wait
    // does not begin right at a change of the seconds.
    clock.set_local_epoch_us(host::ManualClock::kDefaultEpochUs + 500000);
    memory_fs.add_file("/AUTOEXEC.PRG", program);
    system.services.beep_off = true;
    system.app.start_up();
    start_us_ = clock.monotonic_us();
  }

  // Milliseconds since the start-up.
  int64_t now_ms() { return (clock.monotonic_us() - start_us_) / 1000; }

  // The user types the text at that moment.
  void type_at(int64_t at_ms, std::string text) { typing_.push_back({at_ms, std::move(text)}); }

  // One main-loop pass, then a millisecond of the clock.
  void pass() {
    for (PeerSays& s : script_) {
      if (!s.bytes.empty() && s.at_ms <= now_ms()) {
        line(s.port).push(s.bytes);
        s.bytes.clear();
      }
    }
    for (PeerSays& k : typing_) {
      if (!k.bytes.empty() && k.at_ms <= now_ms()) {
        type(k.bytes);
        k.bytes.clear();
      }
    }
    system.app.pass();
    for (int port = 0; port < 2; ++port) {
      while (times_[port].size() < line(port).transmitted().size()) times_[port].push_back(now_ms());
    }
    const kv::Interpreter& in = system.interpreter;
    if (in.running && reached_.count(in.program_counter) == 0) reached_[in.program_counter] = now_ms();
    clock.advance_us(1000);
  }
  void run_for(int64_t ms) {
    const int64_t end = now_ms() + ms;
    while (now_ms() < end) pass();
  }
  // Passes until the program has stopped (at most `limit_ms`).
  void run_to_end(int64_t limit_ms = 20000) {
    const int64_t end = now_ms() + limit_ms;
    while (system.interpreter.running && now_ms() < end) pass();
    // What was queued last still goes out.
    while ((system.ports[0].transmit_count() > 0 || system.ports[1].transmit_count() > 0) &&
           now_ms() < end)
      pass();
    for (int i = 0; i < 5; ++i) pass();
  }

  const std::string& sent(int port = 0) { return line(port).transmitted(); }
  // When the peer received the first `marker` byte (-1: never).
  int64_t sent_at(char marker, int port = 0) {
    const size_t at = sent(port).find(marker);
    return at == std::string::npos ? -1 : times_[port][at];
  }
  // When the command of that index was first about to run (-1: never).
  int64_t reached_at(uint16_t index) const {
    const auto it = reached_.find(index);
    return it == reached_.end() ? -1 : it->second;
  }

 private:
  std::vector<PeerSays> script_;
  std::vector<PeerSays> typing_;
  int64_t start_us_ = 0;
  std::array<std::vector<int64_t>, 2> times_;
  std::map<uint16_t, int64_t> reached_;
};

}  // namespace line_testing
