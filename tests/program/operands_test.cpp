// The operand parsers on stored commands: strings with byte codes and their
// end rules, numbers, names and their resolved form, the conversions.
#include "program/operands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/keywords.h"
#include "program/program_store.h"
#include "program_fixture.h"
#include "sys/bytes.h"

namespace {

using program_testing::ProgramRig;

// One stored command at position 0 of an otherwise empty store; the cursor
// on its command number byte, as a handler finds it.
void stage(ProgramRig& rig, uint8_t command, std::string_view operand) {
  kv::ProgramStore& store = rig.store();
  store.put(0, command);
  // The operand starts at position 1, right after the command byte; the cursor positions in the
  // tests below build on that.
  for (size_t i = 0; i < operand.size(); ++i) store.put(static_cast<uint32_t>(1 + i), operand[i]);
  // The parsers take this zero as the end of the operand, as in a loaded program.
  store.put(static_cast<uint32_t>(1 + operand.size()), 0);
  // The store holds a single command, so a search for a declaration finds none here.
  store.set_line(0, 0);
  store.command_count = 1;
  // The end rules depend on the current command, so it has to agree with the byte in the store:
  // "7;" is a number for LOCATE and an error for SEND.
  rig.in().current_command = command;
  rig.in().operands.cursor = 0;
  rig.in().error_flag = 0;
}

std::string text_of(std::span<const uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct NumberCase {
  std::string operand;
  uint8_t command;
  bool ok;
  uint16_t value;
  char end;
  uint32_t cursor;  // where the cursor stands afterwards
};

TEST(Operands, NumberOperands) {
  // The length is limited as well as the value: 00012 is accepted but 000012, the same number in
  // six digits, is not. After H the limit is FFFF, and small letters will do.
  const std::vector<NumberCase> cases = {
      {"65535", kv::cmd::kSend, true, 65535, 0, 5},
      {"HFFFF", kv::cmd::kSend, true, 65535, 0, 5},
      {"hfFfF", kv::cmd::kSend, true, 65535, 0, 5},
      {"00012", kv::cmd::kSend, true, 12, 0, 5},
      {"12,x", kv::cmd::kSend, true, 12, ',', 2},
      {"12_x", kv::cmd::kSend, true, 12, '_', 3},
      {"7;", kv::cmd::kLocate, true, 7, ';', 1},
      {"65536", kv::cmd::kSend, false, 0, 0, 0},
      {"100000", kv::cmd::kSend, false, 0, 0, 0},
      {"H10000", kv::cmd::kSend, false, 0, 0, 0},
      {"000012", kv::cmd::kSend, false, 0, 0, 0},
      {"", kv::cmd::kSend, false, 0, 0, 0},
      {"H", kv::cmd::kSend, false, 0, 0, 0},
      {"1a", kv::cmd::kSend, false, 0, 0, 0},
      {"7;", kv::cmd::kSend, false, 0, 0, 0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.operand);
    ProgramRig rig;
    stage(rig, c.command, c.operand);
    kv::Operands& op = rig.in().operands;
    // read_number starts on the first digit, while read_string starts on the byte before the text.
    op.cursor = 1;
    EXPECT_EQ(op.read_number(), c.ok ? 0 : 1);
    EXPECT_EQ(rig.in().error_flag, c.ok ? 0 : 1);
    // Checked for failures too: a refused number leaves 0, not a wrapped or cut value.
    EXPECT_EQ(op.number.value, c.value);
    EXPECT_EQ(rig.screen_contains("figure is improper"), !c.ok);
    if (c.ok) {
      EXPECT_EQ(op.number.end, static_cast<uint8_t>(c.end));
      // The low byte of the value: 65535 gives 255, and 12 gives 12.
      EXPECT_EQ(op.number.low, c.value & 0xFF);
      // The table counts from the start of the operand, which is store position 1. A comma is left
      // under the cursor, so "12,x" ends at 3; an underscore is passed over, so "12_x" ends at 4.
      EXPECT_EQ(op.cursor, 1 + c.cursor);
    }
  }
}

TEST(Operands, UnderscoreNumbersMustEndWithUnderscore) {
  for (const auto& [operand, ok] : std::vector<std::pair<std::string, bool>>{
           {"13_", true}, {"HD_", true}, {"13", false}, {"13,", false}, {"13;", false}}) {
    SCOPED_TRACE(operand);
    ProgramRig rig;
    // LOCATE lets read_number end at a semicolon, so the refusal of "13;" here shows that this
    // parser is the stricter one.
    stage(rig, kv::cmd::kLocate, operand);
    rig.in().operands.cursor = 1;
    EXPECT_EQ(rig.in().operands.read_number_underscore(), ok ? 0 : 1);
    EXPECT_EQ(rig.screen_contains("figure is improper"), !ok);
  }
}

struct StringCase {
  uint8_t command;
  std::string operand;
  uint32_t start;  // the cursor before the parse (the byte before the text)
  bool ok;
  std::string text;
  char ending;     // the byte the cursor stands on afterwards
};

TEST(Operands, StringOperandsAndTheirEndRules) {
  // "#n_" stands for the byte with that code, so #35_ gives the number sign itself. The command
  // decides where a string ends: MOVWM needs the closing apostrophe, TESTWM also accepts the end
  // of the operand, and SRBAT stops at a comma that SEND takes as text. An apostrophe written as
  // #39_ does not end the string.
  const std::vector<StringCase> cases = {
      {kv::cmd::kSend, "abc", 0, true, "abc", 0},
      {kv::cmd::kSend, "#255_", 0, true, "\xff", 0},
      {kv::cmd::kSend, "a#H0D_b#35_", 0, true, "a\rb#", 0},
      {kv::cmd::kSend, "#0_x", 0, true, std::string("\0x", 2), 0},
      {kv::cmd::kSend, "#256_", 0, false, "", 0},
      {kv::cmd::kSend, "#13", 0, false, "", 0},
      {kv::cmd::kSend, "it's, ok", 0, true, "it's, ok", 0},
      {kv::cmd::kMovwm, "'abc',", 1, true, "abc", '\''},
      {kv::cmd::kMovwm, "'a#39_b',", 1, true, "a'b", '\''},
      {kv::cmd::kMovwm, "'abc", 1, false, "", 0},
      {kv::cmd::kMovwm, "abc", 0, false, "", 0},
      {kv::cmd::kTestwm, "'x", 1, true, "x", 0},
      {kv::cmd::kSrbat, "req,rep", 0, true, "req", ','},
      {kv::cmd::kSend, "req,rep", 0, true, "req,rep", 0},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.operand);
    ProgramRig rig;
    stage(rig, c.command, c.operand);
    kv::Operands& op = rig.in().operands;
    // Position 0 is the command byte and position 1 the opening apostrophe, so in both cases the
    // parser steps forward once to reach the text.
    op.cursor = c.start;
    EXPECT_EQ(op.read_string(), c.ok ? 0 : 1);
    EXPECT_EQ(rig.in().error_flag, c.ok ? 0 : 1);
    if (c.ok) {
      EXPECT_EQ(text_of(op.string()), c.text);
      // A zero follows the text and is not counted in text_length. It cannot serve as the end
      // mark, since "#0_x" has a zero inside the text and a length of 2.
      EXPECT_EQ(op.text[op.text_length], 0);
      // The cursor stays on the ending byte, so that the caller can see what ended the string.
      EXPECT_EQ(rig.store().at(op.cursor), static_cast<uint8_t>(c.ending));
    }
  }
  // A missing "_" writes the number parser's message; a code above 255 none.
  ProgramRig missing;
  stage(missing, kv::cmd::kSend, "#13");
  missing.in().operands.read_string();
  EXPECT_TRUE(missing.screen_contains("figure is improper"));
  ProgramRig too_big;
  stage(too_big, kv::cmd::kSend, "#256_");
  too_big.in().operands.read_string();
  EXPECT_FALSE(too_big.screen_contains("figure is improper"));
}

TEST(Operands, StringOperandHoldsAtMost255Bytes) {
  // A string that is too long is an error; it is not cut to 255 bytes.
  for (const auto& [length, ok] : std::vector<std::pair<size_t, bool>>{{255, true}, {256, false}}) {
    ProgramRig rig;
    stage(rig, kv::cmd::kSend, std::string(length, 'a'));
    EXPECT_EQ(rig.in().operands.read_string(), ok ? 0 : 1) << length;
  }
}

// A program whose declarations the references below look for; fast load,
// so nothing is resolved yet.
const char* const kDeclarations =
    "MEM \"Count\"\r\nMEM \"Other\"\r\nWMEM \"Count\"\r\nLABEL \"Count\"\r\n"
    "WMEM \"Text\"\r\nSETM \"Count,Other\"\r\nSETM \"Count,#7\"\r\nSETM \"COUNT,#1\"\r\n"
    "END \"0\"\r\n";
// Command numbers counted from 0 in the text above, where five declarations come first. They have
// to be changed when a line is added before the SETM lines.
constexpr uint16_t kSetmPair = 5, kSetmLiteral = 6, kSetmUpper = 7;

// Puts the interpreter on a loaded command as a handler would find it. The parsers move the
// cursor, so this is needed again before each new read of the same command.
void at_command(ProgramRig& rig, uint16_t index) {
  rig.in().current_command = rig.store().at(rig.store().line(index));
  rig.in().operands.cursor = rig.store().line(index);
  rig.in().error_flag = 0;
}

TEST(Operands, TwoNumericOperandsResolveInPlace) {
  ProgramRig rig;
  ASSERT_EQ(rig.load(kDeclarations, 1), 0);
  kv::Operands& op = rig.in().operands;
  // MEM "Count" takes 8 bytes from position 0, so its index byte is at 1 and that of MEM "Other"
  // at 9.
  const uint32_t first_mem = rig.store().line(0) + 1;   // its declaration index byte
  const uint32_t second_mem = rig.store().line(1) + 1;

  kv::NumericOperands result;
  at_command(rig, kSetmPair);
  ASSERT_EQ(op.read_two_numeric(result), 0);
  EXPECT_EQ(result.first, 0);
  EXPECT_FALSE(result.literal);
  EXPECT_EQ(result.second, 1);
  EXPECT_EQ(result.end, 0);
  // A resolved name keeps its length: its first three bytes become the name length (5) and the
  // position of the declaration, low byte first. The remaining letters, nt and er, stay, so the
  // comma and the closing zero do not move.
  EXPECT_EQ(rig.stored(kSetmPair),
            std::string("\x0b\x05") + static_cast<char>(first_mem) + static_cast<char>(first_mem >> 8) +
                "nt," + "\x05" + static_cast<char>(second_mem) +
                static_cast<char>(second_mem >> 8) + "er" + std::string(1, '\0'));
  // The resolved form gives the same result without searching.
  const std::string resolved = rig.stored(kSetmPair);
  at_command(rig, kSetmPair);
  ASSERT_EQ(op.read_two_numeric(result), 0);
  EXPECT_EQ(result.first, 0);
  EXPECT_EQ(result.second, 1);
  EXPECT_EQ(rig.stored(kSetmPair), resolved);

  at_command(rig, kSetmLiteral);
  ASSERT_EQ(op.read_two_numeric(result), 0);
  EXPECT_TRUE(result.literal);
  EXPECT_EQ(result.value, 7);
}

TEST(Operands, NamesAreCaseSensitiveAndShownWhenNotDeclared) {
  ProgramRig rig;
  ASSERT_EQ(rig.load(kDeclarations, 1), 0);
  kv::NumericOperands result;
  // The fast load accepted this line although COUNT is not declared, so the error appears when the
  // operand is read.
  at_command(rig, kSetmUpper);
  EXPECT_EQ(rig.in().operands.read_two_numeric(result), 1);
  EXPECT_EQ(rig.in().error_flag, 1);
  EXPECT_TRUE(rig.screen_contains("\n     COUNT\n"));
}

TEST(Operands, SameNameOfDifferentKinds) {
  ProgramRig rig;
  ASSERT_EQ(rig.load(kDeclarations, 1), 0);
  kv::Operands& op = rig.in().operands;
  const char name[] = "Count";
  // Copies the closing zero as well, while name_length counts the five letters alone.
  std::copy(name, name + 6, op.name.begin());
  op.name_length = 5;
  // Three declarations are named Count, and the kind asked for picks one. The index found is the
  // command number in the program and not the number within the kind: the first WMEM gives 2.
  ASSERT_EQ(op.find_declaration(kv::cmd::kLabel), 0);
  EXPECT_EQ(op.found.index, 3);
  ASSERT_EQ(op.find_declaration(kv::cmd::kWmem), 0);
  EXPECT_EQ(op.found.index, 2);
  // The byte after the command byte, the same position that a resolved MEM reference holds.
  EXPECT_EQ(op.found.position, rig.store().line(2) + 1);
  ASSERT_EQ(op.find_declaration(kv::cmd::kMem), 0);
  EXPECT_EQ(op.found.index, 0);
  EXPECT_EQ(op.find_declaration(kv::cmd::kTimem), 1);
}

struct NameCase {
  uint8_t command;
  std::string operand;
  bool ok;
  std::string name;
  char end;
};

TEST(Operands, CopyNameReference) {
  // A name needs at least three characters, which is also the room that the resolved form takes. A
  // semicolon ends the name for PRINTWM and LOCATE but is an error for SETM.
  const std::vector<NameCase> cases = {
      {kv::cmd::kSetm, "Count,x", true, "Count", ','},
      {kv::cmd::kSetm, "Count", true, "Count", 0},
      {kv::cmd::kSetm, "Abc", true, "Abc", 0},
      {kv::cmd::kSetm, "Ab", false, "", 0},
      {kv::cmd::kSetm, "Ab,c", false, "", 0},
      {kv::cmd::kSetm, "Cou;nt", false, "", 0},
      {kv::cmd::kPrintwm, "Count;", true, "Count", ';'},
      {kv::cmd::kLocate, "Row;x", true, "Row", ';'},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.operand);
    ProgramRig rig;
    stage(rig, c.command, c.operand);
    kv::Operands& op = rig.in().operands;
    op.cursor = 1;
    EXPECT_EQ(op.copy_name(), c.ok ? 0 : 1);
    EXPECT_EQ(rig.in().error_flag, c.ok ? 0 : 1);
    if (c.ok) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(op.name.data()), op.name_length),
                c.name);
      EXPECT_EQ(op.name_end, static_cast<uint8_t>(c.end));
      EXPECT_EQ(rig.store().at(op.cursor), static_cast<uint8_t>(c.end));
    }
  }
}

