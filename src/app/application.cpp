// Start-up, the main loop pass, the menu key and the exit routine.
#include "app/application.h"

#include <array>

#include "app/menu_commands.h"
#include "app/settings_files.h"
#include "app/system.h"
#include "program/operands.h"
#include "screen/display.h"
#include "sys/text_lines.h"
#include "terminal/receive_path.h"

namespace kv {

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kEof = 0x1A;
constexpr uint8_t kLf = 0x0A;
// The fixed wait after each byte of an upload in normal mode.
constexpr uint64_t kNormalUploadTurns = 50000;
constexpr size_t kTailLimit = 80;
// What the ports still hold goes out before they close, as fast as the
// lines take it, for at most this long.
constexpr int64_t kExitDrainUs = 2000000;
constexpr std::string_view kEndMessage = " END  of KORVETUN Ver. E3.32b (2019/07/05)\r\n\r\n";
// File slots the exit routine closes.
constexpr std::array<int, 8> kExitSlots = {slot::kLog,   slot::kCaptureA, slot::kReadA,
                                           slot::kReadB, slot::kReadC,    slot::kCaptureB,
                                           slot::kWriteC, slot::kWriteD};

void background_trampoline(void* app) { static_cast<Application*>(app)->background_step(); }

}  // namespace

Application::Application(System& system) : system_(system) {
  system_.services.set_background_hook(background_trampoline, this);
}

bool Application::take_program_name() {
  // The name is the command tail with every blank dropped, ".PRG" appended.
  const auto tail = system_.pc.dos.command_tail();
  std::array<char, kTailLimit> name{};
  size_t length = 0;
  bool reached_cr = false;
  for (size_t i = 1; i < tail.size() && i <= kTailLimit; ++i) {
    const uint8_t b = tail[i];
    if (b == kCr) {
      reached_cr = true;
      break;
    }
    if (b != ' ') name[length++] = static_cast<char>(b);
  }
  if (!reached_cr || length == 0) return true;
  // A name too long for the file name buffer with its extension would be cut
  // and might open another file: such a name loads nothing.
  if (length + 4 > FileNameBuffer::kCapacity) return false;
  std::array<char, FileNameBuffer::kCapacity + 1> full{};
  std::copy_n(name.begin(), length, full.begin());
  std::copy_n(".PRG", 4, full.begin() + static_cast<std::ptrdiff_t>(length));
  system_.shared.file_name.set(std::string_view(full.data(), length + 4));
  return true;
}

void Application::start_up() {
  Display& display = system_.display;
  Services& services = system_.services;

  for (ReceiveWindow& w : system_.receive_windows) {
    w.clear();
    w.pause_time_hundredths = 35;
  }

  display.clear_window();
  display.text_window.bottom = 23;
  display.set_colour(1, 50);
  display.print_string(kVersionText);

  if (take_program_name() &&
      services.file_open(system_.shared.file_name.view(), 0, slot::kProgram) == 0) {
    system_.loader.load(load_mode::kStartup, true);
  }

  system_.shared.file_name.set("ED12");
  if (services.file_open(system_.shared.file_name.view(), 0, slot::kProgram) == 0)
    file_streaming_loop(StreamSource::kEditorText);
  system_.shared.file_name.set("HPRI");
  if (services.file_open(system_.shared.file_name.view(), 0, slot::kProgram) == 0)
    file_streaming_loop(StreamSource::kSettings);
  system_.line_settings.apply_command_line();

  for (PortDriver& port : system_.ports) {
    port.port_install();
    port.clear_receive_ring();
    port.clear_transmit_ring();
    port.clear_flow_flags();
    port.allow_transmit();
  }
  system_.line_settings.load(0);
  system_.line_settings.format();

  display.set_cursor(1, 0);
  const std::array<uint8_t, 5> digits = format_decimal(system_.shared.pacing_factor);
  display.print_count(digits);
  display.set_cursor(2, 0);

  uint8_t digit = system_.settings.startup_colour_digit;
  if (digit < '1' || digit > '7') digit = '7';
  display.set_colour(1, static_cast<uint8_t>((digit - '0') * 10));

  for (int p = 0; p < 2; ++p) system_.line_settings.setup_port(p);
  display.cursor_show();
  if (system_.settings.start_in_editor) system_.line_editor.open();
}

