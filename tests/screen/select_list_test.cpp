// The selection list: drawing, the highlight bar and its key table.
#include <gtest/gtest.h>

#include <vector>

#include "screen/windows.h"
#include "support/rig.h"

namespace {

// Runs the selection list on the rig's virtual PC and checks what it returns, what it leaves in
// the list description and what it paints. The keys are queued ahead of the call, since the list
// reads the keyboard until some key ends it; the one test that queues none supplies the ending key
// from the background hook. Another passes the same description in again, to show when the drawn
// flag holds back the painting.
const pc::KeyEvent kUp{0, pc::scan::kUp}, kDown{0, pc::scan::kDown};
const pc::KeyEvent kEnter{0x0D, pc::scan::kEnter}, kEsc{0x1B, pc::scan::kEsc};
const pc::KeyEvent kPgUp{0, pc::scan::kPgUp}, kPgDn{0, pc::scan::kPgDn};
const pc::KeyEvent kF1{0, pc::scan::kF1}, kF2{0, pc::scan::kF2}, kQ{'q', 0x10};

// Four items of ten bytes, a header, one row of offset: the box covers
// screen rows 1-7 and columns 2-19, its inside rows 2-6 and columns 3-18.
constexpr uint8_t kItems[] = "One\0\0\0\0\0\0\0Two\0\0\0\0\0\0\0Three\0\0\0\0\0Four\0\0\0\0\0";
constexpr uint8_t kHeader[] = "Head\r";

kv::ListDescription four_items() {
  kv::ListDescription list;
  list.rect = {2, 3, 8, 20};
  list.title = " Pick";
  list.title_colour = {1, 12};
  list.text_colour = {1, 70};
  list.header = kHeader;
  list.item_count = 4;
  list.item_stride = 10;
  // Each item fills exactly the ten bytes of the stride. Four has only five zeros written out
  // after it, so the literal's own terminator makes up its tenth byte.
  list.items = kItems;
  list.item_row_offset = 1;
  list.first_selectable = 1;
  list.last_selectable = 4;
  return list;
}

struct ListRun {
  kv::ListResult result;
  uint8_t current;
};

// The list comes in by reference because select_list moves its current item; the value is copied
// after the call, so that a test can hold it against the one in the result. With no hook set, the
// keys must include one that ends the list.
ListRun run_list(testing_support::Rig& rig, kv::ListDescription& list,
                 const std::vector<pc::KeyEvent>& keys) {
  for (const pc::KeyEvent& k : keys) rig.machine.keyboard.push(k);
  const kv::ListResult result = rig.system.windows.select_list(list);
  return {result, list.current};
}

TEST(SelectList, KeyTable) {
  struct Case {
    const char* name;
    bool edge_codes;
    uint8_t first, last, start;
    std::vector<pc::KeyEvent> keys;
    bool chosen;
    uint8_t current, key, previous;
  };
  // Enter and ESC both report key 0, so only the chosen flag tells them apart. The first case goes
  // 1, 2, 3 and is chosen at 3. With edge codes on, a step past either end returns a code instead
  // of wrapping.
  const Case cases[] = {
      {"Down twice and Enter", false, 1, 4, 1, {kDown, kDown, kEnter}, true, 3, 0, 3},
      {"Up from the first wraps to the last", false, 1, 4, 1, {kUp, kEnter}, true, 4, 0, 4},
      {"Down from the last wraps to the first", false, 1, 4, 4, {kDown, kEnter}, true, 1, 0, 1},
      {"edge codes: Up on the first ends with AEh", true, 1, 4, 1, {kUp}, false, 1, 0xAE, 1},
      {"edge codes: Down on the last ends with ADh", true, 1, 4, 4, {kDown}, false, 4, 0xAD, 4},
      {"edge codes: moves inside the range", true, 1, 4, 2, {kUp, kEnter}, true, 1, 0, 1},
      {"selectable 2-3: Up from 2 goes to 3", false, 2, 3, 2, {kUp, kEnter}, true, 3, 0, 3},
      {"selectable 2-3: Down from 3 goes to 2", false, 2, 3, 3, {kDown, kEnter}, true, 2, 0, 2},
      {"PgDn goes to the last selectable", false, 1, 3, 2, {kPgDn, kEnter}, true, 3, 0, 3},
      {"PgUp goes to the first selectable", false, 2, 4, 4, {kPgUp, kEnter}, true, 2, 0, 2},
      {"F1 alone ends with the menu key", false, 1, 4, 2, {kF1}, false, 2, 0x1C, 2},
      {"F2 delivers its letter", false, 1, 4, 2, {kF2}, false, 2, 'C', 2},
      {"another key ends the list with it", false, 1, 4, 1, {kDown, kQ}, false, 2, 'q', 2},
      {"ESC ends with no key", false, 1, 4, 3, {kDown, kEsc}, false, 4, 0, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testing_support::Rig rig;
    kv::ListDescription list = four_items();
    list.edge_codes = k.edge_codes;
    list.first_selectable = k.first;
    list.last_selectable = k.last;
    list.current = k.start;
    // The reset comes after the start item is set and must leave it alone: F1 with start 2 has to
    // report 2.
    rig.system.windows.list_reset(list);
    const ListRun run = run_list(rig, list, k.keys);
    EXPECT_EQ(run.result.chosen, k.chosen);
    EXPECT_EQ(run.result.current, k.current);
    EXPECT_EQ(run.current, k.current);
    EXPECT_EQ(run.result.key, k.key);
    EXPECT_EQ(run.result.previous, k.previous);
    EXPECT_FALSE(rig.machine.keyboard.available());
    // The highlight stands on the last highlighted item.
    for (int row = 2; row <= 6; ++row) {
      // Item n stands on row 2 + n, below the header, so previous 3 means that only row 5 is 0x60.
      // Columns 3 and 18 are the two ends of the bar.
      const uint8_t want = row == 2 + k.previous ? 0x60 : 0x0F;
      EXPECT_EQ(rig.machine.video.cell(row, 3).attr, want) << row;
      EXPECT_EQ(rig.machine.video.cell(row, 18).attr, want) << row;
    }
  }
}

TEST(SelectList, DrawsTheBoxHeaderAndItemsRaw) {
  testing_support::Rig rig;
  kv::ListDescription list = four_items();
  list.current = 2;
  run_list(rig, list, {kEnter});
  const pc::Video& video = rig.machine.video;
  EXPECT_EQ(rig.row(1).substr(2, 6), " Pick ");
  EXPECT_EQ(rig.row(2).substr(3, 6), "Head\r ");  // written as a glyph
  EXPECT_EQ(rig.row(3).substr(3, 4), "One ");
  EXPECT_EQ(rig.row(4).substr(3, 4), "Two ");
  EXPECT_EQ(rig.row(5).substr(3, 6), "Three ");
  EXPECT_EQ(rig.row(6).substr(3, 5), "Four ");
  EXPECT_EQ(video.cell(1, 19).attr, 0x10);  // the band in the title colour
  EXPECT_EQ(video.cell(7, 2).attr, 0x10);
  EXPECT_EQ(video.cell(4, 3).attr, 0x60);
  EXPECT_EQ(video.cell(4, 19).attr, 0x10);
  EXPECT_EQ(video.cell(4, 20).attr, 0x07);  // outside the box
}

TEST(SelectList, AlreadyDrawnListIsNotDrawnAgain) {
  testing_support::Rig rig;
  kv::Windows& windows = rig.system.windows;
  kv::ListDescription list = four_items();
  run_list(rig, list, {kQ});
  // Overwrites the O of One, so a redraw would show by bringing the letter back.
  rig.machine.video.put_cell(3, 3, {'#', 0x0F});
  list.already_drawn = true;
  const ListRun again = run_list(rig, list, {kEsc});
  EXPECT_EQ(rig.machine.video.cell(3, 3).ch, '#');
  // ESC is told from the rejected key of the round before, without a reset.
  EXPECT_EQ(again.result.key, 0);
  EXPECT_FALSE(again.result.chosen);
  windows.list_reset(list);
  EXPECT_FALSE(list.already_drawn);
  const ListRun fresh = run_list(rig, list, {kEsc});
  EXPECT_EQ(rig.machine.video.cell(3, 3).ch, 'O');
  EXPECT_EQ(fresh.result.key, 0);
}

TEST(SelectList, KeepsTheBackgroundStepGoingWhileWaiting) {
  testing_support::Rig rig;
  struct Hook {
    testing_support::Rig* rig;
    int steps = 0;
  } hook{&rig};
  rig.system.services.set_background_hook(
      [](void* context) {
        auto* h = static_cast<Hook*>(context);
        // Nothing else queues a key, so the list waits until the third step. Testing for exactly 3
        // pushes Enter only once, and the same count after the run means that no further step
        // followed.
        if (++h->steps == 3) h->rig->machine.keyboard.push(kEnter);
      },
      &hook);
  kv::ListDescription list = four_items();
  const ListRun run = run_list(rig, list, {});
  EXPECT_TRUE(run.result.chosen);
  EXPECT_EQ(hook.steps, 3);
  // It slept after each empty poll but the last, when the key had come.
  EXPECT_GE(rig.clock.waits(), 2);
}

}  // namespace