TEST(Operands, TwoNumericOperandErrors) {
  // The fast load takes each of these lines, so the parser has to refuse them: no second operand,
  // a wrong separator, an undeclared name and a literal without digits.
  for (const char* operand : {"", "Count", "Count,", "Count;Other", "Nope,#1", "Count,#x"}) {
    SCOPED_TRACE(operand);
    ProgramRig rig;
    ASSERT_EQ(rig.load(std::string("MEM \"Count\"\r\nSETM \"") + operand + "\"\r\nEND \"0\"\r\n",
                       1),
              0);
    kv::NumericOperands result;
    at_command(rig, 1);
    EXPECT_EQ(rig.in().operands.read_two_numeric(result), 1);
    EXPECT_EQ(rig.in().error_flag, 1);
  }
}

TEST(Operands, ResolvedReferencesThatPointNowhereFail) {
  // As an image could hold them: a store position past the store, one that is
  // no MEM line, a work string slot past the table.
  for (const std::string& operand :
       {std::string("\x05\xff\xff" "xy,#1", 8), std::string("\x05\x00\x00" "xy,#1", 8)}) {
    ProgramRig rig;
    stage(rig, kv::cmd::kSetm, operand);
    kv::NumericOperands result;
    EXPECT_EQ(rig.in().operands.read_two_numeric(result), 1);
  }
  ProgramRig rig;
  // The third byte of a resolved work string name is the slot. 0x80 is 128, one past the last slot
  // when 128 strings are numbered from 0.
  stage(rig, kv::cmd::kMovwm, std::string("\x05\x00\x80" "xy", 5));
  uint8_t slot = 0;
  EXPECT_EQ(rig.in().operands.read_work_string_resolving(slot), 1);
}

