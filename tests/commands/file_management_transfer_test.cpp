// BINDN and BINUP: a program starts a receive or a send on COM1 with the
// protocol of its digit and goes on while the transfer runs; STATUS shows it
// running and how it ended; a second start while one runs does nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/transfer_rig.h"

namespace {

using namespace transfer_testing;

// Starts the transfer, then keeps STATUS in STW up to date forever.
std::string program(const std::string& start_lines) {
  return "WMEM \"STW\"\r\nWMEM \"FNAME\"\r\n" + start_lines +
         "LABEL \"LOOP\"\r\nSTATUS \"STW\"\r\nGOTO \"LOOP\"\r\nEND \"0\"\r\n";
}

// What STATUS shows of the transfers: the status word's bits 13 to 10.
struct Shown {
  bool receiving, sending, receive_failed, send_failed;
  bool operator==(const Shown&) const = default;
};

// A peer on COM1 that answers every block and EOT the system sends with an
// ACK, and a program that runs beside the transfer.
class ProgramTransferRig : public TransferRig {
 public:
  explicit ProgramTransferRig(const std::string& start_lines) {
    memory_fs.add_file("/TEST.PRG", program(start_lines));
    if (system.services.file_open("TEST.PRG", 0, kv::slot::kProgram) != 0 ||
        system.loader.load(2, false) != 0)
      ADD_FAILURE() << "the program did not load\n" << screen();
  }
  // Passes a millisecond apart; the peer's units (blocks, EOTs, single bytes)
  // are collected as they arrive.
  void passes(int64_t ms, Check check = Check::kSum) {
    for (int64_t t = 0; t < ms; ++t) {
      system.app.pass();
      clock.advance_us(1000);
      collect(check);
    }
  }
  void passes_until_idle(int64_t limit_ms, Check check = Check::kSum) {
    for (int64_t t = 0; t < limit_ms && running(); t += 10) passes(10, check);
    // STATUS runs again once it has ended.
    passes(10, check);
  }
  Shown shown() {
    const auto st = system.variables.content(0);
    EXPECT_EQ(st.size(), 67u);
    if (st.size() < 6) return {};
    return {st[2] == '1', st[3] == '1', st[4] == '1', st[5] == '1'};
  }
  bool acknowledging = true;
  std::vector<std::string> units;

