// The RS-232C setting dialog driven by typed keys: what it shows, what each
// answer changes, ESC dropping every change and "Completion" reprogramming
// the port with empty rings.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/system.h"
#include "host/backends/memory_line.h"
#include "host/clock.h"
#include "host/filesystem.h"
#include "screen/display.h"
#include "serial/line_fixture.h"
#include "serial/line_settings.h"

namespace {

using kv::PortSettings;

std::string screen_text(const pc::Video& video) {
  std::string s;
  for (int r = 0; r < pc::kRows; ++r) {
    for (int c = 0; c < pc::kColumns; ++c) {
      const uint8_t ch = video.cell(r, c).ch;
      s += ch == 0 ? ' ' : static_cast<char>(ch);
    }
    s += '\n';
  }
  return s;
}

// Hands the system one key at a time, each when the keyboard is empty, and
// keeps the screen as it was when the key was given. Once the script is
// used up, a system that has waited 50 ms for a key gets ESC, so that a
// dialog that asks more than expected ends instead of waiting for ever.
class ScriptConsole final : public host::Console {
 public:
  void poll_keys(pc::Keyboard& keyboard, const pc::Video& video, int64_t now_us) override {
    if (!armed || keyboard.available()) {
      last_key_us = now_us;
      return;
    }
    if (keys.empty()) {
      if (now_us - last_key_us < 50000) return;
      ++extra_escapes;
      keys.push_back(pc::KeyEvent{0x1B, pc::scan::kEsc});
    }
    last_key_us = now_us;
    screens.push_back(screen_text(video));
    keyboard.push(keys.front());
    keys.pop_front();
  }
  int input_fd() const override { return -1; }
  int64_t next_deadline_us() const override { return -1; }
  void present(const pc::Video&, int64_t, bool) override {}
  void bell() override { ++bells; }
  void status(std::string_view) override {}
  void suspend() override {}
  void resume() override {}
  void shutdown() override {}

  bool armed = false;  // keys flow only while the dialog runs
  std::deque<pc::KeyEvent> keys;
  std::vector<std::string> screens;
  int extra_escapes = 0;
  int64_t last_key_us = 0;
  int bells = 0;
};

struct DialogRig {
  DialogRig() : machine(clock, fs, console), system(machine) {
    for (int i = 0; i < 2; ++i) {
      auto line = std::make_unique<host::MemoryLine>();
      lines[i] = line.get();
      machine.uarts[i].attach(std::move(line));
    }
    for (int p = 0; p < 2; ++p) {
      kv::PortDriver& port = system.ports[p];
      port.port_install();
      port.clear_receive_ring();
      port.clear_transmit_ring();
      port.clear_flow_flags();
      port.allow_transmit();
      system.line_settings.setup_port(p);
    }
    system.display.text_window = kv::TextWindow{0, 23, 0, 79};
    system.display.print_string("terminal text\r\nsecond line");
  }

  // Menu command F's part around the dialog: load, dialog, store. Blanks
  // in `keys` only group the answers to each question.
  void run_dialog(int port, std::string_view keys) {
    for (char c : keys) {
      if (c == ' ') continue;
      uint8_t scan = 0;
      if (c == '\x1b') scan = pc::scan::kEsc;
      if (c == '\r') scan = 0x1C;
      console.keys.push_back(pc::KeyEvent{static_cast<uint8_t>(c), scan});
    }
    system.line_settings.load(port);
    console.armed = true;
    system.line_settings.rs232c_dialog(1);
    console.armed = false;
    system.line_settings.store(port);
  }
  void press_down() { console.keys.push_back(pc::KeyEvent{0, pc::scan::kDown}); }

