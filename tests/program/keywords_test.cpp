// The command keyword table.
#include "program/keywords.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Checks the command table in both directions, number to keyword and keyword to number, and which
// commands stand without an operand. Valid numbers run from 1 to kCommandCount, and 0 doubles as
// the answer for a word that is not found.
TEST(Keywords, TableOfDistinctUpperCaseKeywords) {
  std::set<std::string_view> seen;
  for (int command = 1; command <= kv::kCommandCount; ++command) {
    const std::string_view keyword = kv::keyword_of(static_cast<uint8_t>(command));
    ASSERT_FALSE(keyword.empty()) << command;
    EXPECT_LT(keyword.size(), kv::kKeywordSize);
    for (char c : keyword) EXPECT_TRUE(c >= 'A' && c <= 'Z') << keyword;
    // The insert reports false for a keyword already seen, which catches two numbers sharing one
    // word.
    EXPECT_TRUE(seen.insert(keyword).second) << keyword;
    EXPECT_EQ(kv::find_keyword(keyword), command);
  }
  EXPECT_EQ(kv::keyword_of(0), "");
  EXPECT_EQ(kv::keyword_of(170), "");
  // A longer word that begins with a keyword must not match, and neither must lower case.
  EXPECT_EQ(kv::find_keyword("SENDX"), 0);
  EXPECT_EQ(kv::find_keyword("send"), 0);
  EXPECT_EQ(kv::find_keyword("FILDNST"), kv::cmd::kFildnst);
  EXPECT_EQ(kv::find_keyword("MEMXOR"), kv::cmd::kMemxor);
  EXPECT_EQ(kv::find_keyword("SENDBRK"), kv::cmd::kSendbrk);
}

TEST(Keywords, ThirtyOneCommandsWithoutOperand) {
  int count = 0;
  for (int command = 1; command <= kv::kCommandCount; ++command) {
    if (kv::has_no_operand(static_cast<uint8_t>(command))) ++count;
  }
  // A command that gains or loses its operand changes this total; the named checks below catch
  // some swaps that would leave it at 31.
  EXPECT_EQ(count, 31);
  EXPECT_TRUE(kv::has_no_operand(kv::cmd::kReturn));
  EXPECT_TRUE(kv::has_no_operand(kv::cmd::kBincan));
  EXPECT_FALSE(kv::has_no_operand(kv::cmd::kEnd));
  EXPECT_FALSE(kv::has_no_operand(kv::cmd::kRsinwm));
}

}  // namespace
