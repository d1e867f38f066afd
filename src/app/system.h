// The system: one object per run that owns every subsystem. main() creates it
// over the virtual PC, and so does every test, so no state outlives a run.
// The lower layers (screen, serial, sys) get only the virtual PC and the few
// peers they use; the upper ones get the system and reach what they use
// through it, calling down the layers only.
#pragma once

#include <memory>

#include "app/application.h"
#include "app/menu_files.h"
#include "app/settings_files.h"
#include "commands/file_management.h"
#include "commands/reply_exchange.h"
#include "editors/line_editor.h"
#include "editors/send_editor.h"
#include "pc/machine.h"
#include "program/interpreter.h"
#include "program/loader.h"
#include "program/program_store.h"
#include "program/receive_window.h"
#include "program/variables.h"
#include "program/wait_state.h"
#include "serial/line_settings.h"
#include "serial/port_driver.h"
#include "sys/services.h"
#include "sys/shared_state.h"
#include "terminal/terminal.h"
#include "transfer/receive_engine.h"
#include "transfer/send_engine.h"
#include "transfer/transfer_state.h"

namespace kv {

class Display;
class FileSelect;
class InputField;
class Windows;
struct ScreenParts;

class System {
 public:
  explicit System(pc::Machine& machine);
  ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  pc::Machine& pc;
  SharedState shared;
  StartupSettings settings;  // what "HPRI" sets
  Services services;

 private:
  // The screen's parts live out of line, so that only the files that use
  // them see their headers.
  std::unique_ptr<ScreenParts> screen_parts_;

 public:
  Display& display;
  Windows& windows;
  InputField& input_field;
  FileSelect& file_select;
  LineSettings line_settings;
  std::array<PortDriver, 2> ports;  // COM1, COM2
  Terminal terminal;
  LineEditor line_editor;
  SendEditor send_editor;
  std::array<ReceiveWindow, 2> receive_windows;  // COM1, COM2
  WaitState wait_state;
  ProgramStore program_store;
  Variables variables;
  DirectorySearch directory_search;
  Loader loader;
  Interpreter interpreter;
  Application app;
  MenuFiles menu_files;
  TransferState transfer;
  ReceiveEngine receive_engine;
  SendEngine send_engine;
  ReplyExchange reply_exchange;  // SRBAT and SRBATB while they wait
};

}  // namespace kv
