// Parsing and playing key scripts.
#include "host/key_script.h"

#include <array>

#include "host/key_decoder.h"

namespace host {

namespace {

// Parses key scripts into a flat list of steps and plays them into the PC's keyboard beside the
// user's own keys. parse_key_script makes one step per key, wait or screen condition, using the
// decoder's functions so that scripted text gives the same events as typed text. KeyInput::deliver
// then asks KeyScript::next_key for keys while the keyboard has room. Nothing blocks: an
// unfinished wait returns false and is looked at again on the next call, so deliver has to be
// called repeatedly.
struct NamedKey {
  std::string_view name;
  pc::KeyEvent key;
};

constexpr std::array<NamedKey, 20> kNamedKeys = {{
    {"F1", {0, pc::scan::kF1}},     {"F2", {0, pc::scan::kF2}},     {"F3", {0, pc::scan::kF3}},
    {"F4", {0, pc::scan::kF4}},     {"F5", {0, pc::scan::kF5}},     {"F6", {0, pc::scan::kF6}},
    {"F7", {0, pc::scan::kF7}},     {"F8", {0, pc::scan::kF8}},     {"F9", {0, pc::scan::kF9}},
    {"F10", {0, pc::scan::kF10}},   {"UP", {0, pc::scan::kUp}},     {"DOWN", {0, pc::scan::kDown}},
    {"LEFT", {0, pc::scan::kLeft}}, {"RIGHT", {0, pc::scan::kRight}}, {"HOME", {0, pc::scan::kHome}},
    {"DEL", {0, pc::scan::kDel}},   {"PGUP", {0, pc::scan::kPgUp}}, {"PGDN", {0, pc::scan::kPgDn}},
    {"ALT-H", {0, pc::scan::kAltH}}, {"CTRL-\\", {0x1C, 0x2B}},
}};

// One day, 86,400,000 ms.
constexpr int64_t kMaxWaitMs = 24LL * 3600 * 1000;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return out;
}

bool named_key(std::string_view name, pc::KeyEvent& key) {
  const std::string n = upper(name);
  for (const NamedKey& k : kNamedKeys) {
    if (k.name == n) {
      key = k.key;
      return true;
    }
  }
  static constexpr std::array<std::pair<std::string_view, uint8_t>, 4> kPlain = {{
      {"ESC", 0x1B}, {"ENTER", 0x0D}, {"TAB", 0x09}, {"BS", 0x08}}};
  for (const auto& [plain, byte] : kPlain) {
    if (plain == n) {
      key = key_for_byte(byte);
      return true;
    }
  }
  // The exact length keeps out names such as CTRL-AB. CTRL-C gives "C" - "A" + 1 = 03h.
  if (n.size() == 6 && n.starts_with("CTRL-") && n[5] >= 'A' && n[5] <= 'Z') {
    key = key_for_byte(static_cast<uint8_t>(n[5] - 'A' + 1));
    return true;
  }
  return false;
}

}  // namespace