bool Application::background_step() {
  bool busy = false;
  if (system_.transfer.receive_running)
    busy = system_.receive_engine.step();
  else if (system_.transfer.send_running)
    busy = system_.send_engine.step();
  for (PortDriver& port : system_.ports) port.kick_transmitter();
  return busy;
}

inline bool Application::receive_step() {
  Terminal& terminal = system_.terminal;
  bool busy = false;
  if (terminal.receive_polling != 1 && terminal.receive_path(0)) busy = true;
  if (terminal.receive_polling != 2 && terminal.receive_path(1)) busy = true;
  return busy;
}

bool Application::pass() {
  Interpreter& interpreter = system_.interpreter;
  bool busy = background_step();

  if (interpreter.running) {
    interpreter.run_step();
    // A finished command keeps the loop going; one still waiting leaves the
    // transfer step's word on whether the pass did anything.
    if (interpreter.current_command == 0) busy = true;
    if (interpreter.chain_request) {
      interpreter.chain_request = false;
      system_.loader.chain_load();
      busy = true;
    }
  }

  // The line editor's text goes out as if typed, one character a pass; the
  // keyboard waits meanwhile.
  if (system_.line_editor.sending()) {
    system_.line_editor.send_step();
    return true;
  }

  const uint8_t key = system_.services.read_key();
  if (key == 0) return receive_step() || busy;
  take_key(key);
  return true;
}

void Application::take_key(uint8_t key) {
  if (key == key::kMenu) {
    menu_key();
    return;
  }
  if (system_.line_editor.is_open()) {
    system_.line_editor.key(key);
    return;
  }
  system_.terminal.last_key = key;
  system_.terminal.key_event = true;
  system_.terminal.key_path(key);
}

bool Application::only_the_terminal_runs() const {
  const Interpreter& interpreter = system_.interpreter;
  return !interpreter.running && !interpreter.chain_request && !exit_after_program &&
         !system_.transfer.running() && !system_.line_editor.sending();
}

bool Application::nothing_to_restart_or_read() const {
  const auto& ports = system_.ports;
  return ports[0].transmitter_needs_no_kick() && ports[1].transmitter_needs_no_kick() &&
         !system_.services.key_may_come();
}

// Such passes change nothing that the next could see but the ring, the
// count of service points until the next reading of the clock, the screen
// and the log's block: a byte that goes only there leaves the lines, the
// keyboard and the machine alone (the bell aside, which the run stops
// before), and where taking a byte would let the flow control or the
// receive runs change, or the log's block would fill, that byte is the
// last. A pass that logs its byte passes two service points, the file
// service's and the keyboard's.
size_t Application::shown_passes(size_t limit) {
  Terminal& terminal = system_.terminal;
  auto& ports = system_.ports;
  const bool on_first = terminal.receive_polling != 1 && ports[0].receive_waiting();
  const bool on_second = terminal.receive_polling != 2 && ports[1].receive_waiting();
  if (on_first == on_second) return 0;
  const int port = on_first ? 0 : 1;
  if (!nothing_to_restart_or_read() || !terminal.only_shows_and_logs(port)) return 0;
  Services& services = system_.services;
  pc::Machine& pc = system_.pc;
  const bool logs = terminal.logging();
  const uint16_t log = logs ? services.slot_handle(slot::kLog) : 0;
  const uint32_t points_a_pass = logs ? 2 : 1;
  size_t most = std::min<size_t>(limit, pc.counting_service_points() / points_a_pass);
  if (logs) most = std::min(most, pc.dos.behind_room(log));
  const std::span<const uint8_t> ready = ports[port].bytes_for_passes();
  const std::span<const uint8_t> run = ready.first(std::min(ready.size(), most));
  if (run.empty()) return 0;
  const size_t shown = terminal.show_run(run);
  if (shown == 0) return 0;
  if (logs) pc.dos.append_behind_run(log, run.first(shown));
  pc.count_service_points(static_cast<uint32_t>(shown) * points_a_pass);
  ports[port].taken_by_passes(shown);
  return shown;
}

