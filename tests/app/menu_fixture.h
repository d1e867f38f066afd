// A whole system driven through its keyboard the way a user answers the
// menu: keys in batches, each batch typed when the system next waits for a
// key, and the screen as it stood at each of those waits.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/backends/memory_line.h"
#include "pc/keyboard.h"
#include "support/rig.h"

namespace testing_support {

// COM2's peer, which also looks at the screen at every service point of the
// machine, so that a message shown only while the system waits on the clock
// can be seen after it is gone.
class WatchedLine final : public host::LineBackend {
 public:
  explicit WatchedLine(const pc::Video& video) : video_(video) {}
  host::MemoryLine& peer() { return peer_; }
  void watch(std::string_view text) { watched_.push_back({std::string(text), false}); }
  bool seen(std::string_view text) const {
    for (const Watched& w : watched_)
      if (w.text == text) return w.seen;
    return false;
  }

  std::string describe() const override { return peer_.describe(); }
  void configure(const host::LineFormat& format) override { peer_.configure(format); }
  void set_modem_control(bool dtr, bool rts) override { peer_.set_modem_control(dtr, rts); }
  void set_break(bool on) override { peer_.set_break(on); }
  host::ModemInputs modem_inputs() const override { return peer_.modem_inputs(); }
  bool receive(host::ReceivedByte& out) override { return peer_.receive(out); }
  bool transmit(uint8_t byte) override {
    if (!peer_.transmit(byte)) return false;
    sent_at_.push_back(now_us_);
    return true;
  }
  // When each byte the peer took left, by the machine's clock.
  const std::vector<int64_t>& sent_at() const { return sent_at_; }
  void service(int64_t now_us) override {
    now_us_ = now_us;
    peer_.service(now_us);
    if (watched_.empty() || video_.changes() == changes_) return;
    changes_ = video_.changes();
    std::string screen;
    for (int r = 0; r < pc::kRows; ++r) {
      for (int c = 0; c < pc::kColumns; ++c) screen += static_cast<char>(video_.cell(r, c).ch);
      screen += '\n';
    }
    for (Watched& w : watched_)
      if (screen.find(w.text) != std::string::npos) w.seen = true;
  }

 private:
  struct Watched {
    std::string text;
    bool seen;
  };
  const pc::Video& video_;
  host::MemoryLine peer_;
  std::vector<Watched> watched_;
  uint64_t changes_ = 0;
  int64_t now_us_ = 0;
  std::vector<int64_t> sent_at_;
};

using Keys = std::vector<pc::KeyEvent>;

inline Keys text(std::string_view s) {
  Keys k;
  for (char c : s) k.push_back({static_cast<uint8_t>(c), 0});
  return k;
}
inline constexpr pc::KeyEvent kEnter{0x0D, pc::scan::kEnter}, kEsc{0x1B, pc::scan::kEsc};
inline constexpr pc::KeyEvent kF1{0, pc::scan::kF1}, kF2{0, pc::scan::kF2}, kF3{0, pc::scan::kF3};
inline constexpr pc::KeyEvent kF4{0, pc::scan::kF4}, kF5{0, pc::scan::kF5};
inline constexpr pc::KeyEvent kDown{0, pc::scan::kDown}, kRight{0, pc::scan::kRight};
inline constexpr pc::KeyEvent kUp{0, pc::scan::kUp};

inline Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Keys operator+(Keys a, pc::KeyEvent b) {
  a.push_back(b);
  return a;
}
inline Keys operator+(pc::KeyEvent a, const Keys& b) {
  return Keys{a} + b;
}

class MenuRig : public Rig {
 public:
  // Over the rig's in-memory disk, or another file system.
  explicit MenuRig(host::FileSystem* fs = nullptr) : Rig(fs) {
    // A beep waits on the clock; reads move it while keys are queued.
    clock.set_read_step_us(100);
    auto watched = std::make_unique<WatchedLine>(machine.video);
    watched_ = watched.get();
    machine.uarts[1].attach(std::move(watched));
  }

  host::MemoryLine& line(int port) { return port == 0 ? Rig::line(0) : watched_->peer(); }
  // Texts to look out for on the screen from now on, and whether they were shown.
  void watch(std::initializer_list<std::string_view> texts) {
    for (std::string_view t : texts) watched_->watch(t);
  }
  bool was_shown(std::string_view text) const {
    return watched_->seen(text) || screen_contains(text);
  }
  const std::vector<int64_t>& com2_sent_at() const { return watched_->sent_at(); }

  // Start-up, with the feed in place of the background step's hook.
  void start() {
    system.app.start_up();
    system.services.set_background_hook(&MenuRig::step, this);
  }

