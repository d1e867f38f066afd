// Terminal mode over the memory lines: which port is shown and logged, what
// the capture files get, LF after CR, local echo, the relay, and files that
// fail while data arrives.
#include "terminal/terminal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "screen/display.h"
#include "serial/line_fixture.h"
#include "support/rig.h"
#include "sys/services.h"
#include "terminal/receive_path.h"

namespace {

using line_fixture::run_line;
using line_fixture::start_port;
using testing_support::Rig;

// The 12 is the number of the baud rate in the settings, not the UART divisor; 115200 baud has
// divisor 1.
constexpr kv::PortSettings k115200{0x4C, 12, 0};

// Start-up's part of it: both ports live, the terminal in rows 0-23.
void start(Rig& rig) {
  start_port(rig, 0, k115200);
  start_port(rig, 1, k115200);
  rig.system.display.text_window = kv::TextWindow{0, 23, 0, 79};
}

// Main-loop passes without a key until both rings are empty.
void receive_all(Rig& rig) {
  // The bound ends the loop even when a ring cannot become empty, as when a transfer on COM1 keeps
  // its byte there.
  for (int pass = 0; pass < 100000; ++pass) {
    rig.machine.service();
    const bool one = rig.system.terminal.receive_path(0);
    const bool two = rig.system.terminal.receive_path(1);
    if (!one && !two && rig.line(0).pending() == 0 && rig.line(1).pending() == 0) {
      // A byte may still be on its way when nothing is pending at the peer. At 115200 baud one
      // takes about 87 us, so 200 us bring it into the ring before the counts decide.
      run_line(rig, 200);
      if (rig.system.ports[0].receive_count() == 0 && rig.system.ports[1].receive_count() == 0)
        return;
    }
  }
}

// ASSERT_EQ returns from the function it stands in, so this helper must be void, and after a
// failure here the calling test still goes on.
void open_file(Rig& rig, const char* name, int slot) {
  ASSERT_EQ(rig.system.services.file_create(name, 0, slot), 0) << name;
}

// The menu log on slot 1, capture files A and B on slots 2 and 11.
void open_all_files(Rig& rig) {
  open_file(rig, "LOG.TXT", kv::slot::kLog);
  open_file(rig, "CAPA.TXT", kv::slot::kCaptureA);
  open_file(rig, "CAPB.TXT", kv::slot::kCaptureB);
  // The log needs only its flag. A capture file needs both kProgramCapture and its own selection
  // bit: A takes what COM1 receives, B what COM2 receives.
  rig.system.terminal.capture_flags = kv::capture_bit::kMenuLog | kv::capture_bit::kProgramCapture;
  rig.system.terminal.capture_selection = kv::capture_bit::kSelectA | kv::capture_bit::kSelectB;
}

// The tests call this while the slots are still open, so it relies on written bytes showing up in
// the file without a close.
std::string file(Rig& rig, const char* name) {
  return rig.memory_fs.contents(std::string("/") + name);
}

TEST(TerminalReceive, TheActivePortIsShownAndLoggedBothAreCaptured) {
  for (const uint8_t active : {0, 1}) {
    SCOPED_TRACE(active == 0 ? "COM1 active" : "COM2 active");
    Rig rig;
    start(rig);
    open_all_files(rig);
    rig.system.terminal.active_port = active;
    rig.line(0).push("one");
    rig.line(1).push("two");
    run_line(rig, 1000);
    receive_all(rig);
    const char* shown = active == 0 ? "one" : "two";
    // The blank after the word shows that nothing from the other port followed it on the row.
    EXPECT_EQ(rig.row(0).substr(0, 4), std::string(shown) + " ");
    EXPECT_EQ(file(rig, "LOG.TXT"), shown);
    EXPECT_EQ(file(rig, "CAPA.TXT"), "one");
    EXPECT_EQ(file(rig, "CAPB.TXT"), "two");
  }
}

TEST(TerminalReceive, OneByteAPortAPassAndNulIsNotShown) {
  Rig rig;
  start(rig);
  open_all_files(rig);
  // The length is given because a plain C string would end at the embedded NUL.
  rig.line(0).push(std::string("a\0b", 3));
  run_line(rig, 1000);
  kv::Terminal& terminal = rig.system.terminal;
  EXPECT_TRUE(terminal.receive_path(0));
  EXPECT_EQ(rig.system.ports[0].receive_count(), 2);
  EXPECT_FALSE(terminal.receive_path(1));
  receive_all(rig);
  EXPECT_FALSE(terminal.receive_path(0));
  // The NUL takes no column on the screen, yet the log below keeps it.
  EXPECT_EQ(rig.row(0).substr(0, 3), "ab ");
  EXPECT_EQ(file(rig, "LOG.TXT"), std::string("a\0b", 3));
}

TEST(TerminalReceive, LfAfterCrGoesWhereTheCrIsShownButNotThroughTheRelay) {
  Rig rig;
  start(rig);
  open_all_files(rig);
  rig.system.terminal.lf_after_cr = true;
  rig.system.terminal.relay = true;
  rig.line(0).push("x\ry");
  run_line(rig, 1000);
  receive_all(rig);
  run_line(rig, 1000);
  // The added LF is what puts "y" on row 1; a CR alone would let it overwrite the "x" at column 0.
  EXPECT_EQ(rig.row(0).substr(0, 2), "x ");
  EXPECT_EQ(rig.row(1).substr(0, 2), "y ");
  EXPECT_EQ(file(rig, "LOG.TXT"), "x\r\ny");
  EXPECT_EQ(file(rig, "CAPA.TXT"), "x\r\ny");
  EXPECT_EQ(rig.line(1).transmitted(), "x\ry");

  // Not shown (another active port): no LF anywhere.
  rig.system.terminal.active_port = 1;
  // With COM2 active, COM1's data reaches capture A as received, CR without LF, and the log and
  // its earlier text stay as they were.
  rig.line(0).push("z\r");
  run_line(rig, 1000);
  receive_all(rig);
  EXPECT_EQ(file(rig, "CAPA.TXT"), "x\r\nyz\r");
  EXPECT_EQ(file(rig, "LOG.TXT"), "x\r\ny");
}

std::string window_text(Rig& rig, int port) {
  const auto content = rig.system.receive_windows[port].content();
  return std::string(content.begin(), content.end());
}

TEST(TerminalProgram, TheRunningProgramGetsEveryPortsDataWhateverIsShown) {
  Rig rig;
  start(rig);
  open_all_files(rig);
  // Only the flag is set and no program is executed; the flag alone decides whether received data
  // goes into the receive windows.
  rig.system.interpreter.running = true;
  rig.system.terminal.active_port = 1;
  rig.system.terminal.lf_after_cr = true;
  rig.line(0).push(std::string("a\0\r", 3));
  rig.line(1).push("b\r");
  run_line(rig, 1000);
  receive_all(rig);
  // COM1 is not shown, so its CR gets no LF; COM2's does, window included.
  EXPECT_EQ(window_text(rig, 0), std::string("a\0\r", 3));
  EXPECT_EQ(window_text(rig, 1), "b\r\n");
  EXPECT_EQ(file(rig, "LOG.TXT"), "b\r\n");
  EXPECT_EQ(file(rig, "CAPA.TXT"), std::string("a\0\r", 3));
  EXPECT_EQ(rig.row(0).substr(0, 2), "b ");

  // Received-data display off hides the data while a program runs, and only then.
  rig.system.terminal.display_off = true;
  rig.line(1).push("c");
  run_line(rig, 1000);
  receive_all(rig);
  // After "b" and CR LF the cursor stands at row 1, column 0, just where a shown "c" would appear.
  EXPECT_EQ(rig.row(1).substr(0, 1), " ");
  EXPECT_EQ(window_text(rig, 1), "b\r\nc");
  rig.system.interpreter.running = false;
  rig.line(1).push("d");
  run_line(rig, 1000);
  receive_all(rig);
  // The "d" lands in column 0, so the hidden "c" did not move the cursor either.
  EXPECT_EQ(rig.row(1).substr(0, 2), "d ");
  EXPECT_EQ(window_text(rig, 1), "b\r\nc");
}

TEST(TerminalProgram, QuietPassesRaiseTheReceivePauseOnlyWhileAProgramRuns) {
  for (const bool running : {true, false}) {
    SCOPED_TRACE(running ? "program running" : "no program");
    Rig rig;
    start(rig);
    rig.system.interpreter.running = running;
    rig.line(0).push("login:");
    run_line(rig, 1000);
    receive_all(rig);
    kv::ReceiveWindow& window = rig.system.receive_windows[0];
    EXPECT_FALSE(window.pause_event);
    // Quiet passes for longer than the pause time (35 hundredths).
    for (int pass = 0; pass < 50; ++pass) {
      // The pause is noticed inside receive_path, so it has to be called as time passes: 50 passes
      // of 10 ms make 500 ms against a pause time of 350 ms. The pass that raises the event still
      // returns false, since no byte was taken.
      EXPECT_FALSE(rig.system.terminal.receive_path(0));
      rig.clock.advance_ms(10);
    }
    EXPECT_EQ(window.pause_event, running);
    EXPECT_EQ(window_text(rig, 0), running ? "login:" : "");
  }
}

TEST(TerminalKeys, LocalEchoWithKeySendingOffShowsKeysAndSendsNothing) {
  Rig rig;
  start(rig);
  rig.system.terminal.key_sending = false;
  rig.system.terminal.local_echo = true;
  // Looping over a std::string leaves out the NUL that ends the literal, which would otherwise be
  // passed on as a key.
  for (char c : std::string("hi\r!")) rig.system.terminal.key_path(static_cast<uint8_t>(c));
  run_line(rig, 1000);
  EXPECT_EQ(rig.row(0).substr(0, 3), "hi ");
  // The echoed CR also moves down a row, though the test never sets lf_after_cr.
  EXPECT_EQ(rig.row(1).substr(0, 2), "! ");
  EXPECT_EQ(rig.line(0).transmitted(), "");
  EXPECT_EQ(rig.line(1).transmitted(), "");
}

TEST(TerminalKeys, KeysGoToTheActivePortOnlyAndAreNotEchoedByDefault) {
  Rig rig;
  start(rig);
  rig.system.terminal.active_port = 1;
  for (char c : std::string("ls\r")) rig.system.terminal.key_path(static_cast<uint8_t>(c));
  // A key typed for COM1 during a transfer is dropped; COM2 is unaffected.
  rig.system.transfer.send_running = true;
  // The running flag and the hold on the port are set together, here and in the relay test, to put
  // COM1 in the state of a transfer.
  rig.system.ports[0].set_transfer_hold(true);
  rig.system.terminal.active_port = 0;
  rig.system.terminal.key_path('q');
  rig.system.terminal.active_port = 1;
  rig.system.terminal.key_path('w');
  run_line(rig, 2000);
  EXPECT_EQ(rig.line(1).transmitted(), "ls\rw");
  EXPECT_EQ(rig.line(0).transmitted(), "");
  // The whole row is compared, so even a single echoed key would show.
  EXPECT_EQ(rig.row(0), std::string(80, ' '));
}

TEST(TerminalReceive, RelayDuringATransferOnCom1DropsWhatCom2Receives) {
  Rig rig;
  start(rig);
  rig.system.terminal.relay = true;
  rig.system.transfer.receive_running = true;
  rig.system.ports[0].set_transfer_hold(true);
  rig.line(0).push("1");
  rig.line(1).push("s");
  run_line(rig, 1000);
  receive_all(rig);
  run_line(rig, 1000);
  EXPECT_EQ(rig.line(0).transmitted(), "");
  // COM1's byte stays in the ring for the transfer engine.
  EXPECT_EQ(rig.system.ports[0].receive_count(), 1);

  // Ending the transfer clears both the flag and the hold. COM1's kept "1" is then relayed to
  // COM2, while COM1 sends just "t": the "s" that came during the transfer was dropped, not
  // queued.
  rig.system.transfer.receive_running = false;
  rig.system.ports[0].set_transfer_hold(false);
  rig.line(1).push("t");
  run_line(rig, 1000);
  receive_all(rig);
  run_line(rig, 1000);
  EXPECT_EQ(rig.line(0).transmitted(), "t");
  EXPECT_EQ(rig.line(1).transmitted(), "1");
}

TEST(TerminalCapture, AFullDiskClosesTheLogSilently) {
  Rig rig;
  start(rig);
  open_all_files(rig);
  rig.system.terminal.capture_selection =
      kv::capture_bit::kSelectB;  // COM1 data goes to the log only
  // The limit counts what is already stored, so exactly five more bytes fit. Capture A is
  // deselected above because it would otherwise take part of that room and the log would end
  // sooner.
  rig.memory_fs.set_capacity(rig.memory_fs.used() + 5);
  rig.line(0).push("0123456789");
  run_line(rig, 2000);
  receive_all(rig);
  EXPECT_EQ(file(rig, "LOG.TXT"), "01234");
  // Flag and slot are given up together, while the screen goes on to show all ten characters.
  EXPECT_EQ(rig.system.terminal.capture_flags & kv::capture_bit::kMenuLog, 0);
  EXPECT_EQ(rig.system.services.slot_handle(kv::slot::kLog), 0);
  EXPECT_EQ(rig.row(0).substr(0, 11), "0123456789 ");
  // Capture B was not written and stays open.
  EXPECT_NE(rig.system.terminal.capture_flags & kv::capture_bit::kProgramCapture, 0);
  EXPECT_NE(rig.system.services.slot_handle(kv::slot::kCaptureB), 0);
}

TEST(TerminalCapture, AFailingFileClosesAloneAndTheOthersGoOn) {
  struct Case {
    const char* name;
    bool log_fails;
    uint8_t selection;  // capture selection before
    uint8_t selection_after;
    bool capture_flag_after;
  };
  // In the selection, bit 0 is capture A and bit 1 is capture B. A failed write to A clears its
  // bit, 0x03 becoming 0x02, and the capture flag is dropped only when no bit is left, as when
  // 0x01 becomes 0x00.
  const Case cases[] = {
      {"log fails, capture A goes on", true, 0x01, 0x01, true},
      {"capture A fails, B keeps the capture on", false, 0x03, 0x02, true},
      {"capture A fails, nothing left", false, 0x01, 0x00, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    start(rig);
    rig.memory_fs.add_file("/RO.TXT", "");
    kv::Services& services = rig.system.services;
    // A file opened for reading refuses every write.
    if (c.log_fails) {
      ASSERT_EQ(services.file_open("RO.TXT", 0, kv::slot::kLog), 0);
      open_file(rig, "CAPA.TXT", kv::slot::kCaptureA);
    } else {
      open_file(rig, "LOG.TXT", kv::slot::kLog);
      ASSERT_EQ(services.file_open("RO.TXT", 0, kv::slot::kCaptureA), 0);
    }
    open_file(rig, "CAPB.TXT", kv::slot::kCaptureB);
    rig.system.terminal.capture_flags =
        kv::capture_bit::kMenuLog | kv::capture_bit::kProgramCapture;
    rig.system.terminal.capture_selection = c.selection;
    rig.line(0).push("abc");
    run_line(rig, 1000);
    receive_all(rig);
    EXPECT_EQ(rig.system.terminal.capture_selection, c.selection_after);
    EXPECT_EQ((rig.system.terminal.capture_flags & kv::capture_bit::kProgramCapture) != 0,
              c.capture_flag_after);
    EXPECT_EQ((rig.system.terminal.capture_flags & kv::capture_bit::kMenuLog) != 0, !c.log_fails);
    EXPECT_EQ(services.slot_handle(c.log_fails ? kv::slot::kLog : kv::slot::kCaptureA), 0);
    // The surviving file must hold all of "abc", including the very byte whose write failed on the
    // other one.
    EXPECT_EQ(file(rig, c.log_fails ? "CAPA.TXT" : "LOG.TXT"), "abc");
    EXPECT_EQ(file(rig, "RO.TXT"), "");
    EXPECT_EQ(rig.row(0).substr(0, 4), "abc ");
  }
}

TEST(TerminalCapture, CapturePauseHoldsTheCaptureFileOnly) {
  Rig rig;
  start(rig);
  open_all_files(rig);
  rig.system.terminal.capture_pause = 1;
  rig.line(0).push("pq");
  run_line(rig, 1000);
  receive_all(rig);
  EXPECT_EQ(file(rig, "LOG.TXT"), "pq");
  EXPECT_EQ(file(rig, "CAPA.TXT"), "");
  // Pausing does not deselect the file: its bit stays set, unlike after a failed write.
  EXPECT_NE(rig.system.terminal.capture_selection & kv::capture_bit::kSelectA, 0);
}

// Tells whether `part` can be had from `whole` by leaving bytes out. Each byte is matched at its
// first place after the previous match, so gaps are allowed, but not a changed order or a byte
// used twice: "aa" is not in "a". An empty `part` gives true.
bool is_subsequence(const std::string& part, const std::string& whole) {
  size_t at = 0;
  for (char c : part) {
    at = whole.find(c, at);
    // This check must come before the increment: npos plus one wraps to 0, and the search would
    // begin again at the start.
    if (at == std::string::npos) return false;
    ++at;
  }
  return true;
}

TEST(TerminalReceive, NoiseAndAFloodWithoutFlowControlKeepTheScreenSound) {
  Rig rig;
  start(rig);
  open_file(rig, "CAPA.TXT", kv::slot::kCaptureA);
  rig.system.terminal.capture_flags = kv::capture_bit::kProgramCapture;
  rig.system.terminal.capture_selection = kv::capture_bit::kSelectA;
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(1234);
  std::string sent;
  host::MemoryLine& line = rig.line(0);
  for (int i = 0; i < 20000; ++i) {
    const uint8_t b = static_cast<uint8_t>(random());
    // About one byte in 50 carries a framing error. It is added to `sent` like the others, so the
    // captured data may hold it.
    const uint8_t errors = (random() % 50 == 0) ? host::line_error::kFraming : 0;
    if (random() % 500 == 0) {
      // A break is received as a NUL, so one is recorded ahead of the byte that follows it.
      line.push_break();
      sent += '\0';
    }
    line.push_byte(b, errors);
    sent += static_cast<char>(b);
  }
  // The main loop takes a byte every 300 us while the peer sends one every
  // 87 us: the ring overflows and drops.
  kv::Terminal& terminal = rig.system.terminal;
  const kv::TextWindow window = rig.system.display.text_window;
  // About 20000 bytes at 87 us take some 1.7 s, or 5800 passes of 300 us, plus the passes that
  // empty the ring afterwards; the limit of 30000 only stops a run that hangs.
  for (int pass = 0;
       pass < 30000 && (line.pending() > 0 || rig.system.ports[0].receive_count() > 0); ++pass) {
    terminal.receive_path(0);
    run_line(rig, 300);
    uint8_t row = 0, column = 0;
    rig.system.display.get_cursor(row, column);
    // The noise contains control codes as well as text, so the cursor is checked after every pass,
    // and the first one that leaves the window ends the test.
    ASSERT_LE(row, window.bottom);
    ASSERT_LE(column, window.right);
  }
  // Shows that the loop ended because the flood was used up, not because of the pass limit.
  EXPECT_EQ(line.pending(), 0u);
  const std::string captured = file(rig, "CAPA.TXT");
  // More than 2048 bytes but fewer than were sent: the ring did overflow, and reception went on
  // afterwards. The first 2048 must match exactly, since nothing may be lost before the ring is
  // full; after that bytes may be missing but never reordered or invented.
  EXPECT_GT(captured.size(), 2048u);
  EXPECT_LT(captured.size(), sent.size());
  EXPECT_EQ(captured.substr(0, 2048), sent.substr(0, 2048));
  EXPECT_TRUE(is_subsequence(captured, sent));
  EXPECT_EQ(rig.system.display.text_window, window);
  // Row 24 lies below the text window, so it must stay blank whatever the noise did inside.
  EXPECT_EQ(rig.row(24), std::string(80, ' '));
}

}  // namespace
