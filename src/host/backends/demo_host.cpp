// The demo host's conversation.
#include "host/backends/demo_host.h"

#include <time.h>

#include <array>
#include <cstdio>

#include "host/backends/messages.h"

namespace host {

namespace {

// Plays a remote system with a login, a password and a small shell, without any real line. Raising
// DTR starts a call; transmit then gathers typed bytes into a line, and a CR hands that line to
// the current state. Replies and echo wait in an output queue that receive empties byte by byte.
// That reading also drives the hang-up: after "bye" the carrier falls once the last queued byte
// has been taken.
constexpr uint8_t kBs = 0x08, kCr = 0x0D, kLf = 0x0A, kDel = 0x7F;
constexpr size_t kLineLimit = 76;

// What the demo host says.
constexpr std::string_view kBanner =
    "\r\n"
    "Welcome to the demo host.\r\n"
    "A small remote system built into the terminal, to try it out.\r\n"
    "Log in as guest with the password guest.\r\n"
    "\r\n";
constexpr std::string_view kLogin = "login: ";
constexpr std::string_view kPassword = "Password: ";
// Starts with a line break, as does the welcome, because the password state sends none of its own
// after the CR.
constexpr std::string_view kIncorrect = "\r\nLogin incorrect\r\n\r\n";
constexpr std::string_view kWelcome = "\r\nHello, guest. Type help for the commands.\r\n";
constexpr std::string_view kPrompt = "guest@demo> ";
constexpr std::string_view kHelp =
    "Commands:\r\n"
    "  help        this list\r\n"
    "  date        the date and time here\r\n"
    "  echo TEXT   sends TEXT back\r\n"
    "  colors      colours and Japanese text\r\n"
    "  bye         says goodbye and hangs up\r\n";
constexpr std::string_view kColours =
    "\x1b[31mred \x1b[32mgreen \x1b[33myellow \x1b[34mblue \x1b[35mmagenta \x1b[36mcyan "
    "\x1b[37mwhite\x1b[0m\r\n"
    "\x1b[41m red \x1b[42m green \x1b[43m yellow \x1b[44m blue \x1b[45m magenta \x1b[46m cyan "
    "\x1b[47m white \x1b[0m\r\n"
    // Shift-JIS: "日本語の表示テスト" and "こんにちは、世界", then half-width katakana.
    "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x95\x5C\x8E\xA6\x83\x65\x83\x58\x83\x67\r\n"
    "\x1b[36m\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x41\x90\xA2\x8A\x45\x1b[0m "
    "\xB6\xC0\xB6\xC5\r\n";
constexpr std::string_view kGoodbye = "Goodbye.\r\n";
constexpr std::string_view kUnknown = "unknown command: ";
constexpr std::string_view kTryHelp = " (try help)\r\n";

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Adds the zone offset to UTC, so that gmtime_r later yields local time: at UTC+9, midnight UTC
// becomes 32400 seconds and prints as 09:00.
int64_t system_local_seconds() {
  const time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  return static_cast<int64_t>(t) + local.tm_gmtoff;
}

}  // namespace

DemoHost::DemoHost(LocalSeconds local_seconds)
    : local_seconds_(local_seconds ? std::move(local_seconds)
                                   : LocalSeconds(system_local_seconds)) {}

// Acts on changes of DTR, so repeating the same level does nothing. After "bye" DTR is still up,
// and a new call from here needs it to fall and rise again.
void DemoHost::set_modem_control(bool dtr, bool) {
  if (dtr && !dtr_) call();
  if (!dtr && dtr_ && state_ != State::kOnHook) {
    // A dropped DTR hangs up, as a modem would.
    state_ = State::kOnHook;
    carrier_ = false;
    out_.clear();
    out_pos_ = 0;
  }
  dtr_ = dtr;
}

void DemoHost::call() {
  state_ = State::kLogin;
  carrier_ = true;
  // Leftovers of the previous call go first, or an old notice or half-typed line would turn up in
  // the new one.
  notice_.clear();
  line_.clear();
  out_.clear();
  out_pos_ = 0;
  send(kBanner);
  send(kLogin);
}

bool DemoHost::receive(ReceivedByte& out) {
  if (out_pos_ == out_.size()) return false;
  out = {static_cast<uint8_t>(out_[out_pos_++]), 0};
  // The queue is reset when fully read, which saves shifting the rest at each byte.
  if (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
    if (state_ == State::kHangingUp) {
      state_ = State::kOnHook;
      carrier_ = false;
      notice_ = line_text::kDemoHungUp;
    }
  }
  return true;
}

bool DemoHost::transmit(uint8_t byte) {
  // With nobody on the line the byte is accepted and dropped, so the sender is not held up.
  if (state_ == State::kOnHook || state_ == State::kHangingUp) return true;
  const bool echo = state_ != State::kPassword;
  if (byte == kCr) {
    line_done();
  } else if (byte == kBs || byte == kDel) {
    // On an empty line nothing is echoed, so the prompt cannot be rubbed out. Otherwise the echo
    // steps back, overwrites the character with a blank and steps back again.
    if (!line_.empty()) {
      line_.pop_back();
      if (echo) send("\b \b");
    }
  } else if (byte == kLf || byte < 0x20) {
    // Other control bytes (LF after CR, XON/XOFF) mean nothing here.
  } else if (line_.size() < kLineLimit) {
    line_ += static_cast<char>(byte);
    if (echo) out_ += static_cast<char>(byte);
  }
  return true;
}

void DemoHost::line_done() {
  // Copied before clearing, since the trimmed views used below point into this copy.
  const std::string line = line_;
  line_.clear();
  switch (state_) {
    case State::kLogin:
      send("\r\n");
      user_ = trim(line);
      if (user_.empty()) {
        send(kLogin);
      } else {
        state_ = State::kPassword;
        send(kPassword);
      }
      break;
    case State::kPassword:
      // The name was trimmed but the password is compared as typed: " guest" passes as a name,
      // "guest " fails as a password.
      if (user_ == "guest" && line == "guest") {
        state_ = State::kShell;
        send(kWelcome);
        send(kPrompt);
      } else {
        state_ = State::kLogin;
        send(kIncorrect);
        send(kLogin);
      }
      break;
    case State::kShell:
      send("\r\n");
      run_command(trim(line));
      // "bye" has left the shell state by now, so no prompt follows the goodbye.
      if (state_ == State::kShell) send(kPrompt);
      break;
    default:
      break;
  }
}

void DemoHost::run_command(std::string_view line) {
  const size_t blank = line.find(' ');
  const std::string_view word = line.substr(0, blank);
  // "echo  a b" splits into "echo" and "a b". Without a blank the rest must be set empty by hand,
  // as substr would throw at npos.
  const std::string_view rest =
      blank == std::string_view::npos ? std::string_view{} : trim(line.substr(blank));
  if (word.empty()) return;
  if (word == "help") {
    send(kHelp);
  } else if (word == "date") {
    // Spelled out here so that no locale can change it.
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                         "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t t = static_cast<time_t>(local_seconds_());
    tm when{};
    gmtime_r(&t, &when);  // the seconds are local time already
    std::array<char, 64> text{};
    // For 32400 seconds this writes "Thu Jan  1 09:00:00 1970"; the day is padded to two places,
    // and tm_year counts from 1900.
    const int n = snprintf(text.data(), text.size(), "%s %s %2d %02d:%02d:%02d %d\r\n",
                           kDays[when.tm_wday], kMonths[when.tm_mon], when.tm_mday, when.tm_hour,
                           when.tm_min, when.tm_sec, when.tm_year + 1900);
    if (n > 0) send(std::string_view(text.data(), static_cast<size_t>(n)));
  } else if (word == "echo") {
    send(rest);
    send("\r\n");
  } else if (word == "colors" || word == "colours") {
    send(kColours);
  } else if (word == "bye" || word == "logout" || word == "exit") {
    // Some text has to be queued here, because receive completes the hang-up on handing out the
    // last byte and does nothing on an empty queue.
    send(kGoodbye);
    state_ = State::kHangingUp;
  } else {
    send(kUnknown);
    send(word);
    send(kTryHelp);
  }
}

}  // namespace host
