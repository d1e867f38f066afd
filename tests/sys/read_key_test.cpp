// read_key: the key table, the pending second code and the grey keys.
#include <gtest/gtest.h>

#include <vector>

#include "pc/keyboard.h"
#include "support/rig.h"

namespace {

using testing_support::Rig;

// Pushes one key and reads codes until read_key gives 0, so the result is everything that key
// yields: F2 gives 0x1C and then 'C'. The 0 is the end mark and never part of the result, and
// draining down to it leaves no pending code for the next call.
std::vector<uint8_t> codes_of(Rig& rig, pc::KeyEvent key) {
  rig.machine.keyboard.push(key);
  std::vector<uint8_t> codes;
  while (uint8_t c = rig.system.services.read_key()) codes.push_back(c);
  return codes;
}

TEST(ReadKey, EveryRowOfTheKeyTable) {
  struct Row {
    uint8_t scan;
    std::vector<uint8_t> codes;
  };
  const std::vector<Row> rows = {
      {pc::scan::kF1, {0x1C}},         {pc::scan::kF2, {0x1C, 'C'}},
      {pc::scan::kF3, {0x1C, 'F'}},    {pc::scan::kF4, {0x1C, 'B'}},
      {pc::scan::kF5, {0x1C, 'A'}},    {pc::scan::kF6, {0x1C, 'L'}},
      {pc::scan::kF7, {0x1C, 'M'}},    {pc::scan::kF8, {0x1C, 'O'}},
      {pc::scan::kF9, {0x1C, 'K'}},    {pc::scan::kF10, {0x1C, 'N'}},
      {pc::scan::kAltH, {0x1C, 'S'}},  {pc::scan::kPgUp, {0x1C, 0x15}},
      {pc::scan::kPgDn, {0x1C, 0x04}}, {pc::scan::kUp, {0x0B}},
      {pc::scan::kDown, {0x0A}},       {pc::scan::kLeft, {0x02}},
      {pc::scan::kRight, {0x0C}},      {pc::scan::kHome, {0x1A}},
      {pc::scan::kDel, {0x1D, 'D'}},   {0x52 /* Ins */, {0x52}},
  };
  for (const Row& row : rows) {
    // Each variant gets its own system, so a second code left pending by a failing row cannot
    // spoil the next check.
    Rig rig;
    EXPECT_EQ(codes_of(rig, pc::KeyEvent{0, row.scan}), row.codes) << int(row.scan);
    Rig grey;  // the same key from the grey block
    EXPECT_EQ(codes_of(grey, pc::KeyEvent{0xE0, row.scan}), row.codes) << int(row.scan);
  }
}

TEST(ReadKey, CharactersAndNothing) {
  Rig rig;
  EXPECT_EQ(rig.system.services.read_key(), 0);
  EXPECT_EQ(codes_of(rig, pc::KeyEvent{'a', 0x1E}), std::vector<uint8_t>{'a'});
  EXPECT_EQ(codes_of(rig, pc::KeyEvent{0x03, 0x2E}), std::vector<uint8_t>{0x03});  // Ctrl+C
  // 0x1C is also the first code of the function keys; typed as a character it must come alone,
  // with no second code after it.
  EXPECT_EQ(codes_of(rig, pc::KeyEvent{0x1C, 0x2B}), std::vector<uint8_t>{0x1C});  // Ctrl+\ .
  EXPECT_TRUE(codes_of(rig, pc::KeyEvent{0, 0}).empty());
  // A Shift-JIS lead byte E0h typed as a character (no scan code) stays one.
  EXPECT_EQ(codes_of(rig, pc::KeyEvent{0xE0, 0}), std::vector<uint8_t>{0xE0});
}

TEST(ReadKey, ThePendingCodeComesBeforeTheNextKey) {
  Rig rig;
  // F2 has two codes, so 'C' has to be held between calls and must come out ahead of 'x', which
  // already waits in the keyboard.
  rig.machine.keyboard.push(pc::KeyEvent{0, pc::scan::kF2});
  rig.machine.keyboard.push(pc::KeyEvent{'x', 0});
  EXPECT_EQ(rig.system.services.read_key(), 0x1C);
  EXPECT_EQ(rig.system.services.read_key(), 'C');
  EXPECT_EQ(rig.system.services.read_key(), 'x');
}

}  // namespace
