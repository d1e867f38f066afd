// The send engine against a scripted receiver: the blocks of each kind as
// they leave, a request waiting at the start, NAKs and the limits, the EOT
// phase, the YMODEM header and the data that follows it, YMODEM-G
// streaming, time-outs, and files that cannot be sent.
#include <gtest/gtest.h>

#include <array>

#include "transfer/transfer_rig.h"

namespace {

using namespace transfer_testing;
namespace status_bit = kv::status_bit;

// A receiver that cuts what the system sends into blocks, EOTs and single
// bytes, and answers each with the next of its answers.
class Receiver {
 public:
  Receiver(TransferRig& rig, Check check, std::vector<std::string> answers)
      : rig_(rig), check_(check), answers_(std::move(answers)) {}

  // Main-loop passes a millisecond apart until the send has ended.
  void run(int64_t limit_ms) {
    for (int64_t t = 0; t < limit_ms && rig_.running(); ++t) {
      take();
      rig_.system.app.pass();
      rig_.clock.advance_us(1000);
    }
    take();
  }
  // At a moment of its own, ahead of the answers.
  void say(const std::string& bytes) { rig_.line(0).push(bytes); }

  std::vector<std::string> units;
  std::vector<int64_t> unit_ms;

 private:
  void take() {
    buffer_ += rig_.line(0).take_transmitted();
    for (;;) {
      if (buffer_.empty()) return;
      size_t n = 1;
      if (buffer_[0] == kSoh) n = check_ == Check::kSum ? 132 : 133;
      if (buffer_[0] == kStx) n = 1029;
      if (buffer_.size() < n) return;
      units.push_back(buffer_.substr(0, n));
      unit_ms.push_back(rig_.clock.monotonic_us() / 1000);
      buffer_.erase(0, n);
      if (next_ < answers_.size()) rig_.line(0).push(answers_[next_++]);
    }
  }

