// The plain search and the wildcard pattern, as the wait commands and the
// whole-string test of work strings use them.
#include "program/wildcard.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The span holds no copy, so the text behind s has to outlive the call that reads it; a temporary
// built in the same expression does.
std::span<const uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(LineWildcard, WholeStringMatchAndElementCount) {
  struct Case {
    std::string pattern, text;
    bool equal;
    // Counts pattern elements and not bytes: \?A is three bytes but two elements, because the
    // backslash and the question mark form one.
    size_t elements;
  };
  const std::vector<Case> cases = {
      {"%%-%%", "12-34", true, 5},
      {"%%-%%", "12-345", false, 5},
      {"%%-%%", "1a-34", false, 5},
      {"%&%", "1x2", true, 3},
      {"%&%", "1 2", true, 3},
      {"%&%", "112", false, 3},
      {"\\?A", "?A", true, 2},
      {"\\?A", "xA", false, 2},
      {"?A", "xA", true, 2},
      {"$$$$", "09aF", true, 4},
      {"$$$$", "09aG", false, 4},
      {"\\%\\&\\$\\\\", "%&$\\", true, 4},
      {"\\x", "\\x", true, 2},  // before another byte the backslash is itself
      {"a\\", "a", true, 1},    // a final backslash ends the pattern
      {"", "", true, 0},
      {"", "a", false, 0},
      {"abc", "abC", false, 3},
      {std::string("\0\xFF", 2), std::string("\0\xFF", 2), true, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kv::wildcard_equals(bytes(c.text), bytes(c.pattern)), c.equal)
        << c.pattern << " / " << c.text;
    // The count depends on the pattern alone, so it is checked for the cases that do not match as
    // well.
    EXPECT_EQ(kv::wildcard_elements(bytes(c.pattern)), c.elements) << c.pattern;
  }
}

TEST(LineWildcard, SearchesLookAtTheFirst1024BytesOnly) {
  // The 1,020 dots put OK42 at offsets 1020 to 1023, the last four bytes that are searched, and
  // OK77 at 1024, just past them.
  const std::string data = std::string(1020, '.') + "OK42" + "OK77";
  EXPECT_TRUE(kv::plain_contains(bytes(data), bytes("OK42")));
  EXPECT_FALSE(kv::plain_contains(bytes(data), bytes("OK77")));
  EXPECT_TRUE(kv::wildcard_contains(bytes(data), bytes("OK%%")));
  EXPECT_FALSE(kv::wildcard_contains(bytes(data), bytes("OK7%")));
  EXPECT_FALSE(kv::plain_contains(bytes("OK4"), bytes("OK42")));
  EXPECT_FALSE(kv::wildcard_contains(bytes("OK4"), bytes("OK%%")));
  // The match starts at offset 1, inside the run of a's that failed at offset 0, so a search may
  // not skip the bytes of a partial match.
  EXPECT_TRUE(kv::plain_contains(bytes("aaab"), bytes("aab")));
  EXPECT_TRUE(kv::wildcard_contains(bytes("x?y"), bytes("\\?")));
  EXPECT_FALSE(kv::wildcard_contains(bytes("xy"), bytes("\\?")));
}

}  // namespace
