// The receive engine against a scripted sender: blocks of each kind, bad
// checks, repeats, wrong numbers, silence, EOT, the YMODEM header with its
// exact length and time, the backup of an existing file, ESC, and YMODEM-G.
#include <gtest/gtest.h>

#include "transfer/transfer_rig.h"

namespace {

using namespace transfer_testing;
namespace status_bit = kv::status_bit;

std::string file(TransferRig& rig, const std::string& name) { return rig.memory_fs.contents(name); }

void start(TransferRig& rig, uint8_t protocol, std::string_view name = "DL.BIN") {
  rig.system.shared.file_name.set(name);
  rig.system.receive_engine.start(protocol);
}

TEST(ReceiveEngine, GoodBlocksOfEachKindAreWrittenAndAcknowledged) {
  struct Case {
    uint8_t protocol;
    char start;
    Check check;
    std::vector<size_t> sizes;
  };
  for (const Case& c : {Case{1, kNak, Check::kSum, {128, 128}}, Case{2, 'C', Check::kCrc, {128, 128}},
                        Case{3, 'C', Check::kCrc, {1024, 1024}},
                        // A CRC receiver takes both sizes, in any order.
                        Case{2, 'C', Check::kCrc, {128, 1024, 128}},
                        Case{3, 'C', Check::kCrc, {1024, 128}}}) {
    SCOPED_TRACE(int(c.protocol) * 100 + int(c.sizes.size()));
    TransferRig rig;
    std::vector<Answer> answers;
    std::string expected;
    char on = c.start;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      const std::string data = data_of(c.sizes[i], static_cast<int>(i));
      expected += data;
      answers.push_back({on, block(static_cast<uint8_t>(i + 1), data, c.check, c.sizes[i])});
      on = kAck;
    }
    answers.push_back({kAck, std::string(1, kEot)});
    rig.script(answers);
    start(rig, c.protocol);
    EXPECT_TRUE(rig.system.shared.status_word & status_bit::kReceiveRunning);
    rig.run(20000);
    EXPECT_FALSE(rig.running());
    EXPECT_EQ(rig.answered(), answers.size());
    EXPECT_EQ(file(rig, "/DL.BIN"), expected);
    // The start character, an ACK per block, and the ACK of the EOT.
    EXPECT_EQ(rig.sent(), std::string(1, c.start) + std::string(c.sizes.size() + 1, kAck));
    EXPECT_EQ(
        rig.system.shared.status_word & (status_bit::kReceiveRunning | status_bit::kReceiveFailed),
        0);
    EXPECT_EQ(rig.system.transfer.block_counter, c.sizes.size());
  }
}

TEST(ReceiveEngine, ABadCheckIsAskedForAgainAndARepeatIsWrittenOnce) {
  struct Case {
    uint8_t protocol;
    Check check;
    size_t size;
  };
  for (const Case& c : {Case{1, Check::kSum, 128}, Case{2, Check::kCrc, 128}, Case{3, Check::kCrc, 1024}}) {
    SCOPED_TRACE(int(c.protocol));
    TransferRig rig;
    const std::string one = data_of(c.size, 1), two = data_of(c.size, 2);
    const char first = c.protocol == 1 ? kNak : 'C';
    rig.script({{first, block(1, one, c.check, c.size, true)},
                {kNak, block(1, one, c.check, c.size)},
                // Our ACK was lost: the same block again.
                {kAck, block(1, one, c.check, c.size)},
                {kAck, block(2, two, c.check, c.size)},
                {kAck, std::string(1, kEot)}});
    start(rig, c.protocol);
    rig.run(30000);
    EXPECT_FALSE(rig.running());
    EXPECT_EQ(file(rig, "/DL.BIN"), one + two);
    EXPECT_EQ(rig.sent(), std::string(1, first) + kNak + kAck + kAck + kAck + kAck);
  }
}

