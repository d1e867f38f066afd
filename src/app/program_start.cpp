// Menu commands C (start a command program by name) and D (stop the running
// program).
#include <algorithm>

#include "app/menu_commands.h"
#include "app/menu_files.h"
#include "app/menu_messages.h"
#include "app/system.h"
#include "screen/display.h"
#include "screen/windows.h"

namespace kv {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr Colour kNameTitleColour{1, 42};
constexpr Colour kEndTitleColour{1, 62};
constexpr std::string_view kExtension = ".PRG";
constexpr uint8_t kKeepOption = 'R';

}  // namespace

bool MenuFiles::program_file_name(bool& keep_variables) {
  FileNameBuffer& name = system_.shared.file_name;
  const auto begin = name.text.begin();
  const auto end = begin + name.length;
  const auto comma = std::find(begin, end, static_cast<uint8_t>(','));
  // ",E" and ",D" choose how RUN loads; from the menu every load is
  // interactive, so only ",R" matters here.
  keep_variables = std::find(comma, end, kKeepOption) != end;
  size_t length = static_cast<size_t>(comma - begin);
  // A name taken from the list already carries the extension it was listed by.
  if (!system_.file_select.chosen_from_list) {
    // A name that would not fit with its extension is not cut to fit: the
    // cut name would be another file.
    if (length + kExtension.size() > FileNameBuffer::kCapacity) return false;
    std::copy(kExtension.begin(), kExtension.end(), begin + static_cast<std::ptrdiff_t>(length));
    length += kExtension.size();
  }
  name.length = static_cast<uint8_t>(length);
  name.text[length] = 0;
  return true;
}

void MenuFiles::start_of_program() {
  Windows& windows = system_.windows;
  Services& services = system_.services;
  windows.prompt_box(menu_text::kProgramNameTitle, kNameTitleColour);
  const FileNameAnswer answer = system_.file_select.ask_file_name(FileContext::kProgramStart);
  if (answer.key == kEsc) {
    windows.restore_screen();
    return;
  }
  if (answer.length == 0) {
    show_and_wait(menu_text::kDiscontinued);
    windows.restore_screen();
    return;
  }
  bool keep_variables = false;
  if (!program_file_name(keep_variables) ||
      services.file_open(system_.shared.file_name.view(), 0, slot::kProgram) != 0) {
    show_and_wait(menu_text::kFileError);
    windows.restore_screen();
    return;
  }
  system_.interpreter.keep_variables = keep_variables;
  // The prompt box has saved the screen already: the load window goes over
  // it, and the picture from before the command comes back after the load.
  system_.loader.load(load_mode::kInteractive, false);
  windows.restore_screen();
}

void MenuFiles::end_of_program() {
  Windows& windows = system_.windows;
  Interpreter& interpreter = system_.interpreter;
  if (!interpreter.running) {
    windows.prompt_box(menu_text::kProgramEndTitle, kEndTitleColour);
    system_.display.cursor_hide();
    show_and_wait(menu_text::kNoProgram);
    windows.restore_screen();
    return;
  }
  const uint8_t answer =
      two_choice_prompt(system_, menu_text::kInterruptQuestion, ChoiceSet::kYesNo);
  windows.restore_screen();
  if (answer == '1') interpreter.stop_from_menu();
}

}  // namespace kv
