// Menu commands L and M as a user meets them: the protocol menu, the file
// prompt, the transfer going on in the background while the terminal and
// the help screen are up, its status on the help screen, and ESC there
// cancelling it.
#include <gtest/gtest.h>

#include "app/menu_fixture.h"
#include "transfer/transfer_rig.h"

namespace {

using namespace testing_support;
using transfer_testing::block;
using transfer_testing::Check;
using transfer_testing::data_of;

// Each key has character code 0, so it is told apart only by its scan code: F6 opens the download
// menu, F7 the upload menu, and Alt-H the help screen.
const pc::KeyEvent kF6{0, pc::scan::kF6}, kF7{0, pc::scan::kF7}, kAltH{0, pc::scan::kAltH};

TEST(TransferMenu, BinaryDownloadAsksProtocolAndNameAndRunsBehindTheHelpScreenUntilEsc) {
  MenuRig rig;
  rig.system.services.beep_off = true;
  rig.start();
  // Taken before any menu opens, so that the later comparisons show the menus and the help screen
  // put back every cell they covered.
  const std::string before = rig.cells();
  rig.answer({{kF6}, text("2"), text("DL.BIN") + kEnter});
  rig.run();
  EXPECT_NE(rig.shot(0).find(" Binary download"), std::string::npos) << rig.shot(0);
  EXPECT_NE(rig.shot(0).find("XMODEM    128 byte-CRC = 2"), std::string::npos) << rig.shot(0);
  EXPECT_NE(rig.shot(1).find(" Please input the file name"), std::string::npos) << rig.shot(1);
  // The rest of the test needs a live receive, so this stops the test instead of merely recording
  // a failure.
  ASSERT_TRUE(rig.system.transfer.receive_running);
  EXPECT_TRUE(rig.system.ports[0].transfer_hold());
  EXPECT_EQ(rig.cells(), before);
  // C is the receiver's request for CRC blocks. The whole output is compared, so a menu key
  // leaking onto the line would fail here.
  EXPECT_EQ(rig.sent(0), "C");

  // A block arrives while the terminal runs; the help screen shows it.
  rig.receive(0, block(1, data_of(128, 1), Check::kCrc, 128));
  EXPECT_EQ(rig.sent(0), std::string("C") + transfer_testing::kAck);
  // The count before the next keys is the index of the first screen they produce.
  const size_t shown = rig.shots().size();
  // Esc cancels the transfer but stays in help; Enter then leaves it.
  rig.answer({{kAltH}, {kEsc}, {kEnter}});
  rig.run();
  const std::string help = rig.shot(shown);
  // No space is missing: the label starts at column 46 and is 9 characters long, so it ends right
  // where the values begin, at column 55.
  EXPECT_NE(help.find("file nameDL.BIN"), std::string::npos) << help;
  EXPECT_NE(help.find("blocks   01"), std::string::npos) << help;
  EXPECT_NE(help.find("data   : 128"), std::string::npos) << help;
  EXPECT_NE(help.find("[ESC] = work discontinuance"), std::string::npos) << help;
  EXPECT_FALSE(rig.system.transfer.receive_running);
  EXPECT_FALSE(rig.system.ports[0].transfer_hold());
  // Cancelling adds four CAN bytes after the C and the ACK already sent.
  EXPECT_EQ(rig.sent(0), std::string("C") + transfer_testing::kAck + std::string(4, transfer_testing::kCan));
  // The block acknowledged before the cancel stays in the file.
  EXPECT_EQ(rig.memory_fs.contents("/DL.BIN"), data_of(128, 1));
  EXPECT_EQ(rig.cells(), before);
}

TEST(TransferMenu, EscAtTheProtocolOrTheNameStartsNothing) {
  // Esc comes at the protocol menu, then at the name prompt, first for download and then for
  // upload.
  for (const std::vector<Keys>& keys : {std::vector<Keys>{{kF6}, {kEsc}},
                                        std::vector<Keys>{{kF6}, text("1"), {kEsc}},
                                        std::vector<Keys>{{kF7}, {kEsc}},
                                        std::vector<Keys>{{kF7}, text("4"), {kEsc}}}) {
    MenuRig rig;
    rig.start();
    const std::string before = rig.cells();
    rig.answer(keys);
    rig.run();
    EXPECT_FALSE(rig.system.transfer.running());
    EXPECT_EQ(rig.cells(), before);
    EXPECT_EQ(rig.sent(0), "");
    EXPECT_FALSE(rig.ran_dry());
  }
}

TEST(TransferMenu, BinaryUploadStartsFromThePatternAndHidesTheRepeatCount) {
  MenuRig rig;
  rig.system.services.beep_off = true;
  rig.memory_fs.add_file("/UP.BIN", data_of(200, 1));
  rig.start();
  // The name prompt opens holding a pattern, so Home goes to its start before the name is typed.
  rig.answer({{kF7}, text("2"), Keys{{0, pc::scan::kHome}} + text("UP.BIN") + kEnter});
  rig.run();
  EXPECT_NE(rig.shot(1).find("*.*"), std::string::npos) << rig.shot(1);
  ASSERT_TRUE(rig.system.transfer.send_running);
  const size_t shown = rig.shots().size();
  rig.answer({{kAltH}, {kEnter}});
  rig.run();
  const std::string help = rig.shot(shown);
  EXPECT_NE(help.find(" Binary upload"), std::string::npos) << help;
  // 200 bytes fill one 128-byte block and 72 bytes of a second, hence 02.
  EXPECT_NE(help.find("Number of blocks: 02"), std::string::npos) << help;
  EXPECT_NE(help.find("error    00"), std::string::npos) << help;
  // Only a receive shows the repeat count after its errors.
  EXPECT_EQ(help.find("blocks No. error"), std::string::npos) << help;
  // A second transfer cannot start while this one runs: F6 shows nothing.
  const std::string before = rig.cells();
  // Only screens from this index on are searched; if F6 draws none, the loop has nothing to check.
  const size_t shots = rig.shots().size();
  rig.answer({{kF6}});
  rig.run();
  rig.pass();
  EXPECT_EQ(rig.cells(), before);
  for (size_t i = shots; i < rig.shots().size(); ++i)
    EXPECT_EQ(rig.shot(i).find("Binary download"), std::string::npos) << rig.shot(i);
  EXPECT_TRUE(rig.system.transfer.send_running);
}

}  // namespace