  TransferRig& rig_;
  Check check_;
  std::vector<std::string> answers_;
  size_t next_ = 0;
  std::string buffer_;
};

void start(TransferRig& rig, uint8_t protocol, std::string_view name = "UP.BIN") {
  rig.system.shared.file_name.set(name);
  rig.system.send_engine.start(protocol);
}

// The blocks a sender makes of the data, the last one filled with zeros.
std::string blocks_of(const std::string& data, Check check, size_t size) {
  std::string out;
  uint8_t number = 1;
  for (size_t at = 0; at < data.size(); at += size)
    out += block(number++, data.substr(at, size), check, size);
  return out;
}

const std::string kA(1, kAck), kN(1, kNak), kE(1, kEot), kC(1, kCan);

TEST(SendEngine, EachKindSendsItsBlocksFilledWithZerosThenEot) {
  struct Case {
    uint8_t protocol;
    char request;
    Check check;
    size_t size;
    size_t length;
  };
  for (const Case& c : {Case{1, kNak, Check::kSum, 128, 300}, Case{2, 'C', Check::kCrc, 128, 256},
                        Case{3, 'C', Check::kCrc, 1024, 2100}}) {
    SCOPED_TRACE(int(c.protocol));
    TransferRig rig;
    const std::string data = data_of(c.length, 3);
    rig.memory_fs.add_file("/UP.BIN", data);
    start(rig, c.protocol);
    ASSERT_TRUE(rig.running());
    EXPECT_TRUE(rig.system.shared.status_word & status_bit::kSendRunning);
    const size_t count = (c.length + c.size - 1) / c.size;
    Receiver receiver(rig, c.check, std::vector<std::string>(count + 1, kA));
    rig.run(100, false);
    EXPECT_TRUE(receiver.units.empty()) << "nothing before the receiver asks";
    receiver.say(std::string(1, c.request));
    receiver.run(20000);
    EXPECT_FALSE(rig.running());
    ASSERT_EQ(receiver.units.size(), count + 1);
    for (size_t i = 0; i < count; ++i)
      EXPECT_EQ(receiver.units[i], block(static_cast<uint8_t>(i + 1), data.substr(i * c.size, c.size),
                                         c.check, c.size))
          << i;
    // A length that is a multiple of the block size ends with its last full block.
    EXPECT_EQ(receiver.units.back(), kE);
    EXPECT_EQ(rig.system.shared.status_word & (status_bit::kSendRunning | status_bit::kSendFailed),
              0);
    EXPECT_EQ(rig.system.transfer.block_counter, count);
  }
}

TEST(SendEngine, ARequestAlreadyWaitingStartsAtOnceAndNaksResendUpToTheLimit) {
  {
    TransferRig rig;
    rig.memory_fs.add_file("/UP.BIN", data_of(100, 1));
    rig.line(0).push("C");
    rig.machine.wait_us(1000);
    Receiver receiver(rig, Check::kCrc, {kN, kA, kN, kA});
    start(rig, 2);
    receiver.run(20000);
    EXPECT_FALSE(rig.running());
    // Block 1, again after the NAK; EOT, again after the NAK.
    ASSERT_EQ(receiver.units.size(), 4u);
    EXPECT_EQ(receiver.units[0], receiver.units[1]);
    EXPECT_EQ(receiver.units[2], kE);
    EXPECT_EQ(receiver.units[3], kE);
  }
  {
    TransferRig rig;
    rig.memory_fs.add_file("/UP.BIN", data_of(100, 1));
    Receiver receiver(rig, Check::kCrc, std::vector<std::string>(20, kN));
    start(rig, 2);
    receiver.say("C");
    receiver.run(60000);
    EXPECT_FALSE(rig.running());
    // The first request is no error; ten more are, and the eleventh NAK cancels.
    ASSERT_EQ(receiver.units.size(), 11u + 4u);
    EXPECT_EQ(receiver.units[10].size(), 133u);
    for (size_t i = 11; i < 15; ++i) EXPECT_EQ(receiver.units[i], kC);
  }
}

TEST(SendEngine, ThreeEotsUnansweredAndASilentReceiverEndTheSend) {
  {
    TransferRig rig;
    rig.memory_fs.add_file("/UP.BIN", data_of(10, 1));
    Receiver receiver(rig, Check::kCrc, {kA, kN, kN, kN});
    start(rig, 2);
    receiver.say("C");
    receiver.run(60000);
    EXPECT_FALSE(rig.running());
    ASSERT_EQ(receiver.units.size(), 4u);
    EXPECT_EQ(receiver.units[3], kE);
  }
  {
    TransferRig rig;
    rig.memory_fs.add_file("/UP.BIN", data_of(10, 1));
    Receiver receiver(rig, Check::kCrc, {});
    start(rig, 2);
    receiver.run(120000);
    EXPECT_FALSE(rig.running());
    // Sixty seconds for the first answer, four more taking in, then CAN.
    ASSERT_EQ(receiver.units.size(), 4u);
    EXPECT_EQ(receiver.units[0], kC);
    EXPECT_GE(receiver.unit_ms[0], 64000);
    EXPECT_LT(receiver.unit_ms[0], 65500);
    EXPECT_EQ(rig.console.status_text, "send failed: receiver did not answer");
  }
}

TEST(SendEngine, YmodemEndsTheBatchWithTheEmptyHeaderWhenTheReceiverAsks) {
  TransferRig rig;
  const std::string data = data_of(1000, 3);
  rig.memory_fs.add_file("/UP.BIN", data);
  Receiver receiver(rig, Check::kCrc, {kA + "C", kA, kA + "C", kA});
  start(rig, 4);
  receiver.say("C");
  receiver.run(30000);
  EXPECT_FALSE(rig.running());
  ASSERT_EQ(receiver.units.size(), 4u);
  EXPECT_EQ(receiver.units[1], block(1, data, Check::kCrc, 1024));
  EXPECT_EQ(receiver.units[2], kE);
  EXPECT_EQ(receiver.units[3], block(0, "", Check::kCrc, 128));
  // Its ACK ends the send at once.
  EXPECT_LT(rig.clock.monotonic_us() / 1000 - receiver.unit_ms[3], 100);
  EXPECT_EQ(rig.console.status_text, "sent UP.BIN, 1000 bytes");
}

TEST(SendEngine, YmodemSendsItsHeaderThenTheDataEvenWithoutAnotherRequest) {
  TransferRig rig;
  const std::string data = data_of(1500, 2);
  rig.memory_fs.add_file("/UP.BIN", data);
  // No "C" after the header's ACK: block 1 follows after about 4 seconds.
  Receiver receiver(rig, Check::kCrc, {kA, kA, kA, kA});
  start(rig, 4);
  EXPECT_EQ(rig.system.transfer.total_blocks, 3);
  receiver.say("C");
  receiver.run(2000);
  EXPECT_EQ(rig.console.status_text, "YMODEM send UP.BIN: 1024 of 1500 bytes");
  receiver.run(30000);
  EXPECT_FALSE(rig.running());
  ASSERT_EQ(receiver.units.size(), 4u);
  const std::string& header = receiver.units[0];
  ASSERT_EQ(header.size(), 133u);
  EXPECT_EQ(header.substr(0, 3), std::string("\x01\x00\xff", 3));
  EXPECT_EQ(header.substr(3, 12), std::string("UP.BIN\0" "1500 ", 12));
  EXPECT_EQ(receiver.units[1], block(1, data.substr(0, 1024), Check::kCrc, 1024));
  EXPECT_EQ(receiver.units[2], block(2, data.substr(1024), Check::kCrc, 1024));
  EXPECT_EQ(receiver.units[3], kE);
  EXPECT_GE(receiver.unit_ms[1] - receiver.unit_ms[0], 4000);
  EXPECT_LT(receiver.unit_ms[1] - receiver.unit_ms[0], 4500);
}

TEST(SendEngine, YmodemGStreamsWithoutWaitingAndStopsOnCan) {
  {
    TransferRig rig;
    const std::string data = data_of(3000, 4);
    rig.memory_fs.add_file("/UP.BIN", data);
    // "G" for the header, "G" after it; no answers to data; ACK for the EOT.
    Receiver receiver(rig, Check::kCrc, {"G", "", "", "", kA});
    start(rig, 5);
    receiver.say("G");
    receiver.run(20000);
    EXPECT_FALSE(rig.running());
    ASSERT_EQ(receiver.units.size(), 5u);
    EXPECT_EQ(receiver.units[1] + receiver.units[2] + receiver.units[3],
              blocks_of(data, Check::kCrc, 1024));
    EXPECT_EQ(receiver.units[4], kE);
  }
  {
    TransferRig rig;
    rig.memory_fs.add_file("/UP.BIN", data_of(100000, 4));
    Receiver receiver(rig, Check::kCrc, {"G", kC});
    start(rig, 5);
    receiver.say("G");
    receiver.run(20000);
    EXPECT_FALSE(rig.running());
    EXPECT_LT(receiver.units.size(), 10u);
    EXPECT_EQ(receiver.units.back(), kC);
  }
}

// On a line at the host's speed a block's first step goes to the peer at
// once, so that the peer wakes while the rest is made, and the rest when the
// block is complete: two writes a block. A YMODEM-G stream writes each once.
TEST(SendEngine, ABlocksFirstStepGoesToThePeerAtOnce) {
  struct Case {
    uint8_t protocol;
    std::vector<std::string> answers;
    std::vector<size_t> writes;  // the first of them
  };
  const Case cases[] = {
      {3, {kA, kA, kA}, {100, 929, 100, 929}},
      {4, {kA, "C", kA, kA, kA}, {100, 33, 100, 929, 100, 929}},
      {5, {"G", "", "", kA}, {133, 1029, 1029}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.protocol));
    TransferRig rig;
    rig.memory_fs.add_file("/UP.BIN", data_of(2048, 5));
    Receiver receiver(rig, Check::kCrc, c.answers);
    start(rig, c.protocol);
    receiver.say(c.protocol == 5 ? "G" : "C");
    receiver.run(20000);
    EXPECT_FALSE(rig.running());
    const std::vector<size_t>& writes = rig.line(0).flushed();
    ASSERT_GE(writes.size(), c.writes.size()) << testing::PrintToString(writes);
    EXPECT_EQ(std::vector<size_t>(writes.begin(), writes.begin() + c.writes.size()), c.writes);
  }
}

