// The DOS shell: menu command N's " DOS" list ("MS-DOS" and four stored
// command lines, editable in place) and run_interpreter, which runs the
// command interpreter as a child and puts the terminal back afterwards (the
// EXE command uses it too).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kv {

class System;

namespace shell_text {
inline constexpr std::string_view kTitle = " DOS";
inline constexpr std::string_view kInteractive = "MS-DOS";
// Written through DOS, which ends it at the "$".
inline constexpr std::string_view kPauseMessage =
    "\r\nPlease push some keys that return to KORVETUN$";
}  // namespace shell_text

// The DOS program-execution parameter: a length byte, the text and a CR.
struct CommandTail {
  static constexpr size_t kMaxText = 126;
  std::array<uint8_t, kMaxText + 2> bytes{0, 0x0D};
  // The whole tail: the length byte, its text and the CR.
  std::span<const uint8_t> view() const { return std::span(bytes).first(bytes[0] + 2u); }
};

// "/C " and the command line (cut at its first zero byte): the length counts
// both. An empty CommandTail{} is the interactive interpreter's.
CommandTail command_tail(std::span<const uint8_t> line);

struct RunOptions {
  bool remove_drivers = false;  // the serial drivers come out while the child runs
  bool pause = false;           // a key is asked for after it ends
};

// The caller has saved the screen; this restores it.
void run_interpreter(System& system, const CommandTail& tail, RunOptions options);

// Returns when the user leaves the list, or after a run. The caller restores
// the screen afterwards.
void dos_menu(System& system);

}  // namespace kv
