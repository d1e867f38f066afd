// Window slots, the screen save area, boxes and the screen frame, seen on
// the virtual PC's cells and through the display engine's state.
#include "screen/windows.h"

#include <gtest/gtest.h>

#include "support/rig.h"

namespace {

using kv::TextWindow;
namespace slot = kv::window_slot;

// Drives the window slots, the one-level screen save and the box presets, and compares the virtual
// PC's cells with the display engine's state. A slot carries a text window, a cursor and an
// attribute; switching puts these away, and closing the current slot brings back those of one
// still open, or else the default window. A save takes the cells together with the slots and the
// cursor, so a popup may wipe them and a restore returns them. Tests that walk a table build a
// fresh rig for each case, so that no slot stays open from the case before.
class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { d.text_window = d.default_window; }
  pc::Cell cell(int r, int c) const { return rig.machine.video.cell(r, c); }
  std::pair<int, int> cursor() const {
    uint8_t r = 0, c = 0;
    d.get_cursor(r, c);
    return {r, c};
  }
  void print(std::string_view text) { d.print_string(text); }

  // The two references below are bound to parts of rig, so rig has to be declared before them.
  testing_support::Rig rig;
  kv::Display& d = rig.system.display;
  kv::Windows& w = rig.system.windows;
};

TEST_F(WindowsTest, SlotsOpenSwitchAndCloseBack) {
  EXPECT_EQ(w.open_window(5, 10, 10, 40, slot::k4, false), 0);
  EXPECT_EQ(w.current_slot(), slot::k4);
  EXPECT_EQ(d.text_window, (TextWindow{5, 10, 10, 40}));
  EXPECT_EQ(cursor(), std::make_pair(5, 10));
  EXPECT_EQ(d.saved_row, 5);
  EXPECT_EQ(d.saved_column, 10);
  print("\x1b[32mabc");  // slot 4's cursor and colour when it is left

  // Marks a cell inside the next window's rows; the true passed to open_window must blank it.
  rig.machine.video.put_cell(15, 3, {'z', 0x1E});
  EXPECT_EQ(w.open_window(15, 20, 0, 79, slot::k1, true), 0);
  EXPECT_EQ(w.current_slot(), slot::k1);
  EXPECT_EQ(w.open_mask(), slot::k1 | slot::k4);
  EXPECT_EQ(d.text_window, (TextWindow{15, 20, 0, 79}));
  EXPECT_EQ(cursor(), std::make_pair(15, 0));
  EXPECT_EQ(cell(15, 3), (pc::Cell{0x00, 0x0F}));  // cleared
  EXPECT_EQ(d.current_attribute, 0x0A);            // the attribute it was opened with
  // Leaves the cursor on row 16, so its return to row 15 has to come from the saved position.
  print("\x1b[33m\r\nline");
  print("\x1b[u");  // the saved cursor is the slot's first cell
  EXPECT_EQ(cursor(), std::make_pair(15, 0));

  // A refused call returns 1 and leaves the slots as they are; 0 is success.
  EXPECT_EQ(w.open_window(0, 1, 0, 1, slot::k4, false), 1);  // already open
  EXPECT_EQ(w.select_window(slot::k1), 1);                   // already current
  EXPECT_EQ(w.select_window(slot::k2), 1);                   // not open
  EXPECT_EQ(w.close_window(slot::k2), 1);

  uint8_t current = 0xFF;
  // Slot 4 comes back as it was left: abc printed from column 10 puts the cursor at 13, and 0x0A
  // replaces the colour set in slot 1.
  EXPECT_EQ(w.close_window(slot::k1, &current), 0);
  EXPECT_EQ(current, slot::k4);
  EXPECT_EQ(w.open_mask(), slot::k4);
  EXPECT_EQ(d.text_window, (TextWindow{5, 10, 10, 40}));
  EXPECT_EQ(cursor(), std::make_pair(5, 13));
  EXPECT_EQ(d.current_attribute, 0x0A);
  EXPECT_EQ(d.last_colour_attribute, 0x0A);
  EXPECT_EQ(rig.row(5).substr(10, 4), "abc ");
  EXPECT_EQ(rig.row(16).substr(0, 4), "line");  // closing repaints nothing

  // Switching back and forth keeps each slot's own cursor.
  EXPECT_EQ(w.open_window(20, 22, 50, 60, slot::k8, false), 0);
  print("q");
  EXPECT_EQ(w.select_window(slot::k4), 0);
  EXPECT_EQ(cursor(), std::make_pair(5, 13));
  EXPECT_EQ(w.select_window(slot::k8), 0);
  EXPECT_EQ(cursor(), std::make_pair(20, 51));
}