TEST(ReceiveEngine, AnOutOfSequenceBlockEndsTheReceiveKeepingWhatCameWithoutCancel) {
  TransferRig rig;
  const std::string one = data_of(128, 1);
  rig.script({{'C', block(1, one, Check::kCrc, 128)}, {kAck, block(3, data_of(128, 3), Check::kCrc, 128)}});
  start(rig, 2);
  rig.run(20000);
  EXPECT_FALSE(rig.running());
  EXPECT_EQ(file(rig, "/DL.BIN"), one);
  EXPECT_EQ(rig.sent(), std::string("C") + kAck);
}

TEST(ReceiveEngine, WithoutASenderTheStartCharacterGoesOutElevenTimesSevenSecondsApart) {
  TransferRig rig;
  rig.system.services.beep_off = false;
  const int beeps = rig.machine.beeps();
  std::vector<int64_t> at;
  start(rig, 2);
  for (int64_t ms = 0; ms < 120000 && rig.running(); ++ms) {
    rig.system.app.pass();
    for (char c : rig.line(0).take_transmitted()) {
      EXPECT_EQ(c, 'C');
      at.push_back(rig.clock.monotonic_us() / 1000);
    }
    rig.clock.advance_us(1000);
  }
  EXPECT_FALSE(rig.running());
  ASSERT_EQ(at.size(), 11u);
  for (size_t i = 1; i < at.size(); ++i) {
    EXPECT_GE(at[i] - at[i - 1], 7000);
    EXPECT_LT(at[i] - at[i - 1], 7400);
  }
  EXPECT_EQ(rig.machine.beeps() - beeps, 10);
  // The file was made before the first block and stays, empty.
  EXPECT_TRUE(rig.memory_fs.exists("/DL.BIN"));
}

TEST(ReceiveEngine, TenBadBlocksInARowEndTheReceive) {
  TransferRig rig;
  std::vector<Answer> answers{{'C', block(1, data_of(128, 1), Check::kCrc, 128, true)}};
  for (int i = 0; i < 12; ++i) answers.push_back({kNak, block(1, data_of(128, 1), Check::kCrc, 128, true)});
  rig.script(answers);
  start(rig, 2);
  rig.run(60000);
  EXPECT_FALSE(rig.running());
  EXPECT_EQ(rig.sent(), std::string("C") + std::string(10, kNak));
  EXPECT_EQ(file(rig, "/DL.BIN"), "");
}

TEST(ReceiveEngine, AnExistingFileIsKeptWithTheBackupExtension) {
  TransferRig rig;
  rig.memory_fs.add_file("/NAME.BIN", "old contents");
  rig.memory_fs.add_file("/NAME.HBK", "older backup");
  const std::string one = data_of(128, 1);
  rig.script({{'C', block(1, one, Check::kCrc, 128)}, {kAck, std::string(1, kEot)}});
  start(rig, 2, "NAME.BIN");
  rig.run(20000);
  EXPECT_EQ(file(rig, "/NAME.BIN"), one);
  EXPECT_EQ(file(rig, "/NAME.HBK"), "old contents");
}

TEST(ReceiveEngine, AFileThatCannotBeMadeSetsTheFailureBit) {
  TransferRig rig;
  rig.line(0).push("sorry");
  start(rig, 2, "TOOLONGNAME.BIN");
  EXPECT_FALSE(rig.running());
  EXPECT_TRUE(rig.system.shared.status_word & status_bit::kReceiveFailed);
  EXPECT_EQ(rig.sent(), "");
  // What the peer said meanwhile is shown.
  EXPECT_TRUE(rig.screen_contains("sorry"));
}

TEST(ReceiveEngine, EscBetweenBlocksCancelsAtOnceAndInsideABlockAfterIt) {
  {
    TransferRig rig;
    start(rig, 2);
    rig.run(100);
    rig.system.transfer.abort_request = true;
    rig.run(1000);
    EXPECT_FALSE(rig.running());
    EXPECT_EQ(rig.sent(), std::string("C") + std::string(4, kCan));
  }
  {
    TransferRig rig;
    const std::string one = block(1, data_of(128, 1), Check::kCrc, 128);
    start(rig, 2);
    rig.run(50);
    rig.line(0).push(one.substr(0, 40));
    rig.run(20);
    rig.system.transfer.abort_request = true;
    rig.run(20);
    EXPECT_TRUE(rig.running());
    rig.line(0).push(one.substr(40));
    rig.run(1000);
    EXPECT_FALSE(rig.running());
    EXPECT_EQ(rig.sent(), std::string("C") + std::string(4, kCan));
    EXPECT_EQ(file(rig, "/DL.BIN"), "");
  }
}