// While nothing runs but the terminal (no program, no transfer, no text of
// the line editor going out), a pass is the background step (then only the
// transmitters' restart), a look at the keyboard and the two receive paths,
// and only a key can start anything else: what pass() and the loop check
// besides is checked once for passes in a row after a busy pass, until one
// takes a key, finds nothing, or the run ends. Returns the last pass's
// word, for the loop to finish that pass with.
bool Application::terminal_passes() {
  constexpr int kPassesInARow = 4096;
  pc::Machine& pc = system_.pc;
  for (int n = 0; n < kPassesInARow; ++n) {
    if (pc.terminated() || (leave_when_input_ends && pc.input_finished())) return true;
    if (const size_t shown = shown_passes(static_cast<size_t>(kPassesInARow - n))) {
      n += static_cast<int>(shown) - 1;
      continue;
    }
    for (PortDriver& port : system_.ports) port.kick_transmitter();
    const uint8_t key = system_.services.read_key();
    if (key != 0) {
      take_key(key);
      return true;
    }
    if (!receive_step()) return false;
  }
  return true;
}

void Application::leave_after_program() {
  Interpreter& interpreter = system_.interpreter;
  if (!exit_after_program || interpreter.running || interpreter.chain_request) return;
  exit_code_ = interpreter.last_end == ProgramEnd::kEnd ? 0 : 1;
  exit_routine();
}

void Application::main_loop() {
  pc::Machine& pc = system_.pc;
  leave_after_program();
  while (!pc.terminated()) {
    bool busy = pass();
    if (busy && only_the_terminal_runs()) busy = terminal_passes();
    if (pc.terminated()) break;
    leave_after_program();
    if (leave_when_input_ends && !pc.terminated() && !system_.interpreter.running &&
        !system_.interpreter.chain_request && !system_.transfer.running() &&
        !system_.line_editor.sending() && pc.input_finished())
      exit_routine();
    if (pc.terminated()) break;
    if (!busy) pc.idle(idle_limit_us());
  }
}

int64_t Application::idle_limit_us() {
  constexpr int64_t kShortUs = 10000;
  const Interpreter& interpreter = system_.interpreter;
  if (system_.transfer.running()) return kShortUs;
  if (!interpreter.running) return -1;
  // A pause being timed, or a reply counted in hundredths, needs the clock's
  // small steps; the other waits count the DOS clock's seconds, and a byte
  // or a key wakes the loop by itself.
  for (const ReceiveWindow& w : system_.receive_windows)
    if (w.receiving) return kShortUs;
  if (interpreter.current_command == cmd::kSrbat || interpreter.current_command == cmd::kSrbatb)
    return kShortUs;
  return system_.pc.dos_clock.us_to_next_second();
}

bool Application::menu_lock_passes() {
  Services& services = system_.services;
  services.beep();
  std::array<uint8_t, 8> typed{};
  uint8_t last_second = system_.pc.dos_time().second;
  int changes = 0;
  for (size_t n = 0; n < system_.app.menu_lock_length;) {
    const uint8_t key = services.read_key();
    if (key != 0) {
      typed[n++] = key;
      changes = 0;  // every key restarts the count
      continue;
    }
    const uint8_t second = system_.pc.dos_time().second;
    if (second != last_second) {
      last_second = second;
      if (++changes == 2) break;
    }
    if (system_.pc.terminated()) return false;
    services.idle_turn();
  }
  if (std::equal(typed.begin(), typed.begin() + system_.app.menu_lock_length,
                 system_.app.menu_lock.begin()) &&
      changes < 2)
    return true;
  services.beep();
  return false;
}

void Application::menu_key() {
  const uint8_t code = system_.services.read_key();
  if (system_.app.menu_lock_length > 0 && !menu_lock_passes()) return;
  if (code != 0) {
    menu_dispatch(system_, code);
    return;
  }
  menu_from_screen(system_);
}

void Application::exit_routine() {
  system_.pc.keep_screen();
  Services& services = system_.services;
  Display& display = system_.display;
  for (int s : kExitSlots)
    if (services.slot_handle(s) != 0) services.file_close(s);
  display.clear_window();
  display.set_cursor(display.text_window.top, display.text_window.left);
  display.cursor_hide();
  display.set_colour(1, 62);
  display.print_string(kEndMessage);
  // A program's last SEND (say, a logout) reaches the peer.
  pc::Machine& pc = system_.pc;
  const int64_t deadline = pc.monotonic_us() + kExitDrainUs;
  auto pending = [this] {
    for (const PortDriver& port : system_.ports)
      if (port.transmit_count() > 0 && !port.dead()) return true;
    return false;
  };
  while (pending() && !pc.terminated() && pc.monotonic_us() < deadline) pc.wait_us(1000);
  for (PortDriver& port : system_.ports) port.port_restore();
  display.cursor_show();
  system_.pc.dos.terminate(exit_code_);
}

