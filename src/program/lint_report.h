// What a load found wrong when it was asked to gather its problems (the
// --check lint) instead of stopping at the first: each problem with the line
// of the file it stands on, the command it concerns and the text it names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kv {

enum class Problem : uint8_t {
  kBadByte = 0,         // a byte that cannot begin or continue a keyword
  kUnknownKeyword = 1,  // letters that are no keyword
  kOperand = 2,         // no quoted operand on the line
  kStoreFull = 3,       // the program store or the line table is full
  kTooManyDeclarations = 4,
  kLongLine = 5,
  kNoCommand = 6,       // nothing but END
  kNoEnd = 7,
  kFileError = 8,
  kCommand = 9,         // a command the check pass refused
  kDuplicateName = 10,  // a declaration whose name another one has
  kBadName = 11,        // a declared name of no or more than 19 bytes
  kUnusedLabel = 12,    // a warning: nothing jumps to the LABEL
  kLfOnly = 13,         // a warning: LF line ends without CR
};

inline bool is_warning(Problem p) { return p == Problem::kUnusedLabel || p == Problem::kLfOnly; }

struct LintProblem {
  Problem problem = Problem::kBadByte;
  uint32_t line = 0;    // of the file, from 1
  uint8_t command = 0;  // 0: none applies
  std::array<uint8_t, 32> text{};  // the offending keyword or name
  uint8_t text_length = 0;
};

struct LintReport {
  static constexpr size_t kMaxProblems = 100;
  std::array<LintProblem, kMaxProblems> problems{};
  size_t count = 0;
  size_t dropped = 0;  // problems past the limit
  size_t errors = 0;

  void add(Problem problem, uint32_t line, uint8_t command, std::span<const uint8_t> text = {}) {
    if (!is_warning(problem)) ++errors;
    if (count == problems.size()) {
      ++dropped;
      return;
    }
    LintProblem& p = problems[count++];
    p = LintProblem{problem, line, command, {}, 0};
    for (uint8_t b : text) {
      if (p.text_length == p.text.size()) break;
      p.text[p.text_length++] = b;
    }
  }
};

}  // namespace kv
