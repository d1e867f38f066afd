// The transfer status display: the labels and values of a receive and a
// send as the help screen draws them while a transfer runs.
#include <gtest/gtest.h>

#include "transfer/transfer_rig.h"
#include "transfer/transfer_status.h"

namespace {

using namespace transfer_testing;

std::string at(TransferRig& rig, int row, int column, size_t n) {
  return rig.row(row - 1).substr(static_cast<size_t>(column - 1), n);
}

TEST(TransferStatus, AReceiveShowsNameBlocksErrorsWithRepeatsAndBytes) {
  struct Case {
    uint32_t bytes;
    const char* shown;
  };
  for (const Case& c : {Case{12345, "12345  "}, Case{10005, "10005  "}, Case{0, "0      "}, Case{7, "7      "},
                        Case{2600000, "2600000"}}) {
    SCOPED_TRACE(c.shown);
    TransferRig rig;
    rig.system.shared.file_name.set("DL.BIN");
    rig.system.receive_engine.start(2);
    ASSERT_TRUE(rig.running());
    kv::TransferState& t = rig.system.transfer;
    t.block_counter = 5;
    t.error_count = 3;
    t.repeat_count = 1;
    t.byte_count = {};
    t.byte_count.add(c.bytes);
    kv::draw_transfer_status(rig.system);
    // The values begin at column 55, over the end of the longer labels.
    EXPECT_EQ(at(rig, 4, 46, 15), "file nameDL.BIN");
    EXPECT_EQ(at(rig, 5, 46, 11), "blocks   05");
    EXPECT_EQ(at(rig, 6, 46, 34), "error    03 | blocks No. error: 01");
    EXPECT_EQ(at(rig, 7, 46, 11), "state    : ");
    EXPECT_EQ(at(rig, 8, 46, 9) + at(rig, 8, 55, 7), std::string("data   : ") + c.shown);
    EXPECT_EQ(at(rig, 13, 46, 19), " Binary download   ");
    EXPECT_EQ(at(rig, 14, 46, 27), "[ESC] = work discontinuance");
    EXPECT_EQ(at(rig, 10, 46, 18), std::string(18, ' '));
  }
}

TEST(TransferStatus, NothingIsDrawnWithoutATransfer) {
  TransferRig rig;
  const std::string before = rig.screen();
  kv::draw_transfer_status(rig.system);
  EXPECT_EQ(rig.screen(), before);
}

}  // namespace
