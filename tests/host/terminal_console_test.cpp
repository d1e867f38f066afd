// The terminal console over a pseudo-terminal: raw mode while it runs, keys
// from the terminal into the BIOS buffer, frames and the bell out, and the
// terminal's own settings back after a child process and at the end.
#include "host/terminal_console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>

namespace {

class PtyConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    ASSERT_EQ(::tcgetattr(slave_, &original_), 0);
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }
  // What the console wrote so far.
  std::string drain() {
    std::string out;
    char buffer[4096];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, 10) == 1 && (p.revents & POLLIN)) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
  void type(std::string_view bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd p{slave_, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
  }
  bool same_as_original() {
    termios now{};
    ::tcgetattr(slave_, &now);
    return now.c_lflag == original_.c_lflag && now.c_iflag == original_.c_iflag &&
           now.c_oflag == original_.c_oflag;
  }

  int master_ = -1, slave_ = -1;
  termios original_{};
};

TEST_F(PtyConsole, RawWhileRunningKeysInFramesOutRestoredAfter) {
  host::TerminalConsole console(slave_, slave_, nullptr);
  std::string error;
  ASSERT_TRUE(console.start(error)) << error;
  termios raw{};
  ::tcgetattr(slave_, &raw);
  EXPECT_EQ(raw.c_lflag & (ISIG | ICANON | ECHO), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_NE(drain().find("\x1b[?1049h"), std::string::npos);

  pc::Keyboard keyboard;
  pc::Video video;
  type("\x03\x1b[A\r");
  console.poll_keys(keyboard, video, 10000);
  ASSERT_EQ(keyboard.size(), 3u);
  EXPECT_EQ(keyboard.take(), (pc::KeyEvent{0x03, 0x2E}));
  EXPECT_EQ(keyboard.take(), (pc::KeyEvent{0x00, 0x48}));
  EXPECT_EQ(keyboard.take(), (pc::KeyEvent{0x0D, 0x1C}));

  video.put_cell(0, 0, pc::Cell{'Q', 0x1F});
  console.present(video, 20000, true);
  EXPECT_NE(drain().find("\x1b[0;97;44mQ"), std::string::npos);
  video.put_cell(0, 1, pc::Cell{'R', 0x1F});
  console.present(video, 20001, false);  // within the frame time: nothing yet
  EXPECT_EQ(drain(), "");
  console.present(video, 20000 + host::TerminalConsole::kFrameUs, false);
  EXPECT_NE(drain().find('R'), std::string::npos);
  console.bell();
  EXPECT_EQ(drain(), "\x07");

  console.suspend();
  EXPECT_TRUE(same_as_original());
  EXPECT_NE(drain().find("\x1b[?1049l"), std::string::npos);
  console.resume();
  EXPECT_FALSE(same_as_original());
  console.present(video, 100000, true);
  EXPECT_NE(drain().find("QR"), std::string::npos);  // everything is drawn again

  console.shutdown();
  EXPECT_TRUE(same_as_original());
  EXPECT_NE(drain().find("\x1b[?1049l"), std::string::npos);
}

// A flood that empties the line every few KiB sleeps thousands of times a
// second: after a few frames in a short time the frame before such a sleep
// waits for its turn, and the console's deadline wakes the loop to draw it.
// A single change (an echo, the first byte after start-up) comes at once.
TEST_F(PtyConsole, FramesBeforeSleepsComeAtMostAFewAtATime) {
  host::TerminalConsole console(slave_, slave_, nullptr);
  std::string error;
  ASSERT_TRUE(console.start(error)) << error;
  drain();
  constexpr int64_t kGap = host::TerminalConsole::kBurstFrameUs;
  constexpr int kFew = host::TerminalConsole::kBurstFrames;
  pc::Video video;
  const int64_t quiet_deadline = console.next_deadline_us();
  int64_t t = 1'000'000;
  uint8_t ch = 'A';
  auto change = [&] { video.put_cell(0, 0, pc::Cell{ch++, 0x07}); };
  // A whole burst drawn from `at` on, then one more change, held back.
  auto hold_one = [&](int64_t at) {
    for (int i = 0; i < kFew; ++i) {
      change();
      console.present_before_sleep(video, at + 1 + i);
    }
    drain();
    change();
    console.present_before_sleep(video, at + 10);
  };

  console.present(video, t - 100'000, true);  // the whole screen, long before
  drain();
  // Sleeps with nothing to draw are no frames of a burst...
  for (int i = 0; i < kFew; ++i) console.present_before_sleep(video, t - 50 + i);
  EXPECT_EQ(drain(), "");
  for (int i = 0; i < kFew; ++i) {  // ...and the first few of one come at once
    change();
    console.present_before_sleep(video, t + i * 100);
    EXPECT_NE(drain().find(static_cast<char>(ch - 1)), std::string::npos) << i;
  }
  // Frames with nothing to draw do not use up the burst.
  console.present_before_sleep(video, t + kFew * 100);
  EXPECT_EQ(console.next_deadline_us(), quiet_deadline);

  change();
  console.present_before_sleep(video, t + 1000);
  EXPECT_EQ(drain(), "");
  EXPECT_EQ(console.next_deadline_us(), t + kGap);
  console.present(video, t + kGap - 1, false);  // not yet
  EXPECT_EQ(drain(), "");
  console.present(video, t + kGap, false);  // the service point after the wake
  EXPECT_NE(drain().find(static_cast<char>(ch - 1)), std::string::npos);
  EXPECT_EQ(console.next_deadline_us(), quiet_deadline);

  // A frame drawn for another reason pays what was owed.
  t += kGap;
  hold_one(t);
  EXPECT_NE(console.next_deadline_us(), quiet_deadline);
  console.present(video, t + 11, true);
  EXPECT_NE(drain().find(static_cast<char>(ch - 1)), std::string::npos);
  EXPECT_EQ(console.next_deadline_us(), quiet_deadline);

  // While a child has the terminal nothing is owed: the loop must not wake
  // for a frame it cannot draw.
  t += kGap;
  hold_one(t);
  console.suspend();
  EXPECT_EQ(console.next_deadline_us(), quiet_deadline);
  console.resume();
  console.present(video, t + kGap + 100'000, true);
  drain();
  EXPECT_EQ(console.next_deadline_us(), quiet_deadline);
  console.shutdown();
}

TEST_F(PtyConsole, ScriptedKeysComeBeforeTheUsersAndALoneEscWaitsForItsTimeout) {
  host::Cp932 cp932;
  std::vector<host::ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(host::parse_key_script("s{F1}", cp932, steps, error));
  host::KeyScript script(std::move(steps), cp932);
  host::TerminalConsole console(slave_, slave_, &script);
  ASSERT_TRUE(console.start(error)) << error;
  pc::Keyboard keyboard;
  pc::Video video;
  type("u\x1b");
  console.poll_keys(keyboard, video, 0);
  ASSERT_EQ(keyboard.size(), 3u);
  EXPECT_EQ(keyboard.take().ascii, 's');
  EXPECT_EQ(keyboard.take(), (pc::KeyEvent{0x00, 0x3B}));
  EXPECT_EQ(keyboard.take().ascii, 'u');
  EXPECT_EQ(console.next_deadline_us(), host::KeyDecoder::kEscTimeoutUs);
  console.poll_keys(keyboard, video, host::KeyDecoder::kEscTimeoutUs);
  ASSERT_EQ(keyboard.size(), 1u);
  EXPECT_EQ(keyboard.take(), (pc::KeyEvent{0x1B, 0x01}));
  console.shutdown();
}

TEST(TerminalConsole, RefusesWhatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  host::TerminalConsole console(fds[0], fds[1], nullptr);
  std::string error;
  EXPECT_FALSE(console.start(error));
  EXPECT_NE(error.find("--headless"), std::string::npos);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