TEST_F(WindowsTest, ClosingTheLastSlotOrAllGivesTheDefaultWindow) {
  struct Case {
    const char* name;
    uint8_t open_mask;
    uint8_t close;
  };
  const Case cases[] = {
      {"the only open slot", slot::k2, slot::k2},
      {"all, with one open", slot::k2, slot::kAll},
      {"all, with three open", slot::k1 | slot::k2 | slot::k8, slot::kAll},
      {"all, with none open", 0, slot::kAll},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testing_support::Rig r;
    kv::Display& display = r.system.display;
    kv::Windows& windows = r.system.windows;
    display.default_window = {2, 19, 1, 59};  // as the WIND command leaves it
    // The two windows must differ, or the case with no slot open could pass without any change of
    // window.
    display.text_window = {0, 24, 0, 79};
    // v runs through the slot bits 1, 2, 4 and 8 and serves as slot, top row and left column at
    // once, so slot 8 covers rows 8-10 and columns 8-70.
    for (uint8_t v = 1; v <= 8; v = static_cast<uint8_t>(v << 1))
      if ((k.open_mask & v) != 0)
        windows.open_window(v, static_cast<uint8_t>(v + 2), v, 70, v, false);
    // 0xFF is not a result to expect, so the 0 found later must have been written by close_window.
    uint8_t current = 0xFF;
    EXPECT_EQ(windows.close_window(k.close, &current), 0);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(windows.open_mask(), 0);
    EXPECT_EQ(windows.current_slot(), 0);
    EXPECT_EQ(display.text_window, (TextWindow{2, 19, 1, 59}));
  }
}

TEST_F(WindowsTest, ValuesThatNameNoSlotForgetAllSlots) {
  struct Case {
    const char* name;
    int (*call)(kv::Windows&);
    int result;
    bool forgets;
  };
  // Slots are single bits: 3 and 6 have two set, 0 has none and 16 lies above the highest. Open
  // and select answer such values with 2 and drop the whole mask, while close answers 1 and keeps
  // it.
  const Case cases[] = {
      {"open 3", [](kv::Windows& x) { return x.open_window(0, 3, 0, 9, 3, false); }, 2, true},
      {"open 0", [](kv::Windows& x) { return x.open_window(0, 3, 0, 9, 0, false); }, 2, true},
      {"open 16", [](kv::Windows& x) { return x.open_window(0, 3, 0, 9, 16, false); }, 2, true},
      {"select 6", [](kv::Windows& x) { return x.select_window(6); }, 2, true},
      {"close 3 is no open slot", [](kv::Windows& x) { return x.close_window(3); }, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testing_support::Rig r;
    kv::Windows& windows = r.system.windows;
    windows.open_window(4, 9, 0, 39, slot::k1, false);
    windows.open_window(12, 20, 0, 79, slot::k4, false);
    EXPECT_EQ(k.call(windows), k.result);
    EXPECT_EQ(windows.open_mask(), k.forgets ? 0 : (slot::k1 | slot::k4));
    EXPECT_EQ(windows.current_slot(), k.forgets ? 0 : slot::k4);
    // The text window stays as it was.
    EXPECT_EQ(r.system.display.text_window, (TextWindow{12, 20, 0, 79}));
  }
}

TEST_F(WindowsTest, SaveAndRestoreOverAnOpenWindow) {
  print("terminal text\r\nsecond line");
  w.open_window(3, 8, 20, 50, slot::k2, false);
  // Sets up the state to get back: two letters from column 20 put the cursor at 22, and the green
  // background gives attribute 0x20.
  print("\x1b[42mxy");
  rig.machine.video.put_cell(24, 5, {'s', 0x07});
  std::array<pc::Cell, 24 * 80> before{};
  for (int r = 0; r < 24; ++r)
    for (int c = 0; c < 80; ++c) before[r * 80 + c] = cell(r, c);

  // The prompt saves the screen before it draws, forgets the slots, goes to the default window and
  // hides the cursor.
  w.prompt_box(" Please input the file name", {1, 42});
  EXPECT_EQ(w.open_mask(), 0);
  EXPECT_EQ(d.text_window, d.default_window);
  EXPECT_FALSE(rig.machine.video.cursor_visible());
  // Wipes the picture and changes the attribute, so that the values checked after the restore have
  // to come from the save.
  print("\x1b[2J\x1b[45mpopup");
  rig.machine.video.put_cell(24, 5, {'t', 0x07});

  w.restore_screen();
  for (int r = 0; r < 24; ++r)
    for (int c = 0; c < 80; ++c) ASSERT_EQ(cell(r, c), before[r * 80 + c]) << r << "," << c;
  EXPECT_EQ(cell(24, 5).ch, 't');  // row 24 is not part of the picture
  EXPECT_EQ(cursor(), std::make_pair(3, 22));
  EXPECT_EQ(rig.machine.video.cursor_row(), 3);
  EXPECT_TRUE(rig.machine.video.cursor_visible());
  EXPECT_EQ(d.current_attribute, 0x20);
  EXPECT_EQ(w.open_mask(), slot::k2);
  EXPECT_EQ(w.current_slot(), slot::k2);
  EXPECT_EQ(d.text_window, (TextWindow{3, 8, 20, 50}));

  // Saves do not nest: a second one replaces the picture and the state, here
  // with no slot open and the cursor hidden by the first.
  w.save_screen();
  print("\x1b[2Jsecond");
  w.save_screen();
  print("\x1b[2J");
  // Brings back the second picture, not the terminal text. The first save had already forgotten
  // slot 2 and hidden the cursor, so the second one recorded that state.
  w.restore_screen();
  EXPECT_EQ(rig.row(0).substr(0, 7), "second ");
  EXPECT_EQ(w.open_mask(), 0);
  EXPECT_FALSE(rig.machine.video.cursor_visible());
  EXPECT_TRUE(d.cursor_hidden);
}

TEST_F(WindowsTest, RestoreWithoutASaveLeavesTheScreen) {
  print("keep me");
  w.restore_screen();
  EXPECT_EQ(rig.row(0).substr(0, 7), "keep me");
  EXPECT_EQ(cursor(), std::make_pair(0, 7));
}

TEST_F(WindowsTest, DrawBoxPaintsABandAndTheTitle) {
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 30; ++c) rig.machine.video.put_cell(r, c, {'x', 0x1E});
  w.message_box({3, 5, 6, 20}, " Hi", {1, 62}, {1, 60});
  // Rows 2-5 and columns 4-19 on the screen.
  for (int r = 1; r <= 6; ++r) {
    for (int c = 3; c <= 20; ++c) {
      const bool inside = r >= 2 && r <= 5 && c >= 4 && c <= 19;
      const bool ring = inside && (r == 2 || r == 5 || c == 4 || c == 19);
      if (!inside) {
        EXPECT_EQ(cell(r, c), (pc::Cell{'x', 0x1E})) << r << "," << c;
      } else if (r == 2 && c >= 4 && c <= 6) {
        EXPECT_EQ(cell(r, c), (pc::Cell{static_cast<uint8_t>(" Hi"[c - 4]), 0x60}));
      } else {
        EXPECT_EQ(cell(r, c), (pc::Cell{' ', static_cast<uint8_t>(ring ? 0x60 : 0x0F)}))
            << r << "," << c;
      }
    }
  }
  EXPECT_EQ(cursor(), std::make_pair(3, 5));
  EXPECT_EQ(d.current_attribute, 0x0E);
  EXPECT_EQ(d.last_colour_attribute, 0x0E);
  EXPECT_TRUE(rig.machine.video.cursor_visible());
  // draw_box must leave a hidden cursor hidden, whereas message_box above ended with it shown.
  d.cursor_hide();
  w.draw_box({1, 1, 3, 10}, "", {1, 12});
  EXPECT_FALSE(rig.machine.video.cursor_visible());
}