bool parse_key_script(std::string_view src, Cp932& cp932, std::vector<ScriptStep>& steps,
                      std::string& error) {
  // After a failure the list holds the steps read before the mistake, so it is of use only when
  // the result is true.
  steps.clear();
  size_t line = 1, line_start = 0;
  std::deque<pc::KeyEvent> keys;
  const auto where = [&](size_t at) {
    // Columns count bytes from 1, so a kanji before the mistake counts as several.
    return "line " + std::to_string(line) + ", column " + std::to_string(at - line_start + 1);
  };
  const auto flush_text = [&](std::string_view text) {
    keys.clear();
    const bool all = keys_for_utf8(text, cp932, keys);
    for (const pc::KeyEvent& k : keys) steps.push_back(ScriptStep{ScriptStep::Kind::kKey, k, 0, {}});
    return all;
  };
  size_t i = 0;
  while (i < src.size()) {
    const char c = src[i];
    if (c == '\n') {
      ++line;
      line_start = ++i;
      continue;
    }
    // Skipped so that scripts with CR LF line ends play the same as those with LF.
    if (c == '\r') {
      ++i;
      continue;
    }
    if (c != '{') {
      size_t j = i;
      while (j < src.size() && src[j] != '{' && src[j] != '\n' && src[j] != '\r') ++j;
      if (!flush_text(src.substr(i, j - i))) {
        // The position is the start of the stretch of text, not the character itself.
        error = where(i) + ": text with a character that Shift-JIS lacks";
        return false;
      }
      i = j;
      continue;
    }
    // Tested before the search for "}", since an escaped brace needs none.
    if (i + 1 < src.size() && src[i + 1] == '{') {
      steps.push_back(ScriptStep{ScriptStep::Kind::kKey, key_for_byte('{'), 0, {}});
      i += 2;
      continue;
    }
    const size_t close = src.find('}', i + 1);
    const size_t newline = src.find('\n', i + 1);
    // The first "}" closes the item, so a {SCREEN} text can't contain one.
    if (close == std::string_view::npos || (newline != std::string_view::npos && newline < close)) {
      error = where(i) + ": \"{\" without \"}\" on its line (write \"{{\" for a brace)";
      return false;
    }
    const std::string_view inside = src.substr(i + 1, close - i - 1);
    const std::string head = upper(inside.substr(0, inside.find(' ')));
    ScriptStep step;
    if (head == "WAIT") {
      const std::string_view number = inside.size() > 5 ? inside.substr(5) : std::string_view();
      int64_t ms = 0;
      // The limit of nine digits keeps the sum small before the range check; after a bad character
      // the sum stops growing.
      bool ok = !number.empty() && number.size() <= 9;
      for (char d : number) {
        ok = ok && d >= '0' && d <= '9';
        if (ok) ms = ms * 10 + (d - '0');
      }
      if (!ok || ms > kMaxWaitMs) {
        error = where(i) + ": {WAIT n} needs a number of milliseconds up to " +
                std::to_string(kMaxWaitMs);
        return false;
      }
      step.kind = ScriptStep::Kind::kWait;
      step.wait_ms = ms;
    } else if (head == "SCREEN") {
      // "SCREEN " is seven characters, so at least one must follow. The text is cut from the
      // original, not from the upper-case copy, and keeps its case.
      if (inside.size() <= 7) {
        error = where(i) + ": {SCREEN text} needs a text";
        return false;
      }
      step.kind = ScriptStep::Kind::kScreen;
      step.text = std::string(inside.substr(7));
    } else if (!named_key(inside, step.key)) {
      error = where(i) + ": unknown key {" + std::string(inside) + "}";
      return false;
    }
    steps.push_back(std::move(step));
    i = close + 1;
  }
  return true;
}

bool KeyScript::next_key(const pc::Video& video, int64_t now_us, pc::KeyEvent& key) {
  // Finished waits fall through to the next step, so a key behind a wait comes in the same call
  // that ends the wait.
  while (next_ < steps_.size()) {
    const ScriptStep& step = steps_[next_];
    switch (step.kind) {
      case ScriptStep::Kind::kKey:
        key = step.key;
        ++next_;
        return true;
      case ScriptStep::Kind::kWait:
        // The clock starts when the step is first reached, not with the script: {WAIT 250} reached
        // at 2,000,000 us ends at 2,250,000.
        if (!waiting_) {
          waiting_ = true;
          wait_until_us_ = now_us + step.wait_ms * 1000;
        }
        if (now_us < wait_until_us_) return false;
        waiting_ = false;
        ++next_;
        break;
      case ScriptStep::Kind::kScreen:
        // The screen is searched again only when it has changed.
        if (screen_checked_ && video.changes() == screen_changes_) return false;
        // A search at 5,000 us and a change at 5,400 put the next search off to 6,000, which
        // deadline_us reports through recheck_due_. If the clock has gone back, the search is made
        // at once.
        if (screen_checked_ && now_us >= last_screen_check_us_ &&
            now_us - last_screen_check_us_ < kScreenRecheckUs) {
          recheck_due_ = true;
          return false;
        }
        recheck_due_ = false;
        last_screen_check_us_ = now_us;
        screen_checked_ = true;
        screen_changes_ = video.changes();
        if (screen_text(video, cp932_).find(step.text) == std::string::npos) return false;
        // Lets a following {SCREEN} step search at once, even if the screen hasn't changed since.
        screen_checked_ = false;
        ++next_;
        break;
    }
  }
  return false;
}

void KeyInput::deliver(pc::Keyboard& keyboard, const pc::Video& video, int64_t now_us) {
  while (keyboard.has_room()) {
    // next_key uses up the step it returns, so it is asked only when the keyboard has room for the
    // key.
    if (!script_held_ && script_ != nullptr && script_->next_key(video, now_us, held_))
      script_held_ = true;
    if (script_held_) {
      keyboard.push(held_);
      script_held_ = false;
      continue;
    }
    // Reached when the script has no key due, so the user's keys pass during its waits. The script
    // is asked again before each of them.
    if (typed_.empty()) return;
    keyboard.push(typed_.front());
    typed_.pop_front();
  }
}

}  // namespace host
