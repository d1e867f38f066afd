// The timer and clock commands: TIME's waits, SETTIME from the clock and
// from values, ADDTIME's carries, CMPTIME, SUBTIME, DISPTIME, WSTIME, WEEK,
// and SYSDATE and SYSTIME on the virtual PC's clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/interpreter.h"
#include "program/variables.h"
#include "screen/display.h"
#include "variables_rig.h"

namespace {

using kv::DateTime;
using program_testing::line;
using program_testing::ProgramRig;
using program_testing::run_to_end;

// Timers TTT and UUU, a work string WWW and a numeric variable NUM, then the
// lines, then END.
std::string with_timers(const std::string& lines) {
  // The four declarations are commands 0 to 3, so the first tested line is command 4, the "00004"
  // in the error messages. Timers TTT and UUU are slots 0 and 1; WWW and NUM are slot 0 of their
  // own kinds.
  return "TIMEM \"TTT\"\r\nTIMEM \"UUU\"\r\nWMEM \"WWW\"\r\nMEM \"NUM\"\r\n" + lines +
         "END \"0\"\r\n";
}

// Timers are compared as text, so a failure shows readable dates. Fields of 0 print as zeros,
// which lets the tests see a timer that was never set.
std::string text(const DateTime& t) {
  char s[40];
  std::snprintf(s, sizeof s, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return s;
}

// The bytes of WWW up to its length, not its whole buffer.
std::string work(ProgramRig& rig) {
  const auto bytes = rig.vars().content(0);
  return std::string(bytes.begin(), bytes.end());
}

// A number is seconds waited in quarter-second passes, and 0 still takes two of them; a letter is
// a single wait of two hundredths times its place in the alphabet.
TEST(TimersTime, WaitsInQuarterSecondStepsOrOnceForALetter) {
  struct Case {
    std::string operand;
    int passes;
    int64_t more_than_hundredths;
  };
  // H followed by digits is hexadecimal: H10 is 16 seconds, so 64 passes. H alone is the eighth
  // letter, so 16 hundredths. In Z9 the digit is ignored and Z gives 26 * 2 = 52.
  for (const Case& c : std::vector<Case>{
           {"0", 2, 50},
           {"1", 4, 100},
           {"H10", 64, 1600},
           {"H", 1, 16},
           {"A", 1, 2},
           {"Z9", 1, 52},
       }) {
    SCOPED_TRACE(c.operand);
    ProgramRig rig;
    ASSERT_EQ(rig.load(with_timers(line("TIME", c.operand))), 0);
    // Stale values, so that the checks at the end can tell that TIME reset both.
    rig.system.wait_state.seconds_counter = 9;
    rig.system.wait_state.timed_out = true;
    // The declarations run before the clock is read, which leaves them out of both the passes and
    // the time measured.
    for (int declaration = 0; declaration < 4; ++declaration) rig.in().run_step();
    const int64_t start_us = rig.clock.monotonic_us();
    const int passes = run_to_end(rig);
    // Microseconds to hundredths of a second.
    const int64_t elapsed_hundredths = (rig.clock.monotonic_us() - start_us) / 10000;
    ASSERT_TRUE(rig.in().running);
    EXPECT_EQ(passes, c.passes);
    // The DOS clock moves in ticks of about 5.5 hundredths, so each wait
    // overshoots by up to a tick.
    EXPECT_GE(elapsed_hundredths, c.more_than_hundredths);
    // Eight hundredths for each pass is a little over one DOS tick: H10 may take from 1600 to
    // 2112.
    EXPECT_LE(elapsed_hundredths, c.more_than_hundredths + 8 * c.passes);
    // Finishing starts the timed waits' count afresh.
    EXPECT_EQ(rig.system.wait_state.seconds_counter, 0);
    EXPECT_FALSE(rig.system.wait_state.timed_out);
  }
}

TEST(TimersTime, OperandErrors) {
  struct Case {
    std::string operand;
    std::string shown;
  };
  // Letters have to be capitals, and "[" is the character right after Z. 256 is one above the
  // largest number. HX is read as hexadecimal, so the number reader adds its own message before
  // the command's.
  for (const Case& c : std::vector<Case>{
           {"h10", "TIMEmistake is found in the command\n00004"},
           {"a", "TIMEmistake is found in the command\n00004"},
           {"[", "TIMEmistake is found in the command\n00004"},
           {"256", "TIMEmistake is found in the command\n00004"},
           {"HX", "figure is improper\nTIMEmistake is found in the command\n00004"},
           {"5,", "TIMEmistake is found in the command\n00004"},
           {"5_0", "TIMEmistake is found in the command\n00004"},
       }) {
    SCOPED_TRACE(c.operand);
    ProgramRig rig;
    // A load returns 0 for a good program and 1 here, with its single bad line.
    EXPECT_EQ(rig.load(with_timers(line("TIME", c.operand))), 1);
    EXPECT_TRUE(rig.screen_contains(c.shown)) << rig.screen();
  }
}

// Values are first cut to their range (month 1 to 12, day 1 to 31, hour to 23, minute to 59); a
// day past the end of its month then moves into the next one.
TEST(TimersSettime, FromValuesAdjustedAndCarried) {
  struct Case {
    std::string lines;
    DateTime expected;
  };
  // 30 February 2019 is two days past the 28th and becomes 2 March; in 2020 it is one day past the
  // 29th and becomes 1 March. 1900 is not a leap year and 2000 is. Month 13 and day 40 are cut to
  // 31 December.
  for (const Case& c : std::vector<Case>{
           {line("SETTIME", "TTT,#2019,#2,#30,#10,#0"), {2019, 3, 2, 10, 0, 0}},
           {line("SETTIME", "TTT,#2020,#2,#30,#10,#0"), {2020, 3, 1, 10, 0, 0}},
           {line("SETTIME", "TTT,#1900,#2,#29,#0,#0"), {1900, 3, 1, 0, 0, 0}},
           {line("SETTIME", "TTT,#2000,#2,#29,#0,#0"), {2000, 2, 29, 0, 0, 0}},
           {line("SETTIME", "TTT,#2019,#4,#31,#0,#0"), {2019, 5, 1, 0, 0, 0}},
           {line("SETTIME", "TTT,#2019,#0,#0,#30,#70"), {2019, 1, 1, 23, 59, 0}},
           {line("SETTIME", "TTT,#2019,#13,#40,#0,#0"), {2019, 12, 31, 0, 0, 0}},
           // "=" keeps a field; the second always becomes 0.
           {line("SETTIME", "TTT") + line("SETTIME", "TTT,=,=,=,#23,#99"), {2019, 7, 5, 23, 59, 0}},
           {line("SETM", "NUM,#2021") + line("SETTIME", "TTT,NUM,#1,#2,#3,#4_"),
            {2021, 1, 2, 3, 4, 0}},
           // A timer never set keeps its zero month through "=".
           {line("SETTIME", "TTT,=,=,=,#8,#0"), {0, 0, 0, 8, 0, 0}},
       }) {
    SCOPED_TRACE(c.lines);
    ProgramRig rig;
    ASSERT_EQ(rig.load(with_timers(c.lines)), 0);
    run_to_end(rig);
    ASSERT_TRUE(rig.in().running);
    EXPECT_EQ(text(rig.vars().timers[0]), text(c.expected));
  }
}

// With the timer's name alone SETTIME copies the clock, seconds included, unlike the form with
// values.
TEST(TimersSettime, FromTheClock) {
  ProgramRig rig;
  ASSERT_EQ(rig.load(with_timers(line("SETTIME", "UUU"))), 0);
  // Set after the load, so the run starts from this moment. The half second has to be dropped;
  // rounding it up would give the year 2020.
  rig.clock.set_local_epoch_us(1577836799LL * 1000000 + 500000);  // 2019-12-31 23:59:59.5
  run_to_end(rig);
  EXPECT_EQ(text(rig.vars().timers[1]), "2019-12-31 23:59:59");
}

TEST(TimersSettime, OperandErrors) {
  // After the name come either five values or nothing. An empty value, a trailing comma, a "="
  // with more behind it and a name cut short to TT are all refused.
  for (const std::string operand : {"TTT,#2019,#2,#30,#10", "TTT,#2019,#2,#30,#10,#0,#0",
                                    "TTT,#2019,,#30,#10,#0", "TTT,#2019,#2,#30,#10,#0,",
                                    "TTT,=x,=,=,=,=", "TTT,", "TTT;", "NOPE", "TT",
                                    "TTT,#2019,#2,#30,#10,NOPE"}) {
    SCOPED_TRACE(operand);
    ProgramRig rig;
    EXPECT_EQ(rig.load(with_timers(line("SETTIME", operand))), 1);
    EXPECT_TRUE(rig.screen_contains("SETTIMEmistake is found in the command\n00004"))
        << rig.screen();
  }
}

// The carry runs from minutes to hours, days, months and years, and the seconds stay as they were.
TEST(TimersAddtime, CarriesAcrossMonthsAndYears) {
  struct Case {
    DateTime start;
    std::string amounts;
    DateTime expected;
  };
  // 23:45 on 28 February plus 1:30 makes 75 minutes, so 15 and a carry; 25 hours, so 1 and a
  // carry; and day 29 of a 28-day month, so 1 March. From month 0, 40 days less January's 31 leave
  // day 9 of month 1. The year is 16 bits wide and wraps from 65535 to 0.
  for (const Case& c : std::vector<Case>{
           {{2019, 12, 31, 10, 0, 7}, "#1,#0,#0", {2020, 1, 1, 10, 0, 7}},
           {{2019, 2, 28, 23, 45, 0}, "#0,#1,#30", {2019, 3, 1, 1, 15, 0}},
           {{2020, 2, 28, 12, 0, 0}, "#1,#0,#0", {2020, 2, 29, 12, 0, 0}},
           {{2019, 12, 31, 23, 59, 0}, "#0,#0,#1", {2020, 1, 1, 0, 0, 0}},
           // Amounts above their range are cut: 255 days, 23 hours, 59 minutes.
           {{2019, 1, 1, 0, 0, 0}, "#300,#30,#70", {2019, 9, 13, 23, 59, 0}},
           {{2019, 1, 1, 0, 0, 0}, "NUM,NUM,NUM", {2019, 1, 3, 2, 2, 0}},
           // Never set: month 0 counts as January.
           {{0, 0, 0, 0, 0, 0}, "#40,#0,#0", {0, 1, 9, 0, 0, 0}},
           {{65535, 12, 31, 0, 0, 0}, "#1,#0,#0", {0, 1, 1, 0, 0, 0}},
       }) {
    SCOPED_TRACE(text(c.start) + " + " + c.amounts);
    ProgramRig rig;
    ASSERT_EQ(rig.load(with_timers(line("SETM", "NUM,#2") + line("ADDTIME", "TTT," + c.amounts))),
              0);
    // Written directly, because SETTIME could not produce these starts: it clears the seconds and
    // cuts a month of 0 to 1.
    rig.vars().timers[0] = c.start;
    run_to_end(rig);
    ASSERT_TRUE(rig.in().running);
    EXPECT_EQ(text(rig.vars().timers[0]), text(c.expected));
  }
}

// CMPTIME lets the next command run when the first timer is later and skips it otherwise. SUBTIME
// gives the seconds from the first to the second, 0 when the first is later.
TEST(TimersCmptimeAndSubtime, CompareToTheMinuteAndCountSeconds) {
  struct Case {
    DateTime first, second;
    bool first_later;
    uint16_t seconds;  // from the first to the second
  };
  // 65535 stands for any distance too long for the variable: one whole day is already 86400
  // seconds. From 28 February 23:00 to 1 March 0:00 is 3600 seconds in 2019, but in 2020 the leap
  // day lies between and the result is 65535. In the second row the first timer is later by 58
  // seconds, which CMPTIME does not count.
  for (const Case& c : std::vector<Case>{
           {{2019, 7, 5, 10, 0, 0}, {2019, 7, 5, 10, 0, 0}, false, 0},
           {{2019, 7, 5, 10, 0, 59}, {2019, 7, 5, 10, 0, 1}, false, 0},
           {{2019, 7, 5, 10, 1, 0}, {2019, 7, 5, 10, 0, 59}, true, 0},
           {{2019, 7, 5, 10, 0, 0}, {2019, 7, 5, 10, 30, 15}, false, 1815},
           {{2019, 1, 31, 23, 59, 59}, {2019, 2, 1, 0, 0, 1}, false, 2},
           {{2019, 7, 5, 23, 0, 0}, {2019, 7, 6, 1, 0, 0}, false, 7200},
           {{2019, 12, 31, 23, 59, 0}, {2020, 1, 1, 0, 1, 0}, false, 120},
           {{2019, 2, 28, 23, 0, 0}, {2019, 3, 1, 0, 0, 0}, false, 3600},
           {{2020, 2, 28, 23, 0, 0}, {2020, 3, 1, 0, 0, 0}, false, 65535},
           {{2019, 7, 5, 10, 0, 0}, {2019, 7, 7, 10, 0, 0}, false, 65535},
           {{2019, 7, 5, 10, 0, 0}, {2019, 7, 6, 10, 0, 0}, false, 65535},
           {{2019, 7, 5, 10, 0, 0}, {2019, 9, 5, 10, 0, 0}, false, 65535},
           {{2019, 7, 5, 10, 0, 0}, {2020, 7, 5, 10, 0, 0}, false, 65535},
           {{2019, 7, 6, 0, 0, 0}, {2019, 7, 5, 23, 59, 59}, true, 0},
           {{2020, 1, 1, 0, 0, 0}, {2019, 12, 31, 23, 59, 59}, true, 0},
           // A timer never set is earlier than any set one, and far from it.
           {{0, 0, 0, 0, 0, 0}, {2019, 1, 1, 0, 0, 0}, false, 65535},
       }) {
    SCOPED_TRACE(text(c.first) + " to " + text(c.second));
    ProgramRig rig;
    // SUBTIME has to come first, as the SETTIME behind CMPTIME may overwrite TTT. That SETTIME is
    // only a marker.
    ASSERT_EQ(rig.load(with_timers(line("SUBTIME", "TTT,UUU,NUM") + line("CMPTIME", "TTT,UUU") +
                                   line("SETTIME", "TTT,#1,#1,#1,#1,#1"))),
              0);
    rig.vars().timers[0] = c.first;
    rig.vars().timers[1] = c.second;
    run_to_end(rig);
    ASSERT_TRUE(rig.in().running);
    EXPECT_EQ(rig.vars().numeric[0], c.seconds);
    // No start in the table has year 1, so finding it means the marker ran.
    EXPECT_EQ(rig.vars().timers[0].year == 1, c.first_later);
  }
}

TEST(TimersCmptimeAndSubtime, OperandErrors) {
  // Too few operands, too many, a trailing comma, or a variable of the wrong kind, such as a work
  // string where SUBTIME stores its number.
  for (const std::string& lines :
       {line("CMPTIME", "TTT"), line("CMPTIME", "TTT,UUU,"), line("CMPTIME", "TTT,NUM"),
        line("SUBTIME", "TTT,UUU"), line("SUBTIME", "TTT,UUU,NUM,"),
        line("SUBTIME", "TTT,UUU,WWW"), line("ADDTIME", "TTT,#1,#1"),
        line("ADDTIME", "TTT,#1,#1,#1,#1"), line("ADDTIME", "TTT"), line("WEEK", "NUM,"),
        line("WEEK", "TTT")}) {
    SCOPED_TRACE(lines);
    ProgramRig rig;
    EXPECT_EQ(rig.load(with_timers(lines)), 1);
    // The keyword is left out of the text searched for, because the rows use different commands.
    EXPECT_TRUE(rig.screen_contains("mistake is found in the command\n00004")) << rig.screen();
  }
}

TEST(TimersDisptime, PrintsDateAndTimeWithOrWithoutLineBreak) {
  // The last line names a work string on purpose, which makes the load fail after the good
  // DISPTIME lines have been checked.
  ProgramRig rig;
  ASSERT_EQ(rig.load(with_timers(line("SETTIME", "TTT,#2019,#7,#5,#9,#3") +
                                 line("DISPTIME", "TTT;") + line("DISPTIME", "TTT") +
                                 line("SETTIME", "UUU,#5,#12,#31,#23,#59") +
                                 line("DISPTIME", "UUU") + line("DISPTIME", "WWW"))),
            1);
  // The check pass prints nothing: only the last line's error is shown.
  EXPECT_FALSE(rig.screen_contains("2019/07/05"));
  // Four declarations and five good lines come before it, so the bad line is command 9.
  EXPECT_TRUE(rig.screen_contains("WWW\nDISPTIMEmistake is found in the command\n00009"));

  // The same program with a valid last line, this time run to its END.
  ProgramRig good;
  ASSERT_EQ(good.load(with_timers(line("SETTIME", "TTT,#2019,#7,#5,#9,#3") +
                                  line("DISPTIME", "TTT;") + line("DISPTIME", "TTT") +
                                  line("SETTIME", "UUU,#5,#12,#31,#23,#59") +
                                  line("DISPTIME", "UUU") + line("DISPTIME", "TTT;"))),
            0);
  // Set after the load, so the rows below can be counted from 10 whatever the load left on the
  // screen.
  good.system.display.set_cursor(10, 0);
  run_to_end(good);
  // One print is 17 characters with its closing blank. The ";" keeps the cursor on the row, so the
  // second print starts at column 17; without ";" a line break follows.
  EXPECT_EQ(good.row(10).substr(0, 34), "2019/07/05 09:03 2019/07/05 09:03 ");
  // Year 5 prints as two digits, while a four-digit year prints in full.
  EXPECT_EQ(good.row(11).substr(0, 15), "05/12/31 23:59 ");
  EXPECT_EQ(good.row(12).substr(0, 17), "2019/07/05 09:03 ");
  uint8_t row = 0, column = 0;
  good.system.display.get_cursor(row, column);
  EXPECT_EQ(row, 12);
  // The final ";" leaves the cursor right behind the 17 characters.
  EXPECT_EQ(column, 17);
}

// The letters only choose the fields; the output follows the order year, month, day, hour, minute
// (I), second, whatever order they are written in.
TEST(TimersWstime, TwoDigitsPerFieldInTheFixedOrder) {
  struct Case {
    std::string letters;
    std::string expected;
  };
  // With 2019-07-05 09:03:00, "SY" gives year 19 and then second 00. A repeated letter counts
  // once, so "IHHH" is 09 and 03.
  for (const Case& c : std::vector<Case>{
           {"SY", "1900"},
           {"YMDHIS", "190705090300"},
           {"SIHDMY", "190705090300"},
           {"IHHH", "0903"},
           {"D", "05"},
       }) {
    SCOPED_TRACE(c.letters);
    ProgramRig rig;
    ASSERT_EQ(rig.load(with_timers(line("SETTIME", "TTT,#2019,#7,#5,#9,#3") +
                                   line("WSTIME", "$WWW,TTT," + c.letters))),
              0);
    kv::Variables& vars = rig.vars();
    // The buffer is filled and given a length of 200, so old text surviving behind the new digits
    // would show in the comparison.
    std::fill(vars.work(0).begin(), vars.work(0).end(), 'x');
    vars.set_length(0, 200);
    run_to_end(rig);
    EXPECT_EQ(work(rig), c.expected);
  }
}

TEST(TimersWstime, OperandErrors) {
  // Small letters and letters outside YMDHIS are refused, and so is a seventh letter even though
  // it repeats one. The target needs its "$" and has to be a work string.
  for (const std::string operand :
       {"$WWW,TTT,X", "$WWW,TTT,", "$WWW,TTT", "$WWW,TTT,YMDHISY", "WWW,TTT,Y", "$WWW,UUU,y",
        "$WWW;TTT,Y", "$NUM,TTT,Y"}) {
    SCOPED_TRACE(operand);
    ProgramRig rig;
    EXPECT_EQ(rig.load(with_timers(line("WSTIME", operand))), 1);
    EXPECT_TRUE(rig.screen_contains("WSTIMEmistake is found in the command\n00004"))
        << rig.screen();
  }
}

TEST(TimersWeek, DayOfTheWeekFromTheClock) {
  ProgramRig rig;
  // WEEK takes no timer, just the variable for the result.
  ASSERT_EQ(rig.load(with_timers(line("WEEK", "NUM"))), 0);
  run_to_end(rig);
  // The manual clock starts on Friday 5 July 2019.
  EXPECT_EQ(rig.vars().numeric[0], 5);
}

// A date or time that cannot be set leaves the clock alone and does not stop the program; if it
// came from a work string, that string becomes "ER".
TEST(TimersClock, SysdateAndSystimeMoveTheVirtualClockOnly) {
  struct Case {
    std::string lines;
    std::string timer;      // SETTIME from the clock afterwards
    std::string work;       // WWW afterwards
  };
  const std::string wrote_date = line("MOVWM", "WWW,,'20200229',");
  // Eight digits are used for a date and what follows them is ignored. "2019-7-5" is eight
  // characters long but not digits, "2080" and "1260" are too short, and 1979 lies before the
  // first year DOS knows.
  for (const Case& c : std::vector<Case>{
           {line("SYSDATE", "20200229"), "2020-02-29 09:03", ""},
           {line("SYSDATE", "20200229 and more"), "2020-02-29 09:03", ""},
           {wrote_date + line("SYSDATE", "$WWW"), "2020-02-29 09:03", "20200229"},
           // DOS refuses 30 February; the command still finishes.
           {line("SYSDATE", "20190230"), "2019-07-05 09:03", ""},
           {line("MOVWM", "WWW,,'20190230',") + line("SYSDATE", "$WWW"), "2019-07-05 09:03", "ER"},
           {line("MOVWM", "WWW,,'19791231',") + line("SYSDATE", "$WWW"), "2019-07-05 09:03", "ER"},
           {line("MOVWM", "WWW,,'2080',") + line("SYSDATE", "$WWW"), "2019-07-05 09:03", "ER"},
           {line("SYSDATE", "2019-7-5"), "2019-07-05 09:03", ""},
           {line("SYSTIME", "235930"), "2019-07-05 23:59", ""},
           {line("MOVWM", "WWW,,'120030',") + line("SYSTIME", "$WWW"), "2019-07-05 12:00",
            "120030"},
           {line("MOVWM", "WWW,,'240000',") + line("SYSTIME", "$WWW"), "2019-07-05 09:03", "ER"},
           {line("MOVWM", "WWW,,'1260',") + line("SYSTIME", "$WWW"), "2019-07-05 09:03", "ER"},
           {line("SYSTIME", "126000"), "2019-07-05 09:03", ""},
       }) {
    SCOPED_TRACE(c.lines);
    ProgramRig rig;
    // The added SETTIME copies the virtual clock into TTT, where the test can read what the
    // command did to it.
    ASSERT_EQ(rig.load(with_timers(c.lines + line("SETTIME", "TTT"))), 0);
    // Half a minute into 09:03, clear of the minute's edge.
    rig.clock.set_local_epoch_us(rig.clock.local_epoch_us() + 30000000);
    // Read after the shift above, so the difference at the end covers the run alone.
    const int64_t host_before = rig.clock.local_epoch_us();
    run_to_end(rig);
    ASSERT_TRUE(rig.in().running);
    // Sixteen characters reach to the minute; the seconds depend on how long the run took.
    EXPECT_EQ(text(rig.vars().timers[0]).substr(0, 16), c.timer);
    EXPECT_EQ(work(rig), c.work);
    // The host's clock went on by no more than the run took.
    EXPECT_LT(rig.clock.local_epoch_us() - host_before, 1000000);
  }
}

// What a literal contains is not judged at load, as the bad dates above show; an unknown name is.
// "$WW" is refused although WWW begins with it.
TEST(TimersClock, AnUndeclaredWorkStringIsTheOnlyError) {
  for (const std::string& lines : {line("SYSDATE", "$NOPE"), line("SYSTIME", "$WW")}) {
    SCOPED_TRACE(lines);
    ProgramRig rig;
    EXPECT_EQ(rig.load(with_timers(lines)), 1);
    EXPECT_TRUE(rig.screen_contains("mistake is found in the command\n00004")) << rig.screen();
  }
}

}  // namespace
