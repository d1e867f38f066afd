// The lint of a command program: a load that gathers every problem instead
// of stopping at the first, and a look for labels that nothing jumps to.
#pragma once

#include <string_view>

#include "program/lint_report.h"

namespace kv {

class System;

// Loads the DOS file `name` as the check pass would see it, into `report`;
// nothing of it runs, and the program store is empty afterwards.
void lint_program(System& system, std::string_view name, LintReport& report);

}  // namespace kv
