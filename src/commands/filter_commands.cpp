// The filter and test commands on work strings: FILTA to FILTG, which edit a
// work string in place, the tests TESTWM and FZCMP with their branches, and
// KNJBS and KNJCHK, which do nothing.
#include <algorithm>

#include "app/system.h"
#include "commands/command_operands.h"
#include "commands/command_families.h"
#include "program/program_store.h"
#include "program/variables.h"
#include "program/wildcard.h"

namespace kv {

namespace {

constexpr size_t kWorkSize = Variables::kWorkSize;
constexpr uint8_t kQuote = '\'';
// FILTC keeps at most this much of what it cuts out.
constexpr size_t kPieceLimit = 255;
// A quoted FILTF insertion text may hold this many bytes; of a work string
// this many are taken.
constexpr size_t kInsertionLimit = 8;
// The steps of FZCMP: "0", "1", and anything else.
constexpr uint16_t kFlagZero = 1, kFlagOne = 2, kNoFlag = 3;

using WorkBuffer = std::array<uint8_t, kWorkSize>;

uint8_t byte_after(Interpreter& in) { return in.store().at(in.operands.cursor + 1); }
int comma(Interpreter& in) { return in.operands.byte_here() == ',' ? 0 : 1; }
int at_end(Interpreter& in) { return in.operands.byte_here() == 0 ? 0 : 1; }

// A work string name: the first item (from the command number byte) or one
// after the comma at the cursor. The cursor ends on the byte after the name.
int work_item(Interpreter& in, uint8_t& slot) {
  return in.operands.read_work_string_resolving(slot);
}

// A value operand after the comma at the cursor.
int value_item(Interpreter& in, uint16_t& value) {
  ++in.operands.cursor;
  ValueOperand operand;
  if (read_value_operand(in, operand) != 0) return 1;
  value = operand.value;
  return 0;
}

// A short text: a string operand between single quotes (byte codes allowed)
// or the name of a work string whose content is taken when the command runs.
// It starts after the comma (or the command number byte) at the cursor; the
// cursor ends after the closing quote or the name.
struct ShortText {
  bool literal = false;
  uint8_t slot = 0;
  WorkBuffer bytes{};
  uint16_t length = 0;