TEST(Operands, WorkStringNameResolvingAndSearching) {
  ProgramRig rig;
  ASSERT_EQ(rig.load("WMEM \"Alpha\"\r\nWMEM \"Text\"\r\nMOVWM \"Text,\"\r\nLENWM \"Text\"\r\n"
                     "END \"0\"\r\n",
                     1),
            0);
  kv::Operands& op = rig.in().operands;
  // No work string here has slot 99, so a parser that returned without setting the slot would be
  // noticed.
  uint8_t slot = 99;
  at_command(rig, 2);
  ASSERT_EQ(op.read_work_string_resolving(slot), 0);
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(rig.store().at(op.cursor), ',');
  // Length 4, a zero byte and slot 1 replace the letters Tex; the t and the comma stay where they
  // were.
  EXPECT_EQ(rig.stored(2), std::string("\x11\x04\x00\x01t,\0", 7));
  at_command(rig, 2);
  slot = 99;
  ASSERT_EQ(op.read_work_string_resolving(slot), 0);
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(rig.store().at(op.cursor), ',');

  at_command(rig, 3);
  // The searching form starts on the first letter of the name, the resolving form on the command
  // byte.
  op.cursor += 1;
  slot = 99;
  ASSERT_EQ(op.read_work_string_searching(slot), 0);
  EXPECT_EQ(slot, 1);
  // Searching leaves the stored name as it was, so each read looks it up again.
  EXPECT_EQ(rig.stored(3), std::string("\x16" "Text\0", 6));
}