// Turns of the streaming loop that would each run a background step with
// nothing to do, find no key and read a byte that the settings reader
// passes over (none that starts a key line, ends a line or the file), while
// their service points (the keyboard's and the file's) only count: made as
// one. False when the next turn is not one of these.
bool Application::passed_over(TextLines& lines) {
  if (system_.transfer.running() || !nothing_to_restart_or_read()) return false;
  Services& services = system_.services;
  pc::Machine& pc = system_.pc;
  const size_t turns = pc.counting_service_points() / 2;
  const uint16_t file = services.slot_handle(slot::kProgram);
  const std::span<const uint8_t> ahead = pc.dos.read_ahead_run(file);
  const std::span<const uint8_t> run = ahead.first(std::min(ahead.size(), turns));
  size_t n = 0;
  while (n < run.size() && run[n] != '*' && run[n] != kLf && run[n] != kEof) ++n;
  if (n == 0) return false;
  lines.pass_over(run.first(n));
  pc.dos.skip_read_ahead(file, n);
  pc.count_service_points(static_cast<uint32_t>(2 * n));
  return true;
}

StreamResult Application::file_streaming_loop(StreamSource source) {
  Services& services = system_.services;
  pc::Machine& pc = system_.pc;
  SettingsFileReader settings(system_);
  EditorTextReader editor(system_);
  TextLines lines(services.unix_text());
  StreamResult result = StreamResult::kOk;
  bool ended = false;
  while (!pc.terminated() && !ended) {
    if (source == StreamSource::kSettings && settings.between_keys() && passed_over(lines))
      continue;
    services.background_step();
    const uint8_t key = services.read_key();
    if (key != 0) {
      services.beep();
      if (key == 'S' || key == 's') {
        if (wait_for_key() == key::kEsc) {
          result = StreamResult::kAborted;
          break;
        }
      } else if (key == key::kEsc) {
        result = StreamResult::kAborted;
        break;
      }
    }
    uint8_t byte = 0;
    uint16_t count = 0;
    if (services.file_read(slot::kProgram, std::span(&byte, 1), count) != 0) {
      result = StreamResult::kReadError;
      break;
    }
    if (count == 0 || byte == kEof) break;
    const std::span<const uint8_t> bytes = lines.take(byte);
    if (lines.take_hint()) services.report_unix_text(slot::kProgram);
    for (const uint8_t b : bytes) {
      if (source == StreamSource::kEditorText) {
        editor.feed(b);
        ended = editor.done();
      } else if (source == StreamSource::kSettings) {
        settings.feed(b);
      } else if (source == StreamSource::kTypeMode) {
        system_.display.put_char(b);
      } else {
        upload_byte(b);
      }
      if (ended) break;
    }
  }
  services.file_close(slot::kProgram);
  if (source == StreamSource::kUpload && result != StreamResult::kReadError)
    system_.menu_files.closing_exchange();
  return result;
}

// Lines go out ending in CR only. The echo of what the peer sends back is
// the pacing: a fixed wait and six looks in normal mode, two looks at high
// speed, on top of line_send's own.
void Application::upload_byte(uint8_t byte) {
  if (byte == kLf) return;
  MenuFiles& upload = system_.menu_files;
  system_.terminal.line_send_active(byte);
  if (!upload.high_speed) system_.pc.wait_loop_turns(kNormalUploadTurns);
  const int looks = upload.high_speed ? 2 : 6;
  for (int i = 0; i < looks; ++i) upload.echo_received();
}

// The pause of S: the next key, with the transfers going on meanwhile; ESC
// when no key can come any more.
uint8_t Application::wait_for_key() {
  Services& services = system_.services;
  pc::Machine& pc = system_.pc;
  for (;;) {
    services.background_step();
    const uint8_t key = services.read_key();
    if (key != 0) return key;
    if (pc.terminated() || pc.input_finished()) return key::kEsc;
    services.idle_turn();
  }
}

void Application::apply_line_settings_text(std::span<const uint8_t> text) {
  system_.line_settings.apply_settings_file(text);
}

}  // namespace kv