TEST(ReceiveEngine, YmodemTakesTheNameLengthAndTimeFromTheHeader) {
  TransferRig rig;
  rig.clock.set_zone_offset_s(9 * 3600);  // the PC program's own zone
  const std::string data = data_of(1024, 1);
  std::string header("GOT.BIN\0" "300 13507542540\0", 24);
  rig.script({{'C', block(0, header, Check::kCrc, 128)},
              {'C', block(1, data, Check::kCrc, 1024)},
              {kAck, std::string(1, kEot)},
              // After the EOT the next header is asked for: the empty one ends the batch.
              {'C', block(0, "", Check::kCrc, 128)}});
  start(rig, 4, "IGNORED.BIN");
  rig.run(30000);
  EXPECT_FALSE(rig.running());
  EXPECT_EQ(file(rig, "/GOT.BIN"), data.substr(0, 300));
  EXPECT_FALSE(rig.memory_fs.exists("/IGNORED.BIN"));
  EXPECT_EQ(rig.sent(), std::string("C") + kAck + "C" + kAck + kAck + "C" + kAck);
  EXPECT_EQ(rig.console.status_text, "received GOT.BIN, 300 bytes");
  // 2019-07-05 12:34:56 on the DOS clock.
  uint16_t handle = 0, time = 0, date = 0;
  ASSERT_TRUE(rig.machine.dos.open("GOT.BIN", 0, handle));
  ASSERT_TRUE(rig.machine.dos.get_file_time(handle, time, date));
  EXPECT_EQ(date, ((2019 - 1980) << 9) | (7 << 5) | 5);
  EXPECT_EQ(time, (12 << 11) | (34 << 5) | (56 / 2));
  // The expected length stands after the byte count, as the engine wrote it.
  EXPECT_EQ(rig.row(7).substr(62, 5), "/ 300");
}

TEST(ReceiveEngine, YmodemHeaderNamesReachOnlyThePlainFileName) {
  struct Case {
    std::string sent;
    const char* stored;  // nullptr: nothing is made
  };
  for (const Case& c : {Case{"../../ETC.BIN", "/ETC.BIN"}, Case{"C:\\DIR\\X.BIN", "/X.BIN"},
                        Case{"/tmp/Y.BIN", "/Y.BIN"}, Case{"A<B.BIN", "/A_B.BIN"}, Case{"..", nullptr}}) {
    SCOPED_TRACE(c.sent);
    TransferRig rig;
    std::string header = c.sent;
    header += '\0';
    header += "5 1\0";
    rig.script({{'C', block(0, header, Check::kCrc, 128)},
                {'C', block(1, "hello", Check::kCrc, 1024)},
                {kAck, std::string(1, kEot)}});
    start(rig, 4);
    rig.run(30000);
    EXPECT_FALSE(rig.running());
    if (c.stored != nullptr) {
      EXPECT_EQ(file(rig, c.stored), "hello");
    } else {
      EXPECT_TRUE(rig.system.shared.status_word & status_bit::kReceiveFailed);
    }
  }
}