TEST_F(WindowsTest, PresetsAndScreenFrame) {
  print("under");
  w.prompt_box(" Port", {1, 52});
  EXPECT_EQ(rig.row(0).substr(0, 6), " Port ");
  EXPECT_EQ(cell(0, 59).attr, 0x30);
  EXPECT_EQ(cell(2, 30).attr, 0x30);
  EXPECT_EQ(cell(1, 30), (pc::Cell{' ', 0x0F}));
  EXPECT_EQ(cell(1, 60).attr, 0x07);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  EXPECT_EQ(d.current_attribute, 0x0F);
  w.restore_screen();
  EXPECT_EQ(rig.row(0).substr(0, 6), "under ");

  // The picture saved by the prompt box is still held after its restore, so the restore below can
  // bring it back a second time.
  w.load_window(" Program reading", {1, 62});
  EXPECT_EQ(rig.row(2).substr(4, 16), " Program reading");
  EXPECT_EQ(cell(14, 63).attr, 0x60);
  EXPECT_EQ(cell(15, 63).attr, 0x07);
  EXPECT_EQ(cursor(), std::make_pair(3, 5));
  w.restore_screen();  // the load window saved nothing of its own
  EXPECT_EQ(rig.row(0).substr(0, 6), "under ");

  w.full_box(" Enter = END", {1, 52}, {1, 60});
  EXPECT_EQ(cell(23, 79).attr, 0x30);
  EXPECT_EQ(cell(22, 78), (pc::Cell{' ', 0x0F}));
  EXPECT_EQ(d.current_attribute, 0x0E);
  w.restore_screen();

  // The first text goes into a band on row 0 and the second into one on row 23. Output then starts
  // between them at (1, 1) in the last colour given, where {1, 70} means 0x0F.
  w.screen_frame(" Text file upload", " S=Pause  ESC=End", {1, 52}, {1, 70});
  EXPECT_EQ(rig.row(0).substr(0, 18), " Text file upload ");
  EXPECT_EQ(rig.row(23).substr(0, 18), " S=Pause  ESC=End ");
  EXPECT_EQ(cell(0, 79).attr, 0x30);
  EXPECT_EQ(cell(23, 0).attr, 0x30);
  EXPECT_EQ(cell(1, 0).ch, ' ');
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  EXPECT_EQ(d.current_attribute, 0x0F);
  w.restore_screen();
  EXPECT_EQ(rig.row(0).substr(0, 6), "under ");
}

}  // namespace