  std::span<const uint8_t> text() const { return {bytes.data(), length}; }
};

int text_item(Interpreter& in, ShortText& text) {
  Operands& op = in.operands;
  text.literal = byte_after(in) == kQuote;
  if (!text.literal) return work_item(in, text.slot);
  ++op.cursor;  // onto the opening quote: the closing one ends the string
  if (op.read_string() != 0) return 1;
  if (in.operands.byte_here() == kQuote) ++op.cursor;
  text.length = op.text_length;
  std::copy_n(op.text.begin(), text.length, text.bytes.begin());
  return 0;
}

// A work string text's content, at most `limit` bytes of it.
void take_content(Interpreter& in, ShortText& text, size_t limit = kWorkSize) {
  if (text.literal) return;
  const auto content = in.variables().content(text.slot);
  text.length = static_cast<uint16_t>(std::min(content.size(), limit));
  std::copy_n(content.begin(), text.length, text.bytes.begin());
}

// The result of an edit becomes the work string's content.
void store_result(Interpreter& in, uint8_t slot, std::span<const uint8_t> result) {
  Variables& vars = in.variables();
  std::copy(result.begin(), result.end(), vars.work(slot).begin());
  vars.set_length(slot, static_cast<uint16_t>(result.size()));
}

// The content as a copy, so that the result can be built in the area.
std::span<const uint8_t> content_copy(Interpreter& in, uint8_t slot, WorkBuffer& copy) {
  const auto content = in.variables().content(slot);
  std::copy(content.begin(), content.end(), copy.begin());
  return {copy.data(), content.size()};
}

// --- FILTA and FILTB: keep one range of bytes.

struct OneString {
  uint8_t slot = 0;
};

int parse_one_string(Interpreter& in, OneString& o) {
  return work_item(in, o.slot) != 0 || at_end(in) != 0;
}

bool is_control(uint8_t c) { return c < 0x20; }
bool is_not_digit(uint8_t c) { return c < '0' || c > '9'; }

template <bool (*kDropped)(uint8_t)>
void character_filter(Interpreter& in) {
  run_command<OneString>(in, parse_one_string, [](Interpreter& in, const OneString& o) {
    Variables& vars = in.variables();
    const auto area = vars.work(o.slot);
    const auto end = std::remove_if(area.begin(), area.begin() + vars.length(o.slot), kDropped);
    vars.set_length(o.slot, static_cast<uint16_t>(end - area.begin()));
    return uint16_t{1};
  });
}

// --- FILTC: cut out between two marker texts.

struct MarkerCut {
  uint8_t slot = 0;
  ShortText start, end;
};

void filtc_command(Interpreter& in) {
  run_command<MarkerCut>(
      in,
      [](Interpreter& in, MarkerCut& o) -> int {
        return work_item(in, o.slot) != 0 || comma(in) != 0 || text_item(in, o.start) != 0 ||
               comma(in) != 0 || text_item(in, o.end) != 0 || at_end(in) != 0;
      },
      [](Interpreter& in, MarkerCut& o) {
        take_content(in, o.start);
        take_content(in, o.end);
        WorkBuffer copy;
        const auto content = content_copy(in, o.slot, copy);
        size_t first = 0, search_from = 0;
        if (!o.start.text().empty()) {
          const auto found = std::search(content.begin(), content.end(), o.start.text().begin(),
                                         o.start.text().end());
          if (found != content.end()) {
            first = static_cast<size_t>(found - content.begin());
            search_from = first + o.start.length;
          }
        }
        size_t last = content.size();
        if (!o.end.text().empty()) {
          const auto found = std::search(content.begin() + search_from, content.end(),
                                         o.end.text().begin(), o.end.text().end());
          if (found != content.end()) {
            last = static_cast<size_t>(found - content.begin()) + o.end.length;
          }
        }
        const size_t length = std::min(last - std::min(first, last), kPieceLimit);
        store_result(in, o.slot, content.subspan(std::min(first, content.size()), length));
        return uint16_t{1};
      });
}

// --- FILTD: cut out between two positions.

struct PositionCut {
  uint8_t slot = 0;
  uint16_t from = 0, to = 0;
  bool rest_wanted = false;
  uint8_t rest = 0;
};

void filtd_command(Interpreter& in) {
  run_command<PositionCut>(
      in,
      [](Interpreter& in, PositionCut& o) -> int {
        if (work_item(in, o.slot) != 0 || comma(in) != 0 || value_item(in, o.from) != 0 ||
            comma(in) != 0 || value_item(in, o.to) != 0) {
          return 1;
        }
        if (in.operands.byte_here() == 0) return 0;
        o.rest_wanted = true;
        return comma(in) != 0 || work_item(in, o.rest) != 0 || at_end(in) != 0;
      },
      [](Interpreter& in, const PositionCut& o) {
        WorkBuffer copy;
        const auto content = content_copy(in, o.slot, copy);
        const size_t first = o.from == 0 ? 0 : o.from - 1u;
        const size_t kept_from = std::min(first, content.size());
        size_t last = kept_from;  // one past the piece
        if (first < content.size()) {
          last = o.to < std::max<uint16_t>(o.from, 1) ? first + 1
                                                      : std::min<size_t>(o.to, content.size());
        }
        store_result(in, o.slot, content.subspan(kept_from, last - kept_from));
        if (o.rest_wanted) {
          WorkBuffer rest;
          const auto after = std::copy(content.begin(), content.begin() + kept_from, rest.begin());
          const auto end = std::copy(content.begin() + last, content.end(), after);
          store_result(in, o.rest, std::span<const uint8_t>(rest.begin(), end));
        }
        return uint16_t{1};
      });
}

// --- FILTE: replace or delete one character.

void filte_command(Interpreter& in) {
  Operands& op = in.operands;
  op.cursor = in.command_position();
  uint8_t slot = 0;
  ShortText old_text, new_text;
  if (work_item(in, slot) != 0 || comma(in) != 0 || text_item(in, old_text) != 0) {
    in.command_error();
    return;
  }
  // An empty old text ends the command before the rest of the operand is
  // read. Only a quoted '' is known to be empty in the check pass; after a
  // work string the rest is checked, because the run may well read it.
  if (old_text.literal && old_text.length == 0) {
    in.finish();
    return;
  }
  if (!in.check_mode) {
    take_content(in, old_text);
    if (old_text.length == 0) {
      in.finish();
      return;
    }
  }
  if (comma(in) != 0 || text_item(in, new_text) != 0 || at_end(in) != 0) {
    in.command_error();
    return;
  }
  if (!in.check_mode) {
    take_content(in, new_text);
    Variables& vars = in.variables();
    const auto area = vars.work(slot);
    const auto content_end = area.begin() + vars.length(slot);
    const uint8_t old_char = old_text.bytes[0];
    if (new_text.length == 0) {
      const auto end = std::remove(area.begin(), content_end, old_char);
      vars.set_length(slot, static_cast<uint16_t>(end - area.begin()));
    } else {
      std::replace(area.begin(), content_end, old_char, new_text.bytes[0]);
    }
  }
  in.finish();
}

// --- FILTF: insert a text once or at every n-th position.

struct Insertion {
  uint8_t slot = 0;
  uint16_t position = 0;
  ShortText text;
  bool every = false;  // "B"
};

// Appends to a result that stops growing at 256 bytes.
struct Builder {
  WorkBuffer bytes{};
  size_t length = 0;

