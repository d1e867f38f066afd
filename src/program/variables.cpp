// Clearing the variables between programs.
#include "program/variables.h"

namespace kv {

void Variables::clear() {
  for (size_t slot = 0; slot < work_.size(); ++slot) {
    lengths_[slot] = 0;
    // The rest of a slot keeps its bytes: only what marks fields empty goes.
    for (size_t field = 0; field < kWorkSize; field += kFieldSize) work_[slot][field] = 0;
  }
  numeric.fill(0);
  timers.fill(DateTime{});
}

void Variables::clear_time_work() {
  work_a = DateTime{};
  work_b = DateTime{};
  amount_days = 0;
  amount_hours = 0;
  amount_minutes = 0;
  time_steps = 0;
}

}  // namespace kv
