// The trace lines: the command as written and what it did, read from the
// interpreter and the variables before and after its handler.
#include "program/tracer.h"

#include <cstdio>

#include "app/system.h"
#include "program/interpreter.h"
#include "program/keywords.h"
#include "program/wildcard.h"

namespace kv {

namespace {

bool is_jump(uint8_t command) {
  // after() reports these as jumps whatever step they leave, since a jump to the next line has the
  // same step as simply running on.
  return command == cmd::kGoto || command == cmd::kGosub || command == cmd::kReturn ||
         command == cmd::kMjmp || command == cmd::kIntret;
}

bool is_timed_wait(uint8_t command) {
  switch (command) {
    case cmd::kWait: case cmd::kWaitb: case cmd::kWaitw: case cmd::kWwaitw: case cmd::kWaitwb:
    case cmd::kWwaitwb: case cmd::kIfinkey: case cmd::kTiminkey:
      return true;
    default:
      return false;
  }
}

bool is_text_wait(uint8_t command) {
  // The operand of these commands begins with a time-out and a comma, which written_pattern has to
  // skip.
  return command == cmd::kWaitw || command == cmd::kWwaitw || command == cmd::kWaitwb ||
         command == cmd::kWwaitwb;
}

bool is_window_test(uint8_t command) {
  return command == cmd::kIfw || command == cmd::kWifw || command == cmd::kIfwb ||
         command == cmd::kWifwb;
}

bool is_wildcard(uint8_t command) {
  return command == cmd::kWwaitw || command == cmd::kWwaitwb || command == cmd::kWifw ||
         command == cmd::kWifwb;
}

bool on_com2(uint8_t command) {
  return command == cmd::kWaitwb || command == cmd::kWwaitwb || command == cmd::kIfwb ||
         command == cmd::kWifwb;
}

// Where in the window the pattern stands first (-1: not found).
int64_t match_offset(std::span<const uint8_t> window, std::span<const uint8_t> pattern, bool wildcard) {
  window = window.first(std::min(window.size(), kSearchLimit));
  // The number of window bytes compared at each offset. For a wildcard pattern that is its count
  // of elements, which may differ from its size in bytes.
  const size_t width = wildcard ? wildcard_elements(pattern) : pattern.size();
  // An empty pattern would match at offset 0, and one wider than the window has no offset to try.
  if (width == 0 || width > window.size()) return -1;
  for (size_t at = 0; at + width <= window.size(); ++at) {
    const auto run = window.subspan(at, width);
    if (wildcard ? wildcard_equals(run, pattern) : std::equal(run.begin(), run.end(), pattern.begin()))
      return static_cast<int64_t>(at);
  }
  return -1;
}

}  // namespace

void Tracer::program_loaded(System& system) {
  // The copy is taken before the program runs, because rewrite_reference later overwrites names in
  // the live store. The trace reads operands from here to show them as written.
  written_ = system.program_store.store_bytes();
  const std::string_view name = system.shared.file_name.view();
  program_length_ = std::min(name.size(), program_.size());
  std::copy_n(name.begin(), program_length_, program_.begin());
}

void Tracer::take(System& system, Snapshot& s) const {
  const Variables& v = system.variables;
  s.numeric = v.numeric;
  // Only a work string's content counts: a change past it changes the length.
  for (size_t i = 0; i < Variables::kWorkStrings; ++i) {
    s.lengths[i] = v.length(i);
    const auto content = v.content(i);
    // Bytes past the length keep what an earlier snapshot left in them, so comparisons must stay
    // within the length.
    std::copy(content.begin(), content.end(), s.work[i].begin());
  }
  for (size_t i = 0; i < s.slots.size(); ++i) s.slots[i] = system.services.slot_handle(static_cast<int>(i));
}

void Tracer::before(Interpreter& in, bool starting) {
  // A waiting command has its handler called repeatedly. The time and the snapshot are taken at
  // the first call only, so that after() can report the whole wait and every change made during
  // it.
  if (!starting) {
    ++calls_;
    return;
  }
  calls_ = 1;
  command_start_us_ = in.system().pc.quiet_monotonic_us();
  take(in.system(), before_);
}

void Tracer::append(std::string_view text) {
  // Text that does not fit is cut. length_ stays at or below size - 1, so the subtraction cannot
  // wrap.
  const size_t n = std::min(text.size(), line_.size() - 1 - length_);
  std::copy_n(text.begin(), n, line_.begin() + static_cast<ptrdiff_t>(length_));
  length_ += n;
}

void Tracer::append_number(uint64_t value) {
  std::array<char, 24> digits{};
  const int n = std::snprintf(digits.data(), digits.size(), "%llu", static_cast<unsigned long long>(value));
  append(std::string_view(digits.data(), static_cast<size_t>(n)));
}

// Text as a quoted string, with control and non-ASCII bytes as their byte codes.
void Tracer::append_text(std::span<const uint8_t> text, size_t limit) {
  append("\"");
  for (size_t i = 0; i < text.size() && i < limit; ++i) {
    const uint8_t b = text[i];
    // A double quote is written as "#34_", so a bare quote in the trace marks the start or end of
    // a text. A CR becomes "#13_". The limit counts bytes of the text, not characters written.
    if (b >= 0x20 && b < 0x7F && b != '"') {
      const char c = static_cast<char>(b);
      append(std::string_view(&c, 1));
    } else {
      append("#");
      append_number(b);
      append("_");
    }
  }
  if (text.size() > limit) append("...");
  append("\"");
}

void Tracer::separate() {
  // Call this before each part of the outcome: it puts a comma between parts, and the flag it sets
  // keeps after() from writing "done".
  if (did_something_) append(", ");
  did_something_ = true;
}

void Tracer::declared_name(System& system, uint8_t kind, uint8_t variable) {
  const ProgramStore& store = system.program_store;
  for (uint16_t i = 0; i < store.command_count; ++i) {
    const uint32_t p = store.line(i);
    // The variable is 0-based but the declared index starts at 1. The first declaration with that
    // index gives the name, of which at most 20 bytes are copied.
    if (store.at(p) != kind || store.at(p + 1) != variable + 1) continue;
    for (uint32_t q = p + 2; store.at(q) != 0 && q < p + 22; ++q) {
      const char c = static_cast<char>(store.at(q));
      append(std::string_view(&c, 1));
    }
    return;
  }
  append("?");
}

void Tracer::describe_changes(System& system, uint16_t) {
  take(system, now_);
  for (size_t i = 0; i < now_.numeric.size(); ++i) {
    if (now_.numeric[i] == before_.numeric[i]) continue;
    separate();
    declared_name(system, cmd::kMem, static_cast<uint8_t>(i));
    append(" set to ");
    append_number(now_.numeric[i]);
  }
  for (size_t i = 0; i < now_.lengths.size(); ++i) {
    // The length is compared first; only when it is the same are the contents compared, and then
    // just up to that length.
    if (now_.lengths[i] == before_.lengths[i] &&
        std::equal(now_.work[i].begin(), now_.work[i].begin() + now_.lengths[i], before_.work[i].begin()))
      continue;
    separate();
    declared_name(system, cmd::kWmem, static_cast<uint8_t>(i));
    append(" set to ");
    append_text(std::span<const uint8_t>(now_.work[i].data(), now_.lengths[i]), 40);
  }
  for (size_t i = 0; i < now_.slots.size(); ++i) {
    // Only the change between zero and non-zero counts, so a slot that goes from one open handle
    // to another is not reported.
    if ((now_.slots[i] != 0) == (before_.slots[i] != 0)) continue;
    separate();
    append("file slot ");
    append_number(i);
    append(now_.slots[i] != 0 ? " opened" : " closed");
  }
}

// The pattern as the program wrote it: a WAITW's after its time-out, an
// IFW's with its byte codes; a work string's content for "$" and its name.
bool Tracer::written_pattern(System& system, uint8_t command, uint32_t position,
                             std::array<uint8_t, Variables::kWorkSize>& pattern, size_t& length) {
  uint32_t p = position + 1;
  // For an operand such as 30,OK this moves p to the O. Without a comma there is no pattern.
  if (is_text_wait(command)) {
    while (p < written_.size() && written_[p] != 0 && written_[p] != ',') ++p;
    if (p >= written_.size() || written_[p] == 0) return false;
    ++p;
  }
  length = 0;
  if (written_[p] == '$') {
    // A work string named by its WMEM declaration.
    const ProgramStore& store = system.program_store;
    for (uint16_t i = 0; i < store.command_count; ++i) {
      const uint32_t d = store.line(i);
      if (store.at(d) != cmd::kWmem) continue;
      uint32_t k = 0;
      while (k < 20 && written_[p + 1 + k] != 0 && written_[d + 2 + k] == written_[p + 1 + k]) ++k;
      // Both names must end at the same place, so "ABC" matches neither "AB" nor "ABCD", and a "$"
      // without a name matches nothing.
      if (k == 0 || written_[p + 1 + k] != 0 || written_[d + 2 + k] != 0) continue;
      const auto content = system.variables.content(store.at(d + 1) - 1u);
      length = std::min(content.size(), pattern.size());
      std::copy_n(content.begin(), length, pattern.begin());
      return true;
    }
    return false;
  }
  for (; p < written_.size() && written_[p] != 0 && length < pattern.size(); ++p) {
    uint8_t b = written_[p];
    // "#13_" gives the single byte 13. Digits stop being taken once the value passes 255, so a
    // long number cannot overflow; 300 is refused below. The text waits keep "#" as an ordinary
    // character.
    if (b == '#' && !is_text_wait(command)) {
      // A byte code: "#", a decimal number, "_".
      unsigned value = 0;
      uint32_t q = p + 1;
      while (q < written_.size() && written_[q] >= '0' && written_[q] <= '9' && value < 256)
        value = value * 10 + (written_[q++] - '0');
      if (q == p + 1 || written_[q] != '_' || value > 255) return false;
      b = static_cast<uint8_t>(value);
      // p is left on the underscore, and the loop's own step moves past it.
      p = q;
    }
    pattern[length++] = b;
  }
  return length > 0;
}

void Tracer::append_match(System& system, uint8_t command, uint32_t position) {
  std::array<uint8_t, Variables::kWorkSize> pattern{};
  size_t length = 0;
  // The caller has already written "matched", so leaving here or below just omits the detail. The
  // offset counts from 0 and refers to the window as it stands after the handler has run.
  if (!written_pattern(system, command, position, pattern, length)) return;
  const auto window = system.receive_windows[on_com2(command) ? 1 : 0].content();
  const int64_t at = match_offset(window, std::span<const uint8_t>(pattern.data(), length), is_wildcard(command));
  if (at < 0) return;
  append(" at byte ");
  append_number(static_cast<uint64_t>(at));
  append(" of the window of ");
  append_number(window.size());
}

void Tracer::after(Interpreter& in) {
  // A command that is still current, with no error and no end request, will be called again. It
  // gets no line yet; before() counts the next call.
  const bool waiting = in.current_command != 0 && in.error_flag == 0 && !in.end_request;
  if (waiting) return;
  System& system = in.system();
  const ProgramStore& store = system.program_store;
  // The program counter must still point at the command just run, so this has to be called before
  // the interpreter applies the step.
  const uint16_t index = in.program_counter;
  const uint32_t position = store.line(index);
  // Read from the store, because current_command is 0 by now for a command that finished normally.
  const uint8_t command = store.at(position);
  const int64_t now_us = system.pc.quiet_monotonic_us();

  // The line is built in tab-separated fields: elapsed time, program name, source line, command
  // with its operand, and outcome.
  length_ = 0;
  did_something_ = false;
  std::array<char, 32> time{};
  const int64_t elapsed_us = now_us - start_us_;
  // Microseconds shown as milliseconds with three decimals: 1234567 gives "1234.567".
  const int n = std::snprintf(time.data(), time.size(), "%lld.%03lld", static_cast<long long>(elapsed_us / 1000),
                              static_cast<long long>(elapsed_us % 1000));
  append(std::string_view(time.data(), static_cast<size_t>(n)));
  append("\t");
  append(std::string_view(program_.data(), program_length_));
  append("\t");
  append_number(store.source_line(index));
  append("\t");
  append(keyword_of(command));
  if (!has_no_operand(command)) {
    // A position in the live store also holds in written_, since rewriting a name keeps the line's
    // size. The declaration index byte is skipped, as it is not text.
    uint32_t start = position + (has_declaration_index(command) ? 2 : 1);
    uint32_t end = start;
    while (end < written_.size() && written_[end] != 0) ++end;
    append(" ");
    append_text(std::span<const uint8_t>(written_.data() + start, end - start), 200);
  }
  append("\t");

  if (interrupt_bit_ != 0) {
    separate();
    append(interrupt_bit_ == interrupt_bit::kA   ? "interrupt A (COM1 pause) taken"
           : interrupt_bit_ == interrupt_bit::kB ? "interrupt B (COM2 pause) taken"
                                                 : "interrupt K (key) taken");
    // Cleared once written, so the interrupt appears on one line only.
    interrupt_bit_ = 0;
  }
  if (calls_ > 1) {
    separate();
    append("waited ");
    append_number(static_cast<uint64_t>((now_us - command_start_us_) / 1000));
    append(" ms");
  }
  // The first case that fits decides the outcome, so an error or an end request hides any step the
  // command left.
  if (in.error_flag != 0) {
    separate();
    append("error, the program stops");
  } else if (in.end_request) {
    separate();
    if (in.chain_request) {
      append("chained to ");
      append(system.shared.file_name.view());
    } else {
      append("ended the program");
    }
  } else if (is_jump(command) || (in.step != 1 && !in.backward && in.step != 2) || in.backward) {
    // The step is a distance in command indexes: from index 40 a step of 5 leads to 45, or to 35
    // when backward. The trace then gives the source line of that index.
    const int32_t target = in.backward ? index - in.step : index + in.step;
    separate();
    append("jumped to line ");
    append_number(store.source_line(static_cast<uint32_t>(target)));
  } else if (in.step == 2) {
    // Step 2 passes over one command. For a timed wait that means its time ran out; for other
    // commands it is a plain skip.
    separate();
    append(is_timed_wait(command) ? "timed out, skipped the next line" : "skipped the next line");
  } else if (is_text_wait(command) || is_window_test(command)) {
    separate();
    append("matched");
    append_match(system, command, position);
  } else if (command == cmd::kWait || command == cmd::kWaitb) {
    separate();
    append("receive pause");
  }
  describe_changes(system, index);
  // Reached with the flag still clear when the command had no special outcome and changed no
  // variable, work string or file slot.
  if (!did_something_) append("done");
  append("\n");
  // The view points into line_, which the next traced command overwrites, so the sink must use or
  // copy the text during the call.
  sink_(context_, std::string_view(line_.data(), length_));
}

}  // namespace kv
