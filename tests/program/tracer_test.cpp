// The trace of a program that loops, jumps, waits, times out, matches (and
// where), sets variables and opens files; interrupts and errors: its lines
// with the times masked.
#include "program/tracer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rig.h"

namespace {

struct TraceRig : testing_support::Rig {
  std::string lines;
  // The tracer keeps the address of this object as its context, so a rig must not be copied or
  // moved while it is in use.
  kv::Tracer tracer{&TraceRig::collect, this, 0};

  std::vector<int> waits_ms;
  bool times_ok = true;
  double last_ms = 0;

  // The time since start (up to the first tab) and the waits are masked.
  static void collect(void* context, std::string_view text) {
    TraceRig& rig = *static_cast<TraceRig*>(context);
    std::string line(text);
    const size_t tab = line.find('\t');
    const std::string time = line.substr(0, tab);
    const double ms = std::stod(time);
    // The time must have three decimals, with the point fourth from the end as in 12.345, and must
    // not go back. One bad line keeps times_ok false for the rest of the run.
    rig.times_ok &= time.size() > 4 && time[time.size() - 4] == '.' && ms >= rig.last_ms;
    rig.last_ms = ms;
    line.replace(0, tab, "T");
    if (const size_t at = line.find("waited "); at != std::string::npos) {
      const size_t end = line.find(" ms", at);
      // The text "waited " is 7 characters long, so the number starts at at + 7. It has to be
      // saved before the next line masks it with n.
      rig.waits_ms.push_back(std::stoi(line.substr(at + 7, end - at - 7)));
      line.replace(at + 7, end - at - 7, "n");
    }
    rig.lines += line;
  }
};

TEST(Tracer, OneLinePerExecutedCommand) {
  TraceRig rig;
  rig.clock.set_local_epoch_us(host::ManualClock::kDefaultEpochUs + 500000);
  rig.memory_fs.add_file("/AUTOEXEC.PRG",
                         "MEM \"COUNT\"\r\nWMEM \"TEXT\"\r\n; a comment line\r\n"
                         "LABEL \"TOP\"\r\nADDM \"COUNT,#1\"\r\nIFM \"COUNT,#2,B\"\r\n"
                         "GOTO \"TOP\"\r\nWAITW \"#2,never\"\r\nDISP \"timed out\"\r\n"
                         "WAITW \"#9,login:\"\r\nIFW \"g#105_n:\"\r\nSETINWM \"TEXT,A\"\r\nFILDNST \"CAP.TXT\"\r\n"
                         "FILDNEND\r\nEND \"1\"\r\n");
  // Set before start_up, so that the first command of the program is traced too.
  rig.system.interpreter.tracer = &rig.tracer;
  rig.system.services.beep_off = true;
  rig.system.app.start_up();
  // One pass for each millisecond of the manual clock; the limit ends the test if the program
  // hangs.
  for (int ms = 0; ms < 20000 && rig.system.interpreter.running; ++ms) {
    // By now the first WAITW has timed out and the second is waiting. The text is 9 bytes long and
    // fills the window of 9, so login: starts at byte 3, and gin:, with its i written as #105_, at
    // byte 5.
    if (ms == 4000) rig.line(0).push("xx login:");
    rig.system.app.pass();
    rig.clock.advance_us(1000);
  }
  EXPECT_EQ(rig.lines,
            "T\tAUTOEXEC.PRG\t1\tMEM \"COUNT\"\tdone\n"
            "T\tAUTOEXEC.PRG\t2\tWMEM \"TEXT\"\tdone\n"
            "T\tAUTOEXEC.PRG\t4\tLABEL \"TOP\"\tdone\n"
            "T\tAUTOEXEC.PRG\t5\tADDM \"COUNT,#1\"\tCOUNT set to 1\n"
            "T\tAUTOEXEC.PRG\t6\tIFM \"COUNT,#2,B\"\tdone\n"
            "T\tAUTOEXEC.PRG\t7\tGOTO \"TOP\"\tjumped to line 4\n"
            "T\tAUTOEXEC.PRG\t4\tLABEL \"TOP\"\tdone\n"
            "T\tAUTOEXEC.PRG\t5\tADDM \"COUNT,#1\"\tCOUNT set to 2\n"
            "T\tAUTOEXEC.PRG\t6\tIFM \"COUNT,#2,B\"\tskipped the next line\n"
            "T\tAUTOEXEC.PRG\t8\tWAITW \"#2,never\"\twaited n ms, timed out, skipped the next line\n"
            "T\tAUTOEXEC.PRG\t10\tWAITW \"#9,login:\"\twaited n ms, matched at byte 3 of the window of 9\n"
            "T\tAUTOEXEC.PRG\t11\tIFW \"g#105_n:\"\tmatched at byte 5 of the window of 9\n"
            "T\tAUTOEXEC.PRG\t12\tSETINWM \"TEXT,A\"\tTEXT set to \"xx login:\"\n"
            "T\tAUTOEXEC.PRG\t13\tFILDNST \"CAP.TXT\"\tfile slot 2 opened\n"
            "T\tAUTOEXEC.PRG\t14\tFILDNEND\tfile slot 2 closed\n"
            "T\tAUTOEXEC.PRG\t15\tEND \"1\"\tended the program\n");
  // The 2 s time-out counts changes of the seconds, started half a second in.
  ASSERT_EQ(rig.waits_ms.size(), 2u);
  EXPECT_GE(rig.waits_ms[0], 1000);
  EXPECT_LE(rig.waits_ms[0], 2000);
  // The peer spoke 4 s after the start.
  EXPECT_GE(rig.waits_ms[1], 2000);
  // The second wait starts when the first one times out, so it lasts 4 s less the first wait.
  EXPECT_LE(rig.waits_ms[1], 2600);
  EXPECT_TRUE(rig.times_ok);
}

TEST(Tracer, InterruptsAndErrors) {
  TraceRig rig;
  rig.memory_fs.add_file("/AUTOEXEC.PRG",
                         "INTSET \"ONKEY,K\"\r\nLABEL \"LOOP\"\r\nGOTO \"LOOP\"\r\n"
                         "LABEL \"ONKEY\"\r\nINKEYRST\r\nRETURN\r\nEND \"0\"\r\n");
  rig.system.interpreter.tracer = &rig.tracer;
  rig.system.services.beep_off = true;
  rig.system.app.start_up();
  // The program loops between LABEL and GOTO until the key typed at 10 ms interrupts it, so the
  // number of passes is limited.
  for (int ms = 0; ms < 100 && rig.system.interpreter.running; ++ms) {
    if (ms == 10) rig.type("x");
    rig.system.app.pass();
    rig.clock.advance_us(1000);
  }
  // How often the loop runs before the key is not fixed, so the comparison starts at the
  // interrupt. The search begins at the line number, which is why the first expected line lacks
  // the time and the file name.
  const size_t at = rig.lines.find("\t4\tLABEL");
  ASSERT_NE(at, std::string::npos) << rig.lines;
  EXPECT_EQ(rig.lines.substr(at),
            "\t4\tLABEL \"ONKEY\"\tinterrupt K (key) taken\n"
            "T\tAUTOEXEC.PRG\t5\tINKEYRST\tdone\n"
            "T\tAUTOEXEC.PRG\t6\tRETURN\terror, the program stops\n");
}

}  // namespace