  void add(std::span<const uint8_t> part) {
    const size_t take = std::min(part.size(), kWorkSize - length);
    std::copy_n(part.begin(), take, bytes.begin() + length);
    length += take;
  }
  bool full() const { return length == kWorkSize; }
  std::span<const uint8_t> result() const { return {bytes.data(), length}; }
};

void filtf_command(Interpreter& in) {
  run_command<Insertion>(
      in,
      [](Interpreter& in, Insertion& o) -> int {
        if (work_item(in, o.slot) != 0 || comma(in) != 0 || value_item(in, o.position) != 0 ||
            comma(in) != 0 || text_item(in, o.text) != 0) {
          return 1;
        }
        if (o.text.literal && o.text.length > kInsertionLimit) return 1;
        if (comma(in) != 0) return 1;
        const uint8_t letter = byte_after(in);
        if (letter != 'A' && letter != 'B') return 1;
        in.operands.cursor += 2;
        o.every = letter == 'B';
        return at_end(in);
      },
      [](Interpreter& in, Insertion& o) {
        if (o.position > 255) return uint16_t{1};
        take_content(in, o.text, kInsertionLimit);
        WorkBuffer copy;
        const auto content = content_copy(in, o.slot, copy);
        const auto text = o.text.text();
        const size_t n = o.position;
        Builder out;
        if (!o.every) {
          const size_t head = std::min(n, content.size());
          out.add(content.first(head));
          out.add(text);
          out.add(content.subspan(head));
        } else if (n == 0) {
          // The text alone, repeated to fill the string; with nothing to
          // repeat the content stays as it is.
          if (content.empty() || text.empty()) return uint16_t{1};
          while (!out.full()) out.add(text);
        } else {
          for (size_t at = 0; at < content.size() && !out.full(); at += n) {
            const size_t piece = std::min(n, content.size() - at);
            out.add(content.subspan(at, piece));
            if (at + piece < content.size()) out.add(text);
          }
        }
        store_result(in, o.slot, out.result());
        return uint16_t{1};
      });
}

// --- FILTG: reverse the order of blocks counted from the end.

struct Blocks {
  uint8_t slot = 0;
  uint16_t size = 0;
};

void filtg_command(Interpreter& in) {
  run_command<Blocks>(
      in,
      [](Interpreter& in, Blocks& o) -> int {
        return work_item(in, o.slot) != 0 || comma(in) != 0 || value_item(in, o.size) != 0 ||
               at_end(in) != 0;
      },
      [](Interpreter& in, const Blocks& o) {
        const size_t n = o.size;
        if (n == 0 || n > 255 || in.variables().length(o.slot) <= n) return uint16_t{1};
        WorkBuffer copy;
        const auto content = content_copy(in, o.slot, copy);
        Builder out;
        for (size_t end = content.size(); end > 0;) {
          const size_t block = std::min(n, end);
          out.add(content.subspan(end - block, block));
          end -= block;
        }
        store_result(in, o.slot, out.result());
        return uint16_t{1};
      });
}

// --- TESTWM: a whole-string match against a wildcard pattern.

struct PatternTest {
  ShortText pattern;
  uint8_t slot = 0;
};

void testwm_command(Interpreter& in) {
  run_command<PatternTest>(
      in,
      [](Interpreter& in, PatternTest& o) -> int {
        return text_item(in, o.pattern) != 0 || comma(in) != 0 || work_item(in, o.slot) != 0 ||
               at_end(in) != 0;
      },
      [](Interpreter& in, PatternTest& o) {
        take_content(in, o.pattern);
        // A match skips the next command, the reverse of the IF commands.
        return wildcard_equals(in.variables().content(o.slot), o.pattern.text()) ? uint16_t{2}
                                                                                 : uint16_t{1};
      });
}

// --- FZCMP: a three-way branch on a "0" or "1" in the area.

struct FlagTest {
  uint8_t slot = 0;
  uint16_t position = 0;
};

void fzcmp_command(Interpreter& in) {
  run_command<FlagTest>(
      in,
      [](Interpreter& in, FlagTest& o) -> int {
        return work_item(in, o.slot) != 0 || comma(in) != 0 || value_item(in, o.position) != 0 ||
               at_end(in) != 0;
      },
      [](Interpreter& in, const FlagTest& o) {
        const size_t n = o.position;
        if (n == 0 || n > kWorkSize) return kNoFlag;
        // Only a zero byte ends the text here, not the length.
        const auto area = in.variables().work(o.slot);
        if (std::find(area.begin(), area.begin() + (n - 1), 0) != area.begin() + (n - 1)) {
          return kNoFlag;
        }
        switch (area[n - 1]) {
          case '0': return kFlagZero;
          case '1': return kFlagOne;
          default: return kNoFlag;
        }
      });
}

}  // namespace

void register_filter_commands(HandlerTable& table) {
  table[cmd::kFilta] = character_filter<is_control>;
  table[cmd::kFiltb] = character_filter<is_not_digit>;
  table[cmd::kFiltc] = filtc_command;
  table[cmd::kFiltd] = filtd_command;
  table[cmd::kFilte] = filte_command;
  table[cmd::kFiltf] = filtf_command;
  table[cmd::kFiltg] = filtg_command;
  table[cmd::kTestwm] = testwm_command;
  table[cmd::kFzcmp] = fzcmp_command;
  table[cmd::kKnjbs] = no_effect_command;
  table[cmd::kKnjchk] = no_effect_command;
}

}  // namespace kv
