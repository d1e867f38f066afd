// The main menu: its picture, the highlight moves, letters and beeps.
#include <gtest/gtest.h>

#include <vector>

#include "screen/windows.h"
#include "support/rig.h"

namespace {

// Arrow keys and F1 carry a zero character code, so only the scan code tells them apart; Enter and
// Esc carry both codes.
const pc::KeyEvent kUp{0, pc::scan::kUp}, kDown{0, pc::scan::kDown};
const pc::KeyEvent kLeft{0, pc::scan::kLeft}, kRight{0, pc::scan::kRight};
const pc::KeyEvent kEnter{0x0D, pc::scan::kEnter}, kEsc{0x1B, pc::scan::kEsc};
const pc::KeyEvent kF1{0, pc::scan::kF1};
// The scan code stays zero, so the menu can know the letter only by its character code.
pc::KeyEvent letter(char c) {
  return {static_cast<uint8_t>(c), 0};
}

// Queues every key before the menu opens. The menu does not run the background step, so nothing
// could top the buffer up later: the list must fit the keyboard buffer and end with a key that
// closes the menu, such as Enter, Esc or a menu letter.
kv::MainMenuResult run_menu(testing_support::Rig& rig, const std::vector<pc::KeyEvent>& keys) {
  // The beep waits on the clock, which a manual clock does not move while
  // keys are queued; reads move it instead.
  rig.clock.set_read_step_us(100);
  for (const pc::KeyEvent& k : keys) rig.machine.keyboard.push(k);
  return rig.system.windows.main_menu();
}

TEST(MainMenu, Picture) {
  testing_support::Rig rig;
  // The text printed here is the old picture that the restore at the end has to bring back.
  rig.system.display.text_window = rig.system.display.default_window;
  rig.system.display.print_string("terminal");
  const kv::MainMenuResult result = run_menu(rig, {kEnter});
  EXPECT_TRUE(result.chosen);
  EXPECT_EQ(result.item, 1);  // item 1 when none was highlighted before
  const pc::Video& video = rig.machine.video;
  EXPECT_EQ(rig.row(0).substr(0, 33), "  KORVETUN Ver.E3.32b  main menu ");
  // Items are numbered across, then down: odd ones start at column 1, even ones at column 41. Row
  // 1 therefore holds items 1 and 2, row 6 ends with item 12, and row 11 has item 21 alone on the
  // left.
  EXPECT_EQ(rig.row(1).substr(1, 20), "End of KORVETUN  = Z");
  EXPECT_EQ(rig.row(1).substr(41, 20), "12 Line editor   = K");
  EXPECT_EQ(rig.row(6).substr(41, 20), "                 = P");
  EXPECT_EQ(rig.row(9).substr(1, 20), "CR+LF            = H");
  EXPECT_EQ(rig.row(10).substr(1, 20), "Key input send   = I");
  EXPECT_EQ(rig.row(10).substr(41, 20), "flow setting     = T");
  EXPECT_EQ(rig.row(11).substr(1, 20), "local echoback   = J");
  for (int c = 0; c < 80; ++c) {
    EXPECT_EQ(video.cell(0, c).attr, 0x30) << c;  // the band around the menu
    EXPECT_EQ(video.cell(12, c).attr, 0x30) << c;
  }
  for (int r = 1; r <= 11; ++r) {
    EXPECT_EQ(video.cell(r, 39).attr, 0x30) << r;  // the bar between the columns
    EXPECT_EQ(video.cell(r, 40).attr, 0x30) << r;
    EXPECT_EQ(video.cell(r, 0).attr, 0x30) << r;
    EXPECT_EQ(video.cell(r, 79).attr, 0x30) << r;
  }
  EXPECT_EQ(video.cell(1, 1).attr, 0x60);  // item 1 highlighted over columns 1-38
  EXPECT_EQ(video.cell(1, 38).attr, 0x60);
  EXPECT_EQ(video.cell(1, 41).attr, 0x0F);
  EXPECT_EQ(video.cell(2, 1).attr, 0x0F);
  // The cursor stays hidden after the menu returns, until restore_screen shows it again.
  EXPECT_FALSE(video.cursor_visible());
  EXPECT_FALSE(rig.system.windows.menu_on_screen);
  // The caller puts the old picture back.
  rig.system.windows.restore_screen();
  EXPECT_EQ(rig.row(0).substr(0, 9), "terminal ");
  EXPECT_TRUE(video.cursor_visible());
}

TEST(MainMenu, Navigation) {
  struct Case {
    const char* name;
    uint8_t start;
    std::vector<pc::KeyEvent> keys;
    bool chosen;
    // Compared with result.item when chosen is true, otherwise with result.letter, where Esc
    // counts as 0x1B.
    uint8_t item_or_letter;
    int beeps;
    uint8_t highlighted;
  };
  // Up and Down move by two and wrap modulo 21, which changes the column: 1 - 2 + 21 = 20, and 21
  // + 2 - 21 = 2. Right goes from an odd item to the next and from an even one back, so 3 gives 4
  // and 4 gives 3. Item 21 has no neighbour in its row, hence the beep for both Left and Right.
  const Case cases[] = {
      {"Up from item 1 goes to item 20", 1, {kUp, kEnter}, true, 20, 0, 20},
      {"Up from item 2 goes to item 21", 2, {kUp, kEnter}, true, 21, 0, 21},
      {"Up from item 7", 7, {kUp, kEnter}, true, 5, 0, 5},
      {"Down from item 20 goes to item 1", 20, {kDown, kEnter}, true, 1, 0, 1},
      {"Down from item 21 goes to item 2", 21, {kDown, kEnter}, true, 2, 0, 2},
      {"Down from item 19 goes to item 21", 19, {kDown, kEnter}, true, 21, 0, 21},
      {"Right on item 21 beeps and stays", 21, {kRight, kEnter}, true, 21, 1, 21},
      {"Left on item 21 beeps too", 21, {kLeft, kEnter}, true, 21, 1, 21},
      {"Right from an odd item", 3, {kRight, kEnter}, true, 4, 0, 4},
      {"Right from an even item", 4, {kRight, kEnter}, true, 3, 0, 3},
      {"Left from an even item", 12, {kLeft, kEnter}, true, 11, 0, 11},
      {"k returns K without moving", 5, {letter('k')}, false, 'K', 0, 5},
      {"upper case letters too", 5, {letter('Z')}, false, 'Z', 0, 5},
      {"t is the last letter of the table", 5, {letter('t')}, false, 'T', 0, 5},
      {"u beeps", 5, {letter('u'), kEsc}, false, 0x1B, 1, 5},
      {"digits and the menu key beep", 5, {letter('1'), kF1, kEsc}, false, 0x1B, 2, 5},
      {"a menu letter ends also after moves", 1, {kDown, kDown, letter('c')}, false, 'C', 0, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testing_support::Rig rig;
    rig.system.windows.menu_item = k.start;
    // Counted before the menu opens, so that only its own beeps are compared.
    const int beeps = rig.machine.beeps();
    const kv::MainMenuResult result = run_menu(rig, k.keys);
    EXPECT_EQ(result.chosen, k.chosen);
    if (k.chosen) {
      EXPECT_EQ(result.item, k.item_or_letter);
    } else {
      EXPECT_EQ(result.letter, k.item_or_letter);
    }
    EXPECT_EQ(rig.machine.beeps() - beeps, k.beeps);
    EXPECT_EQ(rig.system.windows.menu_item, k.highlighted);
    // Only the highlighted item's half row carries the highlight.
    const int row = k.highlighted / 2 + k.highlighted % 2;
    // The row is half the item number rounded up: item 5 gives 2 + 1 = row 3 at column 1, item 20
    // gives row 10 at column 41.
    const int left = k.highlighted % 2 == 1 ? 1 : 41;
    for (int r = 1; r <= 11; ++r) {
      // These are the first and last cells of both halves, so a highlight that is too short or
      // left behind on an earlier item shows up.
      for (int c : {1, 38, 41, 78}) {
        const bool lit = r == row && c >= left && c <= left + 37;
        EXPECT_EQ(rig.machine.video.cell(r, c).attr, lit ? 0x60 : 0x0F) << r << "," << c;
      }
    }
  }
}

TEST(MainMenu, RemembersTheItemAndWaitsWithoutRedrawing) {
  testing_support::Rig rig;
  kv::Windows& windows = rig.system.windows;
  // Two steps down go from item 1 to 3 to 5, and Esc leaves menu_item at 5.
  EXPECT_EQ(run_menu(rig, {kDown, kDown, kEsc}).letter, 0x1B);
  windows.restore_screen();
  // Opened again: the highlight is where it was left.
  EXPECT_EQ(run_menu(rig, {kEnter}).item, 5);
  // The caller rejected the choice and asks again without a redraw.
  rig.machine.video.put_cell(5, 60, {'#', 0x0F});
  // Tells the next call that the menu is still displayed. This holds because restore_screen was
  // not called after the last one; the '#' in row 5 would be overwritten by a redraw, while moving
  // from item 5 to 6 only touches row 3.
  windows.menu_on_screen = true;
  const kv::MainMenuResult again = run_menu(rig, {kRight, kEnter});
  EXPECT_EQ(again.item, 6);
  EXPECT_EQ(rig.machine.video.cell(5, 60).ch, '#');
  // The flag is cleared on return, so a caller must set it again before each call that should skip
  // the drawing.
  EXPECT_FALSE(windows.menu_on_screen);
}

// A console whose keys arrive only after the keyboard has been polled a few
// times, as a user who takes a moment to choose.
class SlowKeys final : public host::Console {
 public:
  void poll_keys(pc::Keyboard& keyboard, const pc::Video&, int64_t) override {
    // Equality rather than "at least" makes Esc arrive once, on the sixth poll; the five before it
    // find no key.
    if (++polls == kPollsBeforeKeys) keyboard.push(kEsc);
  }
  int input_fd() const override { return -1; }
  int64_t next_deadline_us() const override { return -1; }
  void present(const pc::Video&, int64_t, bool) override {}
  void bell() override {}
  void status(std::string_view) override {}
  void suspend() override {}
  void resume() override {}
  void shutdown() override {}

  static constexpr int kPollsBeforeKeys = 6;
  int polls = 0;
};

TEST(MainMenu, SleepsBetweenPollsWithoutTheBackgroundStep) {
  // The clock, file system and console are declared before the machine that is built on them, so
  // they also outlive it.
  host::ManualClock clock;
  host::MemoryFileSystem fs;
  SlowKeys console;
  pc::Machine machine(clock, fs, console);
  kv::System system(machine);
  int steps = 0;
  // The hook is a plain function without captures, so the counter reaches it through the context
  // pointer.
  system.services.set_background_hook([](void* c) { ++*static_cast<int*>(c); }, &steps);
  // Taken after the setup, so that only sleeps inside the menu count.
  const int64_t waits = clock.waits();
  EXPECT_EQ(system.windows.main_menu().letter, 0x1B);
  EXPECT_EQ(steps, 0);
  // Each empty poll was followed by a sleep on the clock.
  EXPECT_GE(clock.waits() - waits, 2);
  EXPECT_GE(console.polls, SlowKeys::kPollsBeforeKeys);
}

}  // namespace