  host::ManualClock clock;
  host::MemoryFileSystem fs;
  ScriptConsole console;
  pc::Machine machine;
  kv::System system;
  std::array<host::MemoryLine*, 2> lines{};
};

TEST(Rs232cDialog, ShowsTheItemListWithTheSettingsString) {
  DialogRig rig;
  rig.run_dialog(0, "\x1b");
  ASSERT_FALSE(rig.console.screens.empty());
  const std::string& shown = rig.console.screens.front();
  for (const char* text :
       {" RS-232C Setting", "B9600-C8-S1-PNO-XN", "Baud rate = 1", "X flow    = 2", "Data bit  = 3",
        "Parity    = 4", "Stop bit  = 5", "Completion= 6"})
    EXPECT_NE(shown.find(text), std::string::npos) << text;
  EXPECT_EQ(rig.console.extra_escapes, 0);
}

TEST(Rs232cDialog, EscInTheItemListDropsEveryChangeAndLeavesThePortAlone) {
  DialogRig rig;
  const std::string before = screen_text(rig.machine.video);
  rig.lines[0]->push("abc");
  rig.machine.wait_us(5000);
  // Baud 115200, X flow on, 7 bits, then ESC in the item list.
  rig.run_dialog(0, "19 21 32 \x1b");
  EXPECT_EQ(rig.console.extra_escapes, 0);
  EXPECT_EQ(rig.system.line_settings.records[0], PortSettings{});
  EXPECT_EQ(rig.lines[0]->format().divisor, 12u);
  EXPECT_EQ(rig.system.ports[0].receive_count(), 3);
  EXPECT_EQ(screen_text(rig.machine.video), before);
  EXPECT_EQ(std::string(rig.system.line_settings.settings_string()), "B9600-C8-S1-PNO-XN\r\n");
}

TEST(Rs232cDialog, CompletionReprogramsThePortAndEmptiesItsRings) {
  DialogRig rig;
  const std::string before = screen_text(rig.machine.video);
  rig.lines[1]->push("abc");
  rig.machine.wait_us(5000);
  ASSERT_EQ(rig.system.ports[1].receive_count(), 3);
  rig.run_dialog(1, "19 6");
  EXPECT_EQ(rig.console.extra_escapes, 0);
  EXPECT_EQ(rig.system.line_settings.records[1], (PortSettings{0x4C, 12, 0}));
  EXPECT_EQ(rig.system.line_settings.records[0], PortSettings{});
  EXPECT_EQ(rig.lines[1]->format().divisor, 1u);
  EXPECT_EQ(rig.lines[0]->format().divisor, 12u);
  EXPECT_EQ(rig.system.ports[1].line_receive(), kv::kNoByte);
  EXPECT_EQ(screen_text(rig.machine.video), before);
  EXPECT_EQ(std::string(rig.system.line_settings.settings_string()), "B11520C8-S1-PNO-XN\r\n");
  // The string shown after the baud question is formatted anew.
  ASSERT_GE(rig.console.screens.size(), 3u);
  EXPECT_NE(rig.console.screens[2].find("B11520C8-S1-PNO-XN"), std::string::npos);
}

TEST(Rs232cDialog, EachQuestionSetsItsField) {
  struct Case {
    const char* keys;  // ending with Completion
    PortSettings expected;
  };
  const Case cases[] = {
      {"11 6", {0x4C, 3, 0}},         // "1" is 300 baud
      {"12 6", {0x4C, 5, 0}},         // "2" is 1200 baud
      {"1\x1b 6", {0x4C, 8, 0}},      // ESC keeps the baud
      {"21 6", {0x4D, 8, 0}},         // X flow on
      {"221 6", {0x4C, 8, 1}},        // X flow off, hard flow on
      {"21 22\x1b 6", {0x4C, 8, 0}},  // on, then off with ESC to the hard flow
      {"32 6", {0x48, 8, 0}},         // 7 data bits
      {"32 31 6", {0x4C, 8, 0}},      // and back to 8
      {"412 6", {0x7C, 8, 0}},        // parity on, even
      {"412 411 6", {0x5C, 8, 0}},    // parity on, odd
      {"412 42 6", {0x6C, 8, 0}},     // parity off keeps the kind
      {"41\x1b 6", {0x5C, 8, 0}},     // parity on, ESC keeps the kind
      {"52 6", {0xCC, 8, 0}},         // two stop bits
      {"x7 52 51 6", {0x4C, 8, 0}},   // rejected keys ask again
      {"\x1b", {0x4C, 8, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    DialogRig rig;
    rig.run_dialog(0, c.keys);
    EXPECT_EQ(rig.console.extra_escapes, 0);
    EXPECT_EQ(rig.system.line_settings.records[0], c.expected);
  }
}

TEST(Rs232cDialog, RejectedAnswersBeepAndTheCursorChoosesItems) {
  DialogRig rig;
  // Item 3 by the cursor, an answer that is no choice, then "7 bit".
  rig.press_down();
  rig.press_down();
  rig.run_dialog(0, "\r 9 2 6");
  EXPECT_EQ(rig.console.extra_escapes, 0);
  EXPECT_EQ(rig.system.line_settings.records[0], (PortSettings{0x48, 8, 0}));
  EXPECT_EQ(rig.lines[0]->format().data_bits, 7);
  EXPECT_EQ(rig.machine.beeps(), 1);
}

}  // namespace
