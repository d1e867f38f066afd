// Menu commands C (start a program by name, ",R" keeping the variables) and
// D (stop the running program).
#include <gtest/gtest.h>

#include "app/menu_fixture.h"

namespace {

using testing_support::Keys;
using testing_support::MenuRig;
using testing_support::text;
using testing_support::operator+;
namespace tk = testing_support;

// Drives the start and stop commands by typed keys and checks the interpreter, its variables and
// the screen afterwards. Program files go on the memory disk before start(), because start-up is
// what runs AUTOEXEC.PRG. After that answer() queues the key batches and run() plays them until
// none is left and the system is idle. Messages that vanish again need watch() before the keys are
// played, since only screens from then on are searched.
const pc::KeyEvent kF2{0, pc::scan::kF2}, kHome{0, pc::scan::kHome};
// GOTO jumps back before END is reached, so a program once started is still running when the
// checks look at it.
constexpr const char* kLoop = "MEM \"count\"\r\nLABEL \"top\"\r\nGOTO \"top\"\r\nEND \"0\"\r\n";
constexpr const char* kFileError = " Error in operation of file";

// Home makes a difference even for an empty name: Home and Enter end in "Discontinued", while
// Enter alone at the same prompt opens the list of programs.
Keys name(std::string_view n) {
  return Keys{kHome} + text(n) + tk::kEnter;
}

TEST(StartOfProgram, TheOptionRKeepsTheVariablesOfTheProgramBefore) {
  struct Case {
    const char* typed;
    uint16_t count;  // the first numeric variable of the new program
  };
  // The R counts anywhere after the comma: ",DR" keeps the 42 as ",R" does, while ",E" and no
  // option both leave 0.
  for (const Case& c :
       {Case{"TEST,R", 42}, Case{"TEST", 0}, Case{"TEST,E", 0}, Case{"TEST,DR", 42}}) {
    MenuRig rig;
    rig.memory_fs.add_file("/AUTOEXEC.PRG", kLoop);
    rig.memory_fs.add_file("/TEST.PRG", kLoop);
    rig.start();
    ASSERT_TRUE(rig.system.interpreter.running);
    rig.system.variables.numeric[0] = 42;
    const std::string before = rig.cells();
    // F2 is typed at once, so shot(0) is the screen waiting for the name, taken just before the
    // second batch.
    rig.answer({{kF2}, name(c.typed)});
    rig.run();
    EXPECT_NE(rig.shot(0).find(" Input the program file name"), std::string::npos);
    EXPECT_TRUE(rig.system.interpreter.running) << c.typed;
    EXPECT_EQ(rig.system.variables.numeric[0], c.count) << c.typed;
    EXPECT_EQ(rig.system.shared.file_name.view(), "TEST.PRG") << c.typed;
    // The prompt and the load window are gone again.
    EXPECT_EQ(rig.cells(), before) << c.typed;
    EXPECT_FALSE(rig.ran_dry());
  }
}

TEST(StartOfProgram, AProgramChosenFromTheListRunsUnderItsOwnName) {
  MenuRig rig;
  rig.memory_fs.add_file("/FIRST.PRG", kLoop);
  rig.memory_fs.add_file("/SECOND.PRG", kLoop);
  rig.memory_fs.add_file("/NOTES.TXT", "");
  rig.start();
  ASSERT_FALSE(rig.system.interpreter.running);
  // shot(0) is the prompt and shot(1) the list that Enter opened; Down then moves from FIRST to
  // SECOND.
  rig.answer({{kF2}, {tk::kEnter}, Keys{tk::kDown, tk::kEnter}});
  rig.run();
  EXPECT_NE(rig.shot(1).find(" Program Start"), std::string::npos) << rig.shot(1);
  EXPECT_EQ(rig.shot(1).find("NOTES.TXT"), std::string::npos) << rig.shot(1);
  EXPECT_TRUE(rig.system.interpreter.running);
  EXPECT_EQ(rig.system.shared.file_name.view(), "SECOND.PRG");
}

TEST(StartOfProgram, NoNameAMissingFileAndAFaultyProgramStartNothing) {
  struct Case {
    Keys keys;
    const char* shown;  // nullptr: nothing at all
  };
  const Case cases[] = {
      {Keys{tk::kEsc}, nullptr},
      {name(""), "Discontinued"},
      {name("NOSUCH"), kFileError},
      {name("TEST.PRG"), "Input file name is wrong"},  // the extension is not typed
      // The load's "push the key" reads the key typed after the name.
      {name("FAULTY") + text(" "), "Error exists in the program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    MenuRig rig;
    rig.memory_fs.add_file("/TEST.PRG", kLoop);
    rig.memory_fs.add_file("/FAULTY.PRG", "SENDX \"a\"\r\nEND \"0\"\r\n");
    rig.start();
    if (c.shown != nullptr) rig.watch({c.shown});
    // Watched in every case, so that a plain ESC can be told from an empty name, which does show
    // it.
    rig.watch({"Discontinued"});
    const std::string before = rig.cells();
    // A wrong name is asked for again: ESC ends that.
    rig.answer({{kF2}, c.keys, {tk::kEsc}});
    // Where no second question comes, the ESC batch is left over and run() types it in the main
    // loop, where it must change nothing.
    rig.run();
    if (c.shown != nullptr) {
      EXPECT_TRUE(rig.was_shown(c.shown));
    } else {
      EXPECT_FALSE(rig.was_shown("Discontinued"));
    }
    EXPECT_FALSE(rig.system.interpreter.running);
    // A failed start must leave no file in the program slot, even for FAULTY, which exists and is
    // rejected for its contents.
    EXPECT_EQ(rig.system.services.slot_handle(kv::slot::kProgram), 0);
    EXPECT_EQ(rig.cells(), before);
    EXPECT_FALSE(rig.ran_dry());
  }
}

TEST(EndOfProgram, WithoutAProgramOnlyItsMessageShows) {
  MenuRig rig;
  rig.start();
  rig.watch({"The program operation is not done just now", " Program operation end"});
  const std::string before = rig.cells();
  const int64_t start = rig.clock.monotonic_us();
  // The literal is split because D is a hex digit and would otherwise be read as part of the \x
  // escape.
  rig.answer(
      {text("\x1c"
            "D")});  // Ctrl+\ then the letter, as typed ahead
  rig.run();
  EXPECT_TRUE(rig.was_shown("The program operation is not done just now"));
  EXPECT_TRUE(rig.was_shown(" Program operation end"));
  EXPECT_TRUE(rig.shots().empty());  // no question asked
  // The clock counts microseconds, so the messages take at least one second in all.
  EXPECT_GE(rig.clock.monotonic_us() - start, 1000000);
  EXPECT_EQ(rig.cells(), before);
  EXPECT_FALSE(rig.ran_dry());
}

TEST(EndOfProgram, StopsTheRunningProgramOnYesOnly) {
  MenuRig rig;
  rig.memory_fs.add_file("/AUTOEXEC.PRG", kLoop);
  rig.start();
  rig.system.variables.numeric[0] = 7;
  // Two refusals: "2" at the question, then ESC, which is scheduled 1 ms after the D.
  rig.answer({tk::kF1 + text("D"), text("2"), tk::kF1 + text("D") + tk::kEsc});
  rig.run();
  EXPECT_NE(rig.shot(0).find(" Is the program interrupted?"), std::string::npos) << rig.shot(0);
  EXPECT_TRUE(rig.system.interpreter.running);
  EXPECT_EQ(rig.system.variables.numeric[0], 7);
  rig.answer({tk::kF1 + text("D1")});
  rig.run();
  EXPECT_FALSE(rig.system.interpreter.running);
  EXPECT_EQ(rig.system.variables.numeric[0], 0);
  EXPECT_TRUE(rig.screen_contains("Program operation end"));
  EXPECT_FALSE(rig.ran_dry());
}

}  // namespace
