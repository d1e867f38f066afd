// Entry point: options, wiring, nothing else.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/system.h"
#include "host/child_process.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/cp932.h"
#include "host/exit_report.h"
#include "host/filesystem.h"
#include "host/headless_console.h"
#include "host/backends/replay_line.h"
#include "host/cast_writer.h"
#include "host/backends/tap_line.h"
#include "host/key_script.h"
#include "host/line_file.h"
#include "host/line_backend.h"
#include "host/line_maps.h"
#include "host/options.h"
#include "host/recording.h"
#include "host/serial_devices.h"
#include "host/signals.h"
#include "host/terminal_console.h"
#include "host/text_file.h"
#include "host/virtual_clock.h"
#include "pc/machine.h"
#include "program/tracer.h"
#include "serial/line_options.h"
#include "tools/check_command.h"

namespace {

constexpr size_t kMaxKeyScriptBytes = 1 << 20;
constexpr int kUsageError = host::kUsageStatus;
constexpr int kReplayDiverged = 4;

int complain(std::string_view message) {
  std::fputs("korvetun: ", stderr);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputs("\n", stderr);
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  host::Options options;
  std::string error;
  if (!host::parse_options(args, options, error)) return complain(error);
  if (options.help || options.version) {
    const std::string text = options.help ? host::help_text() : host::version_text();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (!options.record_show_file.empty()) {
    std::vector<host::RecordedEvent> events;
    if (!host::read_recording(options.record_show_file, events, error)) return complain(error);
    const std::string listing = host::recording_listing(events);
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return 0;
  }
  if (options.check) {
    std::string out, errors;
    const int status = tools::check_programs(options.check_files, out, errors, options.unix_text);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(errors.data(), 1, errors.size(), stderr);
    return status;
  }

  if (options.list) {
    const char* root = std::getenv("KORVETUN_SYSROOT");
    const std::string text = host::list_serial_devices(root != nullptr ? root : "");
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }

  // The lines' settings, maps and character sets, each refused here with
  // its reason rather than once the terminal is taken.
  std::array<kv::LineRequest, 2> line_requests;
  std::array<host::LineMaps, 2> line_maps;
  for (size_t i = 0; i < 2; ++i) {
    const std::string n = std::to_string(i + 1);
    if (!options.line[i].empty() && !kv::read_line_option(options.line[i], line_requests[i], error))
      return complain("--line" + n + ": " + error);
    if (!options.imap[i].empty() && !host::parse_in_maps(options.imap[i], line_maps[i].in, error))
      return complain("--imap" + n + ": " + error);
    if (!options.omap[i].empty() && !host::parse_out_maps(options.omap[i], line_maps[i].out, error))
      return complain("--omap" + n + ": " + error);
    if (!options.charset[i].empty() && !host::parse_charset(options.charset[i], line_maps[i].utf8, error))
      return complain("--charset" + n + ": " + error);
  }

  host::Cp932 cp932;
  std::unique_ptr<host::KeyScript> script;
  if (!options.keys_file.empty()) {
    std::string source;
    if (!host::read_text_file(options.keys_file, source, kMaxKeyScriptBytes))
      return complain("cannot read the key script " + options.keys_file);
    std::vector<host::ScriptStep> steps;
    if (!host::parse_key_script(source, cp932, steps, error))
      return complain(options.keys_file + ": " + error);
    script = std::make_unique<host::KeyScript>(std::move(steps), cp932);
  }
  host::ExitReport report(options.headless);
  if (script) {
    script->set_events({
        [&report](const std::string& text, int64_t timeout_ms) {
          report.fail(host::kScriptTimeoutStatus,
                      "key script: {SCREEN " + text + "} did not stand on the screen within " +
                          std::to_string(timeout_ms) + " ms");
          host::signals::request_exit(0);
        },
        [&report](const std::string& file) {
          report.add("key script: cannot write the screen dump " + file);
        },
    });
  }
  for (const auto& [letter, directory] : options.drives)
    if (!host::is_directory(directory))
      return complain(std::string("drive ") + letter + ": " + directory + " is no directory");

  // Signals are caught before anything is announced: a peer that reacts to
  // the announcement (a pty's path) may already ask us to end.
  host::signals::install();

  std::unique_ptr<host::Clock> clock_owner;
  if (options.virtual_clock) clock_owner = std::make_unique<host::VirtualClock>();
  else clock_owner = std::make_unique<host::RealClock>();
  host::Clock& clock = *clock_owner;

  // A replay that the program leaves ends the run (status 4) with the byte
  // that differed; the machine it ends is made further down.
  pc::Machine* replayed_machine = nullptr;
  const auto on_divergence = [&replayed_machine](const std::string& message) {
    complain(message);
    if (replayed_machine == nullptr) std::exit(kReplayDiverged);
    replayed_machine->keep_screen();
    replayed_machine->terminate(kReplayDiverged);
  };
  host::LineFile record_file;
  std::unique_ptr<host::SessionRecorder> recorder;
  if (!options.record_file.empty() && record_file.open(options.record_file, "recording"))
    recorder = std::make_unique<host::SessionRecorder>(clock, record_file);
  host::LineFile trace_file;
  std::unique_ptr<host::TextTee> tee;
  if (options.tee) tee = std::make_unique<host::TextTee>(stdout);

  // Both lines open before the terminal is taken over, so a backend that
  // cannot be opened ends the program with a readable message.
  std::array<std::unique_ptr<host::LineBackend>, 2> lines;
  std::string announced;  // where a peer connects, for the status line too
  const std::array<std::string, 2> line_texts = {options.com1.empty() ? "demo" : options.com1,
                                                  options.com2.empty() ? "none" : options.com2};
  host::DeviceOptions device_options{!options.no_lock, !options.no_reconnect};
  // A child's standard error on the terminal would write over the full
  // screen: it waits with the report for the terminal to be back.
  if (!options.headless && ::isatty(STDERR_FILENO) == 1)
    device_options.child_stderr_fd = report.child_errors_fd();
  for (size_t i = 0; i < lines.size(); ++i) {
    const int port = static_cast<int>(i + 1);
    if (line_texts[i].starts_with("replay:")) {
      // A recording that is not whole is refused before anything runs. It
      // holds the bytes as the PC saw them: no maps go between.
      lines[i] = host::open_replay_line(line_texts[i].substr(7), port, on_divergence, error);
      if (!lines[i]) return complain(error);
    } else {
      lines[i] = host::open_line_backend(line_texts[i], error, device_options);
      if (!lines[i]) return complain("COM" + std::to_string(port) + ": " + error);
      const uint32_t host_baud = line_requests[i].host_baud;
      if (host_baud != 0 && !lines[i]->accepts_rate(host_baud, error))
        return complain("COM" + std::to_string(port) + ": " + error);
      lines[i] = host::map_line(std::move(lines[i]), line_maps[i]);
    }
    if (line_texts[i].starts_with("pty") || line_texts[i].starts_with("listen:")) {
      const std::string text = "COM" + std::to_string(port) + ": " + lines[i]->describe();
      std::fprintf(stderr, "%s\n", text.c_str());
      announced += (announced.empty() ? "" : "  ") + text;
    }
    host::TextTee* port_tee = i == 0 ? tee.get() : nullptr;
    if (recorder || port_tee != nullptr)
      lines[i] = std::make_unique<host::TapLine>(std::move(lines[i]), port, recorder.get(), port_tee);
  }
  host::PosixFileSystem fs;
  std::unique_ptr<host::Console> console;
  host::LineFile cast_file;
  std::unique_ptr<host::CastWriter> cast;
  if (!options.cast_file.empty() && cast_file.open(options.cast_file, "cast"))
    cast = std::make_unique<host::CastWriter>(clock, cast_file);
  if (options.headless) {
    auto headless = std::make_unique<host::HeadlessConsole>(script.get());
    if (cast) headless->set_cast(cast.get());
    console = std::move(headless);
  } else {
    auto terminal = std::make_unique<host::TerminalConsole>(STDIN_FILENO, STDOUT_FILENO, script.get());
    if (!terminal->start(error)) return complain(error);
    if (cast) terminal->set_cast(cast.get());
    console = std::move(terminal);
  }
  // The full screen hides standard error: the status line keeps it in view.
  if (!announced.empty()) console->status(announced);

  pc::Machine machine(clock, fs, *console);
  // A crash still writes what the files hold back, for as long as the machine lives.
  struct LastWrites {
    explicit LastWrites(pc::Dos& dos) {
      host::signals::set_last_writes([](void* d) { static_cast<pc::Dos*>(d)->write_out(); }, &dos);
    }
    ~LastWrites() { host::signals::set_last_writes(nullptr, nullptr); }
    LastWrites(const LastWrites&) = delete;
    LastWrites& operator=(const LastWrites&) = delete;
  } last_writes(machine.dos);
  host::PosixChildRunner child_runner(!options.headless);
  machine.set_child_runner(&child_runner);
  for (const auto& [letter, directory] : options.drives) machine.dos.map_drive(letter, directory);
  if (options.confine && !machine.dos.confine()) {
    console->shutdown();
    return complain("--confine: cannot confine the drives' directories");
  }
  machine.dos.set_command_tail(options.command_tail());
  machine.set_exit_request_flag(host::signals::exit_flag());
  for (size_t i = 0; i < lines.size(); ++i) {
    machine.uarts[i].attach(std::move(lines[i]));
    machine.uarts[i].set_rate_at_divisor_one(line_requests[i].host_baud);
  }
  machine.set_unpaced(options.unpaced);
  machine.set_unix_text(options.unix_text);
  machine.set_unix_text_handler([&](const std::string& path) {
    report.add(host::unix_text_hint(path));
    console->status(host::unix_text_status(path));
  });
  replayed_machine = &machine;
  machine.set_terminate_handler([&](uint8_t code) {
    if (recorder) recorder->flush();
    record_file.flush();
    trace_file.flush();
    if (tee) tee->flush();
    // A headless cast ends with the screen as the run left it.
    if (cast && options.headless) console->present(machine.screen_at_exit(), clock.monotonic_us(), true);
    bool dumped = true;
    if (!options.screen_dump.empty())
      dumped = host::write_text_file(options.screen_dump, host::screen_text(machine.screen_at_exit(), cp932));
    console->shutdown();
    cast_file.flush();
    // The PC left its last screen (the end message) standing; the user's
    // terminal shows it too once the program's own screen is gone.
    if (!options.headless) {
      std::string text = host::screen_text(machine.video, cp932);
      while (text.ends_with("\n\n")) text.pop_back();
      if (text == "\n") text.clear();
      std::fwrite(text.data(), 1, text.size(), stdout);
    }
    if (!dumped) report.add("cannot write the screen dump " + options.screen_dump);
    std::fflush(stdout);
    report.flush();
    host::signals::end_child_groups();
    // A host failure or an outside signal says more than the PC's code.
    int status = code;
    if (report.status() >= 0) status = report.status();
    else if (host::signals::exit_signal() != 0) status = host::kSignalStatusBase + host::signals::exit_signal();
    std::exit(status);
  });

  // A machine restart starts the whole program afresh, with the same
  // options; the files it had open close on the way (their descriptors do
  // not survive exec), with what was written kept.
  machine.set_reset_handler([&] {
    console->shutdown();
    std::fflush(stdout);
    host::signals::end_child_groups();
    ::execv("/proc/self/exe", argv);
    ::execvp(argv[0], argv);
    complain("cannot restart");
    std::exit(1);
  });

  kv::System system(machine);
  system.line_settings.command_line = line_requests;
  std::unique_ptr<kv::Tracer> tracer;
  if (!options.trace_file.empty() && trace_file.open(options.trace_file, "trace")) {
    tracer = std::make_unique<kv::Tracer>(&host::LineFile::sink, &trace_file, clock.monotonic_us());
    system.interpreter.tracer = tracer.get();
  }
  system.app.exit_after_program = options.exit_after_program;
  system.app.leave_when_input_ends = options.headless;
  machine.set_exit_hook([&] { system.app.exit_routine(); });
  system.app.start_up();
  system.app.main_loop();
  return machine.exit_code();
}
