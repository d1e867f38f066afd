// korvetun --check FILE.PRG...: the lint of command programs, one line per
// problem in the form editors and CI read (FILE:LINE: KEYWORD: message).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "program/lint_report.h"

namespace tools {

// The line of one problem of `file`, without its line end.
std::string lint_line(std::string_view file, const kv::LintProblem& problem);

// Checks every file and writes the problems to `out`, the files that cannot
// be read to `errors`. Status 0 all clean (warnings allowed), 1 an error
// in some program, 2 a file that cannot be read.
int check_programs(const std::vector<std::string>& files, std::string& out, std::string& errors);

}  // namespace tools
