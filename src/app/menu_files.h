// The main menu's file commands: the menu log file (B), the text upload and
// its type mode (A), and the start (C) and stop (D) of a command program.
#pragma once

#include <cstdint>

#include "app/application.h"
#include "sys/text_field.h"

namespace kv {

class System;

class MenuFiles {
 public:
  explicit MenuFiles(System& system) : system_(system) {}
  MenuFiles(const MenuFiles&) = delete;
  MenuFiles& operator=(const MenuFiles&) = delete;

  // B: asks for a name; an empty one closes the log, another opens it for
  // appending (a final 1Ah is overwritten) on file slot 1.
  void log_file_making();
  // A: asks for the pacing and a file, then sends it, or shows it when it was
  // chosen with T in the file list.
  void text_uploading();
  // C: asks for a program name (",R" keeps the variables) and loads it.
  void start_of_program();
  // D: stops the running program after confirmation.
  void end_of_program();

  // The text upload of the file open on file slot 0, into the window the
  // caller has opened (menu command A and the UPLD command): sent with the
  // line ends cut to CR, or shown in type mode. The file is closed after.
  StreamResult text_upload(bool high_speed, bool type_mode);
  // UPLD: the file open on file slot 0 sent under the upload screen, which
  // is removed after; the closing message follows unless a read error ended it.
  StreamResult program_upload(bool high_speed);
  // Every byte waiting on the active port to the screen, ESC shown as "^",
  // past terminal mode: not logged, not given to the program. The count.
  int echo_received();
  // After an upload: a beep, the echo until the line has been quiet for six
  // changes of the clock's seconds or a key is pressed, and a beep.
  void closing_exchange();

  bool log_on() const;
  // The log file's name as it was given, for the prompt of the next B.
  TextField<FileNameBuffer::kCapacity> log_file_name{};
  // The pacing of the upload in progress: only line_send's, or also a fixed
  // wait after each byte.
  bool high_speed = false;

 private:
  // Opens the log file for appending, creating it when it does not exist;
  // 0 when the log is on.
  int open_log(std::string_view name);
  // The name prompt and its answer for A; false when the command ends.
  bool ask_upload_file();
  void upload_file(bool type_mode);
  void wait_after_type();
  void show_and_wait(std::string_view text);
  void transmitted_message();
  // C: the options after the first comma come off the name, and ".PRG" goes
  // on unless the name was chosen from the list; false when it cannot.
  bool program_file_name(bool& keep_variables);

  System& system_;
};

}  // namespace kv