TEST(ReceiveEngine, YmodemGStreamsMarksADataErrorDeletesThatFileAndAsksForTheNext) {
  TransferRig rig;
  const std::string one = data_of(1024, 1), two = data_of(1024, 2);
  std::string good_header("GOOD.BIN\0" "2048 1\0", 16);
  std::string bad_header("BAD.BIN\0" "2048 1\0", 15);
  rig.script({{'G', block(0, good_header, Check::kCrc, 128)},
              {'G', block(1, one, Check::kCrc, 1024) + block(2, two, Check::kCrc, 1024) + kEot},
              {kAck, ""},
              {'G', block(0, bad_header, Check::kCrc, 128)},
              {'G', block(1, one, Check::kCrc, 1024) + block(2, two, Check::kCrc, 1024, true) + kEot},
              {kAck, ""},
              // The empty name ends the batch.
              {'G', block(0, "", Check::kCrc, 128)}});
  start(rig, 5);
  rig.run(60000);
  EXPECT_FALSE(rig.running());
  EXPECT_EQ(rig.answered(), 7u);
  EXPECT_EQ(file(rig, "/GOOD.BIN"), one + two);
  EXPECT_FALSE(rig.memory_fs.exists("/BAD.BIN"));
  EXPECT_EQ(rig.row(6).substr(54, 10), "Data error");
  // No ACK for data blocks: the start, the ACKs of the two EOTs, a G for
  // each header, and the ACK of the empty one.
  EXPECT_EQ(rig.sent(), std::string("GG") + kAck + "GG" + kAck + "G" + kAck);
  // A file of the batch was lost.
  EXPECT_TRUE(rig.system.shared.status_word & status_bit::kReceiveFailed);
}

TEST(ReceiveEngine, ABlockOneCutShortAfterTheHeaderIsAskedForWithoutAnotherAck) {
  TransferRig rig;
  const std::string data = data_of(1024, 1);
  std::string header("ONE.BIN\0" "1024 1\0", 15);
  std::string cut = block(1, data, Check::kCrc, 1024);
  cut.erase(50, 1);  // a byte lost on the line
  rig.script({{'C', block(0, header, Check::kCrc, 128)},
              {'C', cut},
              // Seven seconds of silence: "C" alone, and the sender repeats block 1.
              {'C', block(1, data, Check::kCrc, 1024)},
              {kAck, std::string(1, kEot)},
              {'C', block(0, "", Check::kCrc, 128)}});
  start(rig, 4);
  rig.run(40000);
  EXPECT_FALSE(rig.running());
  EXPECT_EQ(file(rig, "/ONE.BIN"), data);
  EXPECT_EQ(rig.sent(), std::string("C") + kAck + "C" + "C" + kAck + kAck + "C" + kAck);
}

TEST(ReceiveEngine, AYmodemGStreamCutShortLeavesNoFileAndSetsTheFailureBit) {
  struct Case {
    const char* what;
    size_t cut_at;  // a byte lost there; npos: the stream just stops
  };
  for (const Case& c : {Case{"a byte lost", 700}, Case{"the sender stops", std::string::npos}}) {
    SCOPED_TRACE(c.what);
    TransferRig rig;
    rig.memory_fs.add_file("/LOST.BIN", "the older one");
    const std::string one = data_of(1024, 1), two = data_of(1024, 2);
    std::string header("LOST.BIN\0" "3072 1\0", 16);
    std::string stream = block(1, one, Check::kCrc, 1024) + block(2, two, Check::kCrc, 1024);
    if (c.cut_at != std::string::npos) stream.erase(c.cut_at, 1) += kEot;
    rig.script({{'G', block(0, header, Check::kCrc, 128)}, {'G', stream}});
    start(rig, 5);
    rig.run(60000);
    EXPECT_FALSE(rig.running());
    EXPECT_FALSE(rig.memory_fs.exists("/LOST.BIN"));
    EXPECT_EQ(file(rig, "/LOST.HBK"), "the older one");
    EXPECT_TRUE(rig.system.shared.status_word & status_bit::kReceiveFailed);
    EXPECT_EQ(rig.console.status_text, "receive failed: data error, LOST.BIN deleted");
  }
}

// Passes a millisecond apart until the system has sent `c` (at most 3 s).
void run_until_sent(TransferRig& rig, char c) {
  for (int ms = 0; ms < 3000 && rig.line(0).take_transmitted().find(c) == std::string::npos; ++ms) {
    rig.system.app.pass();
    rig.clock.advance_us(1000);
  }
}

