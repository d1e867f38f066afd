// The main loop pass, the menu lock, the exit routine and leaving after the
// start-up program.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "pc/keyboard.h"
#include "screen/display.h"
#include "support/rig.h"

namespace {

using testing_support::Rig;
using namespace std::string_view_literals;

constexpr const char* kEndlessProgram = "LABEL \"top\"\r\nGOTO \"top\"\r\nEND \"0\"\r\n";

TEST(MainLoop, AKeyGoesOutInItsPassAndReceivedDataWaitsForAPassWithoutOne) {
  Rig rig;
  rig.memory_fs.add_file("/AUTOEXEC.PRG", kEndlessProgram);
  rig.system.app.start_up();
  ASSERT_TRUE(rig.system.interpreter.running);
  rig.line(0).push("X");
  rig.machine.wait_us(3000);  // one character time at 9600 baud and some
  rig.type("k");
  EXPECT_TRUE(rig.system.app.pass());
  rig.machine.wait_us(3000);
  EXPECT_EQ(rig.line(0).transmitted(), "k");
  EXPECT_FALSE(rig.screen_contains("X"));
  rig.system.app.pass();
  EXPECT_TRUE(rig.screen_contains("X"));
  EXPECT_TRUE(rig.system.terminal.key_event);
  EXPECT_EQ(rig.system.terminal.last_key, 'k');
}

TEST(MainLoop, MenuLockWantsItsTextBeforeTheMenu) {
  struct Case {
    const char* typed;
    int64_t gap_ms;  // between the keys
    bool opens;
  };
  for (const Case& c : {Case{"abc", 900, true}, Case{"abd", 300, false}, Case{"ab", 300, false},
                        Case{"abc", 2500, false}}) {
    Rig rig;
    rig.system.app.start_up();
    rig.system.app.menu_lock_length = 3;
    rig.system.app.menu_lock = {'a', 'b', 'c'};
    rig.press(0, pc::scan::kF1);
    int64_t at = rig.clock.monotonic_us();
    for (const char* p = c.typed; *p != 0; ++p) {
      at += c.gap_ms * 1000;
      rig.console.schedule_key(at, pc::KeyEvent{static_cast<uint8_t>(*p), 0});
    }
    // The menu, once shown, ends with ESC.
    if (c.opens) rig.console.schedule_key(at + 100000, pc::KeyEvent{0x1B, pc::scan::kEsc});
    const int64_t start = rig.clock.monotonic_us();
    rig.system.app.pass();
    const int64_t took = rig.clock.monotonic_us() - start;
    EXPECT_EQ(rig.machine.keyboard.available(), false) << c.typed << c.gap_ms;
    EXPECT_EQ(rig.machine.beeps(), c.opens ? 1 : 2) << c.typed << c.gap_ms;
    if (std::string_view(c.typed) == "ab") {
      // Two changes of the seconds without a key end the attempt.
      EXPECT_GE(took, 600000 + 1000000);
      EXPECT_LE(took, 600000 + 2100000);
    }
  }
}

TEST(MainLoop, ExitClosesFilesRestoresThePortsAndLeavesTheEndMessage) {
  Rig rig;
  rig.system.app.start_up();
  ASSERT_EQ(rig.system.services.file_create("LOG.TXT", 0, kv::slot::kLog), 0);
  EXPECT_NE(rig.machine.in(0x3FC), 0);  // DTR, RTS and OUT2 on
  rig.system.app.exit_routine();
  EXPECT_TRUE(rig.machine.terminated());
  EXPECT_EQ(rig.system.services.slot_handle(kv::slot::kLog), 0);
  EXPECT_EQ(rig.machine.in(0x3FC), 0);
  EXPECT_EQ(rig.machine.in(0x2FC), 0);
  EXPECT_FALSE(rig.line(0).dtr());
  EXPECT_EQ(rig.row(0).substr(0, 42), " END  of KORVETUN Ver. E3.32b (2019/07/05)");
  EXPECT_EQ(rig.machine.video.cell(0, 1).attr, 0x60);  // colour 62: black on yellow
}

TEST(MainLoop, LeavingAfterTheProgramGivesItsEnding) {
  struct Case {
    const char* program;  // nullptr: no program at all
    uint8_t status;
  };
  for (const Case& c : {Case{"LABEL \"aa\"\r\nEND \"0\"\r\n", 0},
                        Case{"RETURN\r\nEND \"1\"\r\n", 1},
                        Case{"LABEL \"aa\"\r\nSEND \"x\"\r\n", 1},  // no END: the load fails
                        Case{nullptr, 1}}) {
    Rig rig;
    if (c.program != nullptr) rig.memory_fs.add_file("/AUTOEXEC.PRG", c.program);
    rig.type(" ");  // answers a failed load's "push the key"
    rig.system.app.exit_after_program = true;
    rig.system.app.start_up();
    rig.system.app.main_loop();
    EXPECT_TRUE(rig.machine.terminated());
    EXPECT_EQ(rig.machine.exit_code(), c.status) << (c.program ? c.program : "none");
  }
}

TEST(MainLoop, KeysWhileTheSettingsFileIsReadBeepAndEscEndsIt) {
  Rig rig;
  rig.memory_fs.add_file("/HPRI", "*J\r\n*S\r\n");
  rig.press(0x1B, pc::scan::kEsc);
  rig.system.app.start_up();
  EXPECT_FALSE(rig.system.terminal.lf_after_cr);
  EXPECT_EQ(rig.machine.beeps(), 1);

  Rig paused;
  paused.memory_fs.add_file("/HPRI", "*J\r\n");
  paused.type("sx");
  paused.system.app.start_up();
  EXPECT_TRUE(paused.system.terminal.lf_after_cr);
  EXPECT_FALSE(paused.machine.keyboard.available());
}

// While nothing runs but the terminal the loop makes its passes in a row,
// checking only what a pass can change there, and passes that only show
// plain characters while the service points only count are made as one;
// the passes must see what they saw one at a time, with every check
// between them: the same screen (cells, colours, cursor, and the count of
// its changes), the same bytes out on both lines (keys and the relay), the
// keys between the same received bytes, and the run ending after the same
// byte.
struct Seen {
  std::array<pc::Cell, pc::kRows * pc::kColumns> cells{};
  uint64_t changes = 0;
  uint8_t row = 0, column = 0;
  std::string out1, out2;
  size_t left = 0;
  std::string log;  // the menu log, when one was open
  bool operator==(const Seen&) const = default;
};

// Runs the rig's system until the input ends: through the main loop, or a
// pass at a time with every check after every pass.
Seen run_until_the_input_ends(Rig& rig, bool main_loop) {
  kv::Application& app = rig.system.app;
  app.leave_when_input_ends = true;
  rig.console.keys_finished = true;
  pc::Machine& pc = rig.machine;
  if (main_loop) {
    app.main_loop();
  } else {
    while (!pc.terminated()) {
      const bool busy = app.pass();
      if (pc.terminated()) break;
      if (!rig.system.interpreter.running && !rig.system.transfer.running() &&
          !rig.system.line_editor.sending() && pc.input_finished())
        app.exit_routine();
      if (pc.terminated()) break;
      if (!busy) pc.idle(app.idle_limit_us());
    }
  }
  // The screen as it stood before the exit routine cleared it.
  const pc::Video& video = pc.screen_at_exit();
  return Seen{video.snapshot(),
              video.changes(),
              video.cursor_row(),
              video.cursor_column(),
              rig.line(0).transmitted(),
              rig.line(1).transmitted(),
              rig.line(0).pending() + static_cast<size_t>(rig.system.ports[0].receive_count()),
              rig.memory_fs.exists("/RUN.LOG") ? rig.memory_fs.contents("/RUN.LOG") : ""};
}

TEST(MainLoop, PassesInARowWhileOnlyTheTerminalRunsSeeWhatSinglePassesSaw) {
  auto run = [](bool main_loop) {
    Rig rig;
    rig.machine.set_unpaced(true);
    rig.system.app.start_up();
    rig.clock.set_read_step_us(1);
    kv::Terminal& terminal = rig.system.terminal;
    terminal.relay = true;
    terminal.local_echo = true;
    std::string stream;
    for (int i = 0; stream.size() < 6000; ++i)
      stream += "line " + std::to_string(i) + (i % 7 == 0 ? " \x1b[7mrev\x1b[m \x88\x9f" : "") + "\r\n";
    rig.line(0).push(stream);
    rig.line(1).push("from the second line");
    const int64_t start = rig.clock.monotonic_us();
    for (int k = 0; k < 5; ++k)
      rig.console.schedule_key(start + 300 + 700 * k, pc::KeyEvent{static_cast<uint8_t>('a' + k), 0});
    // An event without a code is read as no key: the input ends in a pass
    // that takes none.
    rig.console.schedule_key(start + 4000, pc::KeyEvent{0, 0});
    return run_until_the_input_ends(rig, main_loop);
  };
  const Seen in_a_row = run(true);
  EXPECT_TRUE(in_a_row == run(false));
  // Not a trivial run: the keys went out between relayed bytes, and it ended
  // with the input, the stream still coming.
  EXPECT_NE(in_a_row.out1.find('e'), std::string::npos);
  EXPECT_NE(in_a_row.out2.find("line 3"), std::string::npos);
  EXPECT_GT(in_a_row.left, 0u);
  EXPECT_LT(in_a_row.left, 6000u);
}

// On a clock that runs by itself the service points between two readings
// only count, and bytes that only go to the screen (and the log) are shown
// a run at a time: text that wraps, escapes, colours, JIS and Shift-JIS
// pairs (one at a row's end, one with a control character for its second
// byte), control characters (the bell aside: it waits), a second line with
// bytes of its own, keys, and the ring filled by runs until it takes none
// and drained until it takes them again; in the whole screen and in a
// narrow window, with the kanji recognition off, with LF after CR, and with
// the menu log on.
TEST(MainLoop, BytesShownAsARunSeeWhatSinglePassesSaw) {
  struct Case {
    kv::TextWindow window;
    const char* first;  // sent before the rest: ESC ) 3 turns the kanji recognition off
    bool lf_after_cr, log;
  };
  for (const Case& c : {Case{{0, 23, 0, 79}, "", false, false},
                        Case{{3, 12, 10, 41}, "", true, false},
                        Case{{0, 23, 0, 79}, "\x1b)3", false, false},
                        Case{{0, 23, 0, 79}, "", false, true}}) {
    auto run = [&c](bool main_loop) {
      testing_support::SleepCountingClock clock;
      clock.read_us = 1;
      Rig rig(nullptr, &clock);
      rig.machine.set_unpaced(true);
      rig.system.app.start_up();
      rig.system.ports[0].set_flow_mode(kv::kFlowRtsCts);
      rig.system.display.text_window = c.window;
      kv::Terminal& terminal = rig.system.terminal;
      terminal.lf_after_cr = c.lf_after_cr;
      if (c.log) {
        EXPECT_EQ(rig.system.services.file_create("RUN.LOG", 0, kv::slot::kLog), 0);
        terminal.capture_flags |= kv::capture_bit::kMenuLog;
      }
      std::string stream = c.first;
      for (int i = 0; stream.size() < 40000; ++i) {
        stream += "row " + std::to_string(i) + " ";
        switch (i % 6) {
          case 0:
            stream += std::string(70 + i % 23, static_cast<char>('a' + i % 26));
            break;
          case 1:
            stream += "\x1b[3" + std::to_string(i % 8) + "m colour \x1b[m plain";
            break;
          case 2:
            stream += "\x1b$B\x30\x21\x30\x22\x1b(B and \x88\x9f\x88\xa0 kanji";
            break;
          case 3:
            stream += std::string(74 - std::to_string(i).size(), 'k') + "\x88\x9f!";
            break;
          case 4:
            stream += "tab\tbs\b\x7f\x01\xb1\xb2 vt\x0b ff\x0c nul\x00 lead\x88\rend"sv;
            break;
          default:
            stream += "\x1b[2;5H\x1b[K over the top \x1b[24;1H";
            break;
        }
        stream += "\r\n";
      }
      rig.line(0).push_read_ahead(stream);
      rig.line(1).push_read_ahead("on the second line");
      // Keys, only echoed where they were taken (a key sent would keep the
      // line busy for a while): some come together (or as a key of two
      // codes), the last just before the input ends.
      terminal.local_echo = true;
      terminal.key_sending = false;
      const int64_t start = clock.monotonic_us();
      const std::array<std::pair<int64_t, pc::KeyEvent>, 7> keys = {{{20, {'a', 0}},
                                                                     {20, {'b', 0}},
                                                                     {50, {0, pc::scan::kDel}},
                                                                     {114, {'c', 0}},
                                                                     {114, {'d', 0}},
                                                                     {114, {'e', 0}},
                                                                     {117, {0, 0}}}};
      for (const auto& [at, key] : keys) rig.console.schedule_key(start + at, key);
      const Seen seen = run_until_the_input_ends(rig, main_loop);
      // The log holds every byte taken from the line (but what the UART
      // holds), more than a block of them.
      if (c.log) {
        EXPECT_TRUE(seen.log == stream.substr(0, seen.log.size()));
        EXPECT_LE(stream.size() - seen.left - seen.log.size(), 2u);  // in the UART
        EXPECT_GT(seen.log.size(), 4096u);
      }
      return seen;
    };
    const Seen in_a_row = run(true);
    const Seen one_at_a_time = run(false);
    EXPECT_TRUE(in_a_row == one_at_a_time) << c.window.left << c.first << c.lf_after_cr << c.log;
    EXPECT_EQ(in_a_row.changes, one_at_a_time.changes);
    EXPECT_GT(in_a_row.left, 0u);
    EXPECT_LT(in_a_row.left, 35000u);
  }
}

}  // namespace
