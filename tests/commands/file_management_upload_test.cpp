// UPLD: a text file sent on the line under the upload screen while the
// program waits inside the command, in either pacing, ended by ESC, and the
// command errors of a file that cannot be opened or read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/interpreter.h"
#include "line_rig.h"
#include "sys/services.h"

namespace {

using line_testing::LineRig;

constexpr const char* kTransmitted = " file was Transmission";

// A program that uploads and then sends a mark of its own.
std::string program(const std::string& upld_operand) {
  return "UPLD \"" + upld_operand + "\"\r\nSEND \"after\"\r\nEND \"0\"\r\n";
}

// Watches every step of the upload: when each byte reached COM1's peer, and
// whether the upload screen stood meanwhile.
class UploadRig : public LineRig {
 public:
  explicit UploadRig(const std::string& upld_operand, const std::string& file = "one\r\ntwo\r\n\x1a"
                                                                                "after the mark")
      : LineRig(program(upld_operand)) {
    memory_fs.add_file("/UP.TXT", file);
    system.services.set_background_hook(&UploadRig::step, this);
  }
  std::vector<int64_t> byte_at_us;
  bool framed = false;

 private:
  static void step(void* self) { static_cast<UploadRig*>(self)->on_step(); }
  void on_step() {
    system.app.background_step();
    while (byte_at_us.size() < sent().size()) byte_at_us.push_back(clock.monotonic_us());
    if (row(0).find(" Text file upload") != std::string::npos &&
        row(23).find(" S=Pause  ESC=End") != std::string::npos)
      framed = true;
  }
};

TEST(FileManagementUpload, SendsTheFileWhileTheProgramWaitsInEitherPacing) {
  struct Case {
    std::string operand;
    int64_t min_gap_us, max_gap_us;
  };
  // W waits 50,000 loop turns (17.5 ms) after each byte; without it only
  // line_send paces, so the 9600 baud line sets the pace.
  constexpr int64_t kWaitUs = 50000 * pc::kLoopTurnNs / 1000;
  for (const Case& c : {Case{"UP.TXT,W", kWaitUs, kWaitUs + 3500}, Case{"UP.TXT", 500, 2500},
                        Case{"UP.TXT,X", 500, 2500}}) {
    SCOPED_TRACE(c.operand);
    UploadRig rig(c.operand);
    rig.run_to_end();
    // CR only, up to the mark; the program's own SEND only after the upload.
    EXPECT_EQ(rig.sent(), "one\rtwo\rafter");
    EXPECT_TRUE(rig.framed);
    ASSERT_GE(rig.byte_at_us.size(), 8u);
    for (size_t i = 1; i < 8; ++i) {
      EXPECT_GE(rig.byte_at_us[i] - rig.byte_at_us[i - 1], c.min_gap_us) << i;
      EXPECT_LE(rig.byte_at_us[i] - rig.byte_at_us[i - 1], c.max_gap_us) << i;
    }
    // The terminal screen is back, with the closing message on it.
    EXPECT_TRUE(rig.screen_contains(kTransmitted));
    EXPECT_FALSE(rig.screen_contains(" S=Pause  ESC=End"));
    EXPECT_EQ(rig.system.services.slot_handle(kv::slot::kProgram), 0);
    EXPECT_EQ(rig.system.interpreter.last_end, kv::ProgramEnd::kEnd);
  }
}

TEST(FileManagementUpload, EscEndsTheUploadAndTheProgramGoesOn) {
  UploadRig rig("UP.TXT");
  rig.type_at(0, "\x1b");
  rig.run_to_end();
  EXPECT_EQ(rig.sent(), "after");
  EXPECT_TRUE(rig.screen_contains(kTransmitted));
  EXPECT_EQ(rig.system.interpreter.last_end, kv::ProgramEnd::kEnd);
}

TEST(FileManagementUpload, AFileThatCannotBeOpenedOrReadStopsTheProgram) {
  for (const bool unreadable : {false, true}) {
    SCOPED_TRACE(unreadable);
    UploadRig rig(unreadable ? "UP.TXT" : "NONE.TXT");
    if (unreadable) rig.memory_fs.fail_reads("/UP.TXT");
    rig.run_to_end();
    EXPECT_EQ(rig.sent(), "");
    EXPECT_TRUE(rig.screen_contains("UPLDmistake is found in the command"));
    EXPECT_FALSE(rig.screen_contains(kTransmitted));
    EXPECT_EQ(rig.system.interpreter.last_end, kv::ProgramEnd::kError);
    EXPECT_EQ(rig.system.services.slot_handle(kv::slot::kProgram), 0);
  }
}

}  // namespace