// Bytes that are already on an unpaced line come in between the step's
// polls, as the interrupts of a fast line do on the PC: a step takes up to
// 255 of them, and the block is answered in the step that took its end.
TEST(ReceiveEngine, ABlockOnAnUnpacedLineIsTakenAFewHundredBytesAStep) {
  for (const uint8_t protocol : {uint8_t{3}, uint8_t{5}}) {
    SCOPED_TRACE(int(protocol));
    TransferRig rig;
    start(rig, protocol, "FAST.BIN");
    run_until_sent(rig, protocol == 5 ? 'G' : 'C');
    const std::string one = data_of(1024, 1), two = data_of(1024, 2);
    const std::string first = block(1, one, Check::kCrc, 1024);
    if (protocol == 3) {
      // The block whole, then one cut in three pieces that come a pass apart.
      const std::string second = block(2, two, Check::kCrc, 1024);
      const std::vector<std::string> pieces[] = {{first}, {second.substr(0, 100), second.substr(100, 600), second.substr(700)}};
      const std::vector<int> fills[] = {{0, 255, 510, 765, 1020, 0}, {100, 355, 610, 865, 0}};
      for (int b = 0; b < 2; ++b) {
        std::vector<int> seen;
        std::string answer;
        for (size_t pass = 0; answer.empty() && pass < 20; ++pass) {
          if (pass < pieces[b].size()) rig.line(0).push(pieces[b][pass]);
          rig.system.app.pass();
          seen.push_back(rig.system.transfer.fill);
          answer = rig.line(0).take_transmitted();
        }
        EXPECT_EQ(answer, std::string(1, kAck));
        EXPECT_EQ(seen, fills[b]);  // 255 a step; the step whose polls run dry answers
      }
      EXPECT_EQ(file(rig, "/FAST.BIN"), one + two);
    } else {
      // YMODEM-G goes on without answers: two blocks back to back.
      std::string header(
          "FAST.BIN\0"
          "2048 1\0",
          16);
      rig.line(0).push(block(0, header, Check::kCrc, 128));
      run_until_sent(rig, 'G');
      const auto counted = rig.system.transfer.block_counter;
      rig.line(0).push(first + block(2, two, Check::kCrc, 1024));
      for (int pass = 0; pass < 10; ++pass) rig.system.app.pass();
      // Both data blocks, 2058 bytes, in ten passes.
      EXPECT_EQ(rig.system.transfer.block_counter - counted, 2);
    }
  }
}

TEST(ReceiveEngine, TheStatusLineFollowsAReceiveAndKeepsItsEndUntilAKey) {
  TransferRig rig;
  const std::string one = data_of(128, 1), two = data_of(128, 2);
  rig.script({{'C', block(1, one, Check::kCrc, 128)}, {kAck, block(2, two, Check::kCrc, 128)}});
  start(rig, 2);
  rig.run(3000, false);
  EXPECT_EQ(rig.console.status_text, "XMODEM-CRC receive DL.BIN: 256 bytes");
  rig.line(0).push(std::string(1, kEot));
  rig.run(3000);
  EXPECT_EQ(rig.console.status_text, "received DL.BIN, 256 bytes");
  rig.run(100, false);
  EXPECT_EQ(rig.console.status_text, "received DL.BIN, 256 bytes");
  rig.console.schedule_key(0, pc::KeyEvent{'a', 0x1E});
  rig.run(10, false);
  EXPECT_EQ(rig.console.status_text, "");
}

}  // namespace

// The check values against the published ones for "123456789" and for
// blocks the bitwise definition gives (a table slip shows in either).
TEST(CheckValues, ChecksumAndCrcAgreeWithTheirDefinitions) {
  const std::string digits = "123456789";
  const std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(digits.data()), digits.size());
  EXPECT_EQ(kv::block_crc(text), 0x31C3);
  EXPECT_EQ(kv::block_checksum(text), static_cast<uint8_t>(0x1DD));
  auto bitwise = [](std::span<const uint8_t> bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
      crc = static_cast<uint16_t>(crc ^ (uint16_t{b} << 8));
      for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
  };
  std::vector<uint8_t> block(1024);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  EXPECT_EQ(kv::block_crc(block), bitwise(block));
  EXPECT_EQ(kv::block_crc({}), 0);
  // Every length from 1 to 40: whole and partial runs of eight bytes.
  for (size_t length = 1; length <= 40; ++length) {
    const std::span<const uint8_t> part(block.data() + 3, length);
    EXPECT_EQ(kv::block_crc(part), bitwise(part)) << length;
  }
}