 private:
  void collect(Check check) {
    buffer_ += line(0).take_transmitted();
    while (!buffer_.empty()) {
      size_t n = 1;
      if (buffer_[0] == kSoh) n = check == Check::kSum ? 132 : 133;
      if (buffer_[0] == kStx) n = 1029;
      if (buffer_.size() < n) return;
      units.push_back(buffer_.substr(0, n));
      buffer_.erase(0, n);
      if (acknowledging && (n > 1 || units.back()[0] == kEot)) line(0).push(std::string(1, kAck));
    }
  }
  std::string buffer_;
};

TEST(FileManagementTransfer, BindnReceivesWithTheProtocolOfItsDigitWhileTheProgramGoesOn) {
  struct Case {
    std::string start;
    char asks;  // what the receiver sends first: NAK for a checksum, C for a CRC
    Check check;
    size_t size;
  };
  const std::string from_work = "MOVWM \"FNAME,,'GOT.BIN',\"\r\nBINDN \"$FNAME,3\"\r\n";
  for (const Case& c : std::vector<Case>{
           {"BINDN \"GOT.BIN\"\r\n", kNak, Check::kSum, 128},
           {"BINDN \"GOT.BIN,2\"\r\n", 'C', Check::kCrc, 128},
           {"BINDN \"GOT.BIN,9\"\r\n", kNak, Check::kSum, 128},
           {"BINDN \"GOT.BIN,\"\r\n", kNak, Check::kSum, 128},
           {from_work, 'C', Check::kCrc, 1024},
       }) {
    SCOPED_TRACE(c.start);
    ProgramTransferRig rig(c.start);
    rig.passes(20);
    ASSERT_FALSE(rig.units.empty());
    EXPECT_EQ(rig.units[0], std::string(1, c.asks));
    EXPECT_EQ(rig.shown(), (Shown{true, false, false, false}));
    EXPECT_EQ(rig.system.shared.file_name.view(), "GOT.BIN");
    const std::string data = data_of(c.size, 5);
    rig.acknowledging = false;
    rig.line(0).push(block(1, data, c.check, c.size));
    // A sender sends its EOT once the block was acknowledged.
    for (int t = 0; t < 5000 && rig.units.size() < 2; ++t) rig.passes(1);
    ASSERT_EQ(rig.units.size(), 2u);
    EXPECT_EQ(rig.units[1], std::string(1, kAck));
    rig.line(0).push(std::string(1, kEot));
    rig.passes_until_idle(5000);
    EXPECT_EQ(rig.memory_fs.contents("/GOT.BIN"), data);
    EXPECT_EQ(rig.shown(), (Shown{false, false, false, false}));
    EXPECT_EQ(rig.units.back(), std::string(1, kAck));
    EXPECT_TRUE(rig.system.interpreter.running);
  }
}

TEST(FileManagementTransfer, BinupSendsWithTheProtocolOfItsDigit) {
  struct Case {
    std::string start;
    char request;
    Check check;
    size_t size;
  };
  const std::string from_work = "MOVWM \"FNAME,,'UP.BIN',\"\r\nBINUP \"$FNAME,3\"\r\n";
  for (const Case& c : std::vector<Case>{
           {"BINUP \"UP.BIN\"\r\n", kNak, Check::kSum, 128},
           {"BINUP \"UP.BIN,9\"\r\n", kNak, Check::kSum, 128},
           {"BINUP \"UP.BIN,2\"\r\n", 'C', Check::kCrc, 128},
           {from_work, 'C', Check::kCrc, 1024},
       }) {
    SCOPED_TRACE(c.start);
    ProgramTransferRig rig(c.start);
    const std::string data = data_of(300, 7);
    rig.memory_fs.add_file("/UP.BIN", data);
    rig.passes(20, c.check);
    EXPECT_EQ(rig.shown(), (Shown{false, true, false, false}));
    rig.line(0).push(std::string(1, c.request));
    rig.passes_until_idle(20000, c.check);
    const size_t count = (data.size() + c.size - 1) / c.size;
    ASSERT_EQ(rig.units.size(), count + 1);
    for (size_t i = 0; i < count; ++i)
      EXPECT_EQ(rig.units[i], block(static_cast<uint8_t>(i + 1), data.substr(i * c.size, c.size),
                                    c.check, c.size))
          << i;
    EXPECT_EQ(rig.units.back(), std::string(1, kEot));
    EXPECT_EQ(rig.shown(), (Shown{false, false, false, false}));
  }
}

TEST(FileManagementTransfer, TheProgramLearnsOfATransferThatFailed) {
  struct Case {
    std::string start;
    Shown after;
  };
  for (const Case& c : std::vector<Case>{
           {"BINUP \"NONE.BIN\"\r\n", {false, false, false, true}},
           // No file can be made of a wildcard name.
           {"BINDN \"BAD?.BIN,2\"\r\n", {false, false, true, false}},
       }) {
    SCOPED_TRACE(c.start);
    ProgramTransferRig rig(c.start);
    rig.passes(20);
    EXPECT_EQ(rig.shown(), c.after);
    EXPECT_TRUE(rig.system.interpreter.running);
    EXPECT_TRUE(rig.units.empty());
  }
}

TEST(FileManagementTransfer, AStartWhileATransferRunsDoesNothing) {
  ProgramTransferRig rig("BINDN \"ONE.BIN,2\"\r\nBINUP \"UP.BIN\"\r\nBINDN \"TWO.BIN\"\r\n");
  rig.memory_fs.add_file("/UP.BIN", "up");
  rig.passes(20);
  EXPECT_EQ(rig.shown(), (Shown{true, false, false, false}));
  EXPECT_EQ(rig.system.shared.file_name.view(), "ONE.BIN");
  // Only the first receive asks the peer.
  ASSERT_EQ(rig.units.size(), 1u);
  EXPECT_EQ(rig.units[0], "C");
}

TEST(FileManagementTransfer, ADirectoryListingGoesOnAcrossATransferStart) {
  ProgramTransferRig rig("FINDFF \"*.BIN,FNAME\"\r\nBINUP \"UP.BIN\"\r\nFINDNF \"FNAME\"\r\n");
  rig.memory_fs.add_file("/A.BIN", "a");
  rig.memory_fs.add_file("/UP.BIN", "up");
  rig.passes(20);
  EXPECT_EQ(rig.shown(), (Shown{false, true, false, false}));
  const auto entry = rig.system.variables.content(1);
  EXPECT_EQ(std::string(entry.begin(), entry.end()).substr(0, 7), "UP.BIN ");
}

TEST(FileManagementTransfer, MalformedNamesAreCommandErrors) {
  const std::string n58(58, 'N');
  for (const std::string& start : std::vector<std::string>{
           "BINDN \"\"\r\n", "BINDN \",2\"\r\n", "BINDN \"" + n58 + "\"\r\n",
           "BINUP \"" + n58 + ",1\"\r\n", "BINUP \"$NOPE\"\r\n", "BINUP \"$FNAME;2\"\r\n",
       }) {
    SCOPED_TRACE(start);
    TransferRig rig;
    rig.memory_fs.add_file("/TEST.PRG", program(start));
    ASSERT_EQ(rig.system.services.file_open("TEST.PRG", 0, kv::slot::kProgram), 0);
    EXPECT_EQ(rig.system.loader.load(2, false), 1);
    EXPECT_TRUE(rig.screen_contains(start.substr(0, 5) + "mistake is found in the command"));
  }
  // A work string's name is looked at when the command runs.
  ProgramTransferRig rig("BINDN \"$FNAME\"\r\n");
  rig.passes(20);
  EXPECT_FALSE(rig.system.interpreter.running);
  EXPECT_TRUE(rig.screen_contains("BINDNmistake is found in the command"));
  EXPECT_FALSE(rig.running());
}

}  // namespace