  // Each batch is typed once the keys before it are used up and the system
  // waits for more; the screen at that moment is kept in shots(). A batch
  // that starts with F1 types the rest once the menu is up (a little later,
  // as a user would: keys typed ahead of the menu key are taken as its
  // letter).
  void answer(std::vector<Keys> batches) {
    const bool first = batches_.empty() && idle();
    for (Keys& b : batches) batches_.push_back({std::move(b), 0});
    if (first) next_batch();
  }
  // A batch typed only once the system has waited this long for it.
  void answer_later(int64_t wait_us, Keys keys) { batches_.push_back({std::move(keys), wait_us}); }
  // Runs at every background step, before the keys are looked at.
  void on_each_step(std::function<void()> action) { each_step_ = std::move(action); }
  // One main-loop pass with the batches given so far.
  void pass() { system.app.pass(); }
  // Main-loop passes until every batch is used up; a batch left when the
  // system is back in the main loop is typed there.
  void run() {
    for (int i = 0; i < 1000 && !machine.terminated(); ++i) {
      if (idle()) {
        if (batches_.empty()) return;
        shots_.push_back(screen());
        next_batch();
      }
      system.app.pass();
    }
  }

  // Every cell of the screen, character and attribute, for comparing whole
  // pictures.
  std::string cells() const {
    std::string s;
    for (int r = 0; r < pc::kRows; ++r)
      for (int c = 0; c < pc::kColumns; ++c) {
        s += static_cast<char>(machine.video.cell(r, c).ch);
        s += static_cast<char>(machine.video.cell(r, c).attr);
      }
    return s;
  }

  const std::vector<std::string>& shots() const { return shots_; }
  std::string shot(size_t i) const { return i < shots_.size() ? shots_[i] : std::string(); }
  // A wait went on for twenty seconds after the last batch: ESC was typed
  // to end it.
  bool ran_dry() const { return ran_dry_; }

  // The peer sends the bytes and the main loop takes them all.
  void receive(int port, std::string_view bytes) {
    line(port).push(bytes);
    // The last byte may still be on its way through the UART: the port must
    // stay empty for a few character times.
    for (int quiet = 0, i = 0; quiet < 5 && i < 100000; ++i) {
      machine.wait_us(500);
      system.app.pass();
      const bool empty = line(port).pending() == 0 && system.ports[port].receive_count() == 0;
      quiet = empty ? quiet + 1 : 0;
    }
  }

  // What the peer on a port has received so far, after the line had time.
  std::string sent(int port) {
    machine.wait_us(20000);
    return line(port).transmitted();
  }

 private:
  static void step(void* self) { static_cast<MenuRig*>(self)->on_step(); }
  void on_step() {
    system.app.background_step();
    if (each_step_) each_step_();
    top_up();
    if (!idle()) return;
    if (!batches_.empty()) {
      if (batches_.front().wait_us > 0) {
        const int64_t now = clock.monotonic_us();
        if (waiting_since_us_ < 0) waiting_since_us_ = now;
        if (now - waiting_since_us_ < batches_.front().wait_us) return;
      }
      shots_.push_back(screen());
      next_batch();
      return;
    }
    // Loops that step on their own (an upload) or end by time are left to
    // it; only a wait that goes on for long gets an ESC.
    const int64_t now = clock.monotonic_us();
    if (dry_since_us_ < 0) dry_since_us_ = now;
    if (now - dry_since_us_ < kDryUs) return;
    dry_since_us_ = -1;
    ran_dry_ = true;
    machine.keyboard.push(kEsc);
  }
  bool idle() const {
    return !machine.keyboard.available() && system.shared.pending_key == 0 && queued_.empty() &&
           console.next_deadline_us() < 0;
  }
  void next_batch() {
    if (batches_.empty()) return;
    const Keys batch = std::move(batches_.front().keys);
    batches_.pop_front();
    waiting_since_us_ = -1;
    size_t i = 0;
    if (!batch.empty() && batch[0] == kF1) {
      queued_.push_back(kF1);
      int64_t at = clock.monotonic_us() + kMenuUpUs;
      for (i = 1; i < batch.size(); ++i, at += 1000) console.schedule_key(at, batch[i]);
    }
    for (; i < batch.size(); ++i) queued_.push_back(batch[i]);
    top_up();
  }
  static constexpr int64_t kMenuUpUs = 50000;
  void top_up() {
    while (!queued_.empty() && machine.keyboard.has_room()) {
      machine.keyboard.push(queued_.front());
      queued_.pop_front();
    }
  }

  WatchedLine* watched_ = nullptr;
  struct Batch {
    Keys keys;
    int64_t wait_us;
  };
  std::deque<Batch> batches_;
  int64_t waiting_since_us_ = -1;
  std::function<void()> each_step_;
  std::deque<pc::KeyEvent> queued_;
  std::vector<std::string> shots_;
  bool ran_dry_ = false;
  int64_t dry_since_us_ = -1;
  static constexpr int64_t kDryUs = 20000000;
};

}  // namespace testing_support
