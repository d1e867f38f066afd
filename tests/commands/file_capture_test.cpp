// Capture from command programs as the user sees it: what the peers on COM1
// and COM2 send while the program runs reaches capture files A and B through
// the receive path, not while the capture is paused, and no longer once a
// file is ended; a capture appended to an existing file replaces its 1Ah.
#include <gtest/gtest.h>

#include <string>

#include "line_rig.h"

namespace {

using line_testing::LineRig;

TEST(FileCapture, ReceivedBytesReachTheFileOfTheirPortUnlessPaused) {
  LineRig rig(
      "FILDNST \"CAPA.TXT,A\"\r\n"
      "FILDNSTB \"B,CAPB.TXT\"\r\n"
      "WAITW \"#5,one\"\r\n"
      "WAITWB \"#5,two\"\r\n"
      "FILDNOFF\r\n"
      "WAITW \"#5,lost\"\r\n"
      "FILDNON\r\n"
      "WAITW \"#5,back\"\r\n"
      "FILDNENDB \"B\"\r\n"
      "WAITW \"#5,late\"\r\n"
      "FILDNEND\r\n"
      "WAITW \"#5,gone\"\r\n"
      "END \"0\"\r\n",
      {{200, "one"},
       {200, "two", 1},
       {400, "lost"},
       {400, "xx", 1},
       {600, "bb", 1},
       {700, "back"},
       {900, "late"},
       {900, "after", 1},
       {1100, "gone"}});
  rig.memory_fs.add_file("/CAPA.TXT", "old\x1A");
  rig.run_to_end();
  EXPECT_EQ(rig.system.interpreter.last_end, kv::ProgramEnd::kEnd);
  EXPECT_EQ(rig.memory_fs.contents("/CAPA.TXT"), "oldonebacklate");
  EXPECT_EQ(rig.memory_fs.contents("/CAPB.TXT"), "twobb");
  EXPECT_EQ(rig.system.terminal.capture_flags & kv::capture_bit::kProgramCapture, 0);
}

}  // namespace