TEST(SendEngine, AProgramsDirectorySearchGoesOnAcrossATransferStart) {
  TransferRig rig;
  rig.memory_fs.add_file("/A.BIN", "a");
  rig.memory_fs.add_file("/B.BIN", "b");
  rig.memory_fs.add_file("/C.BIN", "c");
  std::array<uint8_t, pc::find_area::kSize> area{};
  ASSERT_EQ(rig.system.services.find_first("*.BIN", 0, area), 0);
  const std::string first(reinterpret_cast<const char*>(area.data() + pc::find_area::kName));
  // The send of the file just found, and a receive into an existing name.
  start(rig, 4, first);
  ASSERT_TRUE(rig.running());
  rig.system.transfer.abort_request = true;
  rig.run(10000);
  rig.system.shared.file_name.set("C.BIN");
  rig.system.receive_engine.start(2);
  ASSERT_TRUE(rig.running());
  ASSERT_EQ(rig.system.services.find_next(), 0);
  const std::string second(reinterpret_cast<const char*>(area.data() + pc::find_area::kName));
  EXPECT_NE(second, first);
  EXPECT_EQ(rig.memory_fs.contents("/C.HBK"), "c");
}

TEST(SendEngine, FilesThatCannotBeSent) {
  {
    TransferRig rig;
    start(rig, 2, "NONE.BIN");
    EXPECT_FALSE(rig.running());
    EXPECT_TRUE(rig.system.shared.status_word & status_bit::kSendFailed);
    EXPECT_EQ(rig.line(0).transmitted(), "");
  }
  {
    // 8,388,608 bytes: too many 128-byte blocks, but not too many of 1024.
    TransferRig rig;
    rig.memory_fs.add_file("/BIG.BIN", std::string(8388608, 'x'));
    start(rig, 2, "BIG.BIN");
    EXPECT_FALSE(rig.running());
    EXPECT_FALSE(rig.system.shared.status_word & status_bit::kSendFailed);
    start(rig, 3, "BIG.BIN");
    EXPECT_TRUE(rig.running());
    EXPECT_EQ(rig.system.transfer.total_blocks, 8192);
  }
  {
    // An empty file sends no block.
    TransferRig rig;
    rig.memory_fs.add_file("/UP.BIN", "");
    Receiver receiver(rig, Check::kCrc, {kA});
    start(rig, 2);
    receiver.run(5000);
    EXPECT_FALSE(rig.running());
    ASSERT_EQ(receiver.units.size(), 1u);
    EXPECT_EQ(receiver.units[0], kE);
  }
}

}  // namespace