TEST(Operands, Conversions) {
  ProgramRig rig;
  kv::Operands& op = rig.in().operands;
  // Writes over the start of the digits without clearing the rest, so each text here has the full
  // five characters.
  const auto set = [&op](std::string_view d) { std::copy(d.begin(), d.end(), op.digits.begin()); };
  set("65535");
  EXPECT_EQ(op.decimal_conversion(), 0);
  EXPECT_EQ(op.conversion, 65535);
  set("65536");
  // Too large a number and a bad digit fail differently: the first leaves 65535, sets overflow and
  // writes nothing, while the second leaves 0, clears overflow and writes a message unless silent
  // is set.
  EXPECT_EQ(op.decimal_conversion(), 1);
  EXPECT_EQ(op.conversion, 65535);
  EXPECT_TRUE(op.overflow);
  EXPECT_FALSE(rig.screen_contains("improper"));
  set("70000");
  EXPECT_EQ(op.decimal_conversion(), 1);
  EXPECT_TRUE(op.overflow);
  set("00A12");
  // The silent try has to come first, because a message once written would stay on the screen and
  // hide the difference.
  op.silent = true;
  EXPECT_EQ(op.decimal_conversion(), 1);
  EXPECT_FALSE(rig.screen_contains("improper"));
  op.silent = false;
  EXPECT_EQ(op.decimal_conversion(), 1);
  EXPECT_EQ(op.conversion, 0);
  EXPECT_FALSE(op.overflow);
  EXPECT_TRUE(rig.screen_contains("decimal number is improper"));
  set("x0A9F");
  // The hexadecimal conversion uses the last four of the five characters, so the x is passed over.
  EXPECT_EQ(op.hex_conversion(), 0);
  EXPECT_EQ(op.conversion, 0x0A9F);
  set("x0a9F");
  // Small letters are refused here, although read_number accepts them after H.
  EXPECT_EQ(op.hex_conversion(), 1);
  EXPECT_TRUE(rig.screen_contains("hexadecimal number is improper"));

  const auto digits = [](auto a) { return std::string(a.begin(), a.end()); };
  EXPECT_EQ(digits(kv::format_decimal(0)), "00000");
  EXPECT_EQ(digits(kv::format_decimal(12)), "00012");
  EXPECT_EQ(digits(kv::format_decimal(65535)), "65535");
  EXPECT_EQ(digits(kv::format_hex(0x0ABC)), "0ABC");
  EXPECT_EQ(digits(kv::format_hex(0xFFFF)), "FFFF");
}

TEST(Operands, SilentNumberInText) {
  ProgramRig rig;
  kv::Operands& op = rig.in().operands;
  size_t rest = 0;
  const std::string good = "12_B";
  EXPECT_EQ(op.parse_number_text(kv::as_bytes(good), rest), 0);
  EXPECT_EQ(op.number.value, 12);
  // The number of bytes used, with the underscore: the B after "12_" is at offset 3.
  EXPECT_EQ(rest, 3u);
  const std::string bad = "99999_";
  EXPECT_EQ(op.parse_number_text(kv::as_bytes(bad), rest), 1);
  EXPECT_EQ(rig.in().error_flag, 0);
  // Twenty-four line ends and nothing else are an empty screen, so the failed parse wrote nothing.
  EXPECT_EQ(rig.screen(), std::string(24, '\n'));
}

}  // namespace
