// Reading a command program: lines into stored commands, the syntax errors,
// the end-of-text checks, the program image, and the chained load of RUN.
#include "program/loader.h"

#include <algorithm>

#include "app/system.h"
#include "program/keywords.h"
#include "program/messages.h"
#include "program/program_store.h"
#include "program/report.h"
#include "program/tracer.h"
#include "screen/display.h"
#include "screen/windows.h"
#include "sys/bytes.h"

namespace kv {

namespace {

constexpr uint8_t kCr = 0x0D, kLf = 0x0A, kTab = 0x09, kEof = 0x1A, kQuote = '"';
// The most declarations of each kind in one program. The counter is raised before it is stored, so
// the index bytes of MEM run from 1 to 192.
constexpr uint8_t kMemLimit = 192, kWmemLimit = 128, kTimemLimit = 32;
// Block counts of an image file. After the marker byte come 50 * 1024 = 51200 bytes of stored
// commands, then 11 * 1024 / 2 = 5632 line entries of two bytes, then the two-byte command count.
constexpr int kImageStoreBlocks = 50, kImageLineBlocks = 11;
constexpr uint32_t kPauseTicks = 20;
constexpr Colour kLoadTitleColour{1, 52};

}  // namespace

// Mode 0 is both kInteractive and the idle value, so the answer only means something while a load
// is in progress.
bool Loader::in_window() const {
  return mode_ == load_mode::kInteractive || mode_ == load_mode::kStartup;
}

// load() resets the reading state itself but not these fields; it counts on the stop routine for
// them. write_position_ has to be 0 before the first line is stored.
void Loader::clear_load_flags() {
  end_seen_ = false;
  command_seen_ = false;
  in_quotes_ = false;
  mem_count_ = wmem_count_ = timem_count_ = 0;
  write_position_ = 0;
}

// Resets the state, picks the reader by the first byte of the file and leaves the verdict to
// end_of_text(), which starts the program. Failures of every kind come back here as 1, so closing
// the file, emptying the program and restoring the screen are done in one place.
int Loader::load(uint8_t mode, bool screen_save) {
  System& system = system_;
  Interpreter& in = system.interpreter;
  mode_ = mode;
  screen_save_ = screen_save;
  loading_ = true;
  if (in_window()) {
    if (screen_save_) system.windows.save_screen();
    system.windows.load_window(message::kLoadTitle, kLoadTitleColour);
    report::load_message(system, message::kProgramIsRead);
  }
  in.error_flag = 0;
  system.receive_windows[0].clear();
  system.receive_windows[1].clear();
  in.stop_routine();
  system.program_store.command_count = 0;
  read_fill_ = read_position_ = 0;
  line_fill_ = 0;
  keyword_length_ = 0;
  keyword_[0] = 0;
  line_number_ = 1;
  skipping_line_ = false;
  in.reset_flow_state();

  int result = 1;
  uint8_t first = 0;
  uint16_t count = 0;
  uint32_t position = 0;
  // One byte is read to tell an image from text. An image is then read on from behind its marker,
  // while text needs the seek back because that byte belongs to its first line.
  if (system.services.file_read(slot::kProgram, std::span<uint8_t>(&first, 1), count) != 0) {
    result = file_error();
  } else if (count == 0) {
    // An empty file goes the same way as a text without commands, and so ends in the message for
    // that.
    result = end_of_text(true);
  } else if (first == kImageMarker) {
    result = read_image();
  } else if (system.services.file_seek(slot::kProgram, 0, 0, position) != 0) {
    result = file_error();
  } else {
    result = read_text();
  }

  // end_of_text() has already closed the slot on success; the test covers the paths that returned
  // earlier.
  if (system.services.slot_handle(slot::kProgram) != 0) system.services.file_close(slot::kProgram);
  if (result != 0) {
    // Nothing of a failed load may run.
    in.running = false;
    system.program_store.command_count = 0;
    in.last_end = ProgramEnd::kLoadFailed;
  }
  // Must come before mode_ is cleared: with mode 0, in_window() would be true after a fast or
  // quiet load as well, and a screen that was never saved would be restored.
  if (in_window() && screen_save_) system.windows.restore_screen();
  mode_ = 0;
  screen_save_ = false;
  loading_ = false;
  // The keep option was for this load only; a later program that ends by
  // an error must not leave its files open through it.
  in.keep_variables = false;
  return result;
}

int Loader::chain_load() {
  System& system = system_;
  Interpreter& in = system.interpreter;
  in.chain_request = false;
  // Copied before load() runs, because a successful load sets next_load_mode back to 0.
  const uint8_t mode = in.next_load_mode;
  const FileNameBuffer& name = system.shared.file_name;
  std::string_view failure;
  if (name.length == 0) {
    failure = message::kDiscontinued;
  } else if (system.services.file_open(name.view(), 0, slot::kProgram) != 0) {
    failure = message::kFileError;
  }
  // load() is not entered on this path, so the keep option and the end reason it would have set
  // are set here.
  if (!failure.empty()) {
    report::message(system, failure);
    system.services.delay_ticks(kPauseTicks);
    report::message(system, message::kChainEnd);
    in.keep_variables = false;
    in.last_end = ProgramEnd::kLoadFailed;
    return 1;
  }
  return load(mode, true);
}

// Collects bytes in line_ until a CR and hands each full line to analyse_line(). LF does not end a
// line: the LF of a CR LF becomes the first byte of the next line, where the analysis skips it.
// Text still pending when the file or a 0x1A byte ends the program is not analysed.
int Loader::read_text() {
  Services& services = system_.services;
  for (;;) {
    if (read_position_ >= read_fill_) {
      uint16_t count = 0;
      if (services.file_read(slot::kProgram, read_buffer_, count) != 0) return file_error();
      if (count == 0) return end_of_text(true);
      read_fill_ = count;
      read_position_ = 0;
    }
    const uint8_t byte = read_buffer_[read_position_++];
    // Reached only in a lint, since a long line otherwise ends the load. The rest of the line is
    // dropped up to its CR, which is where the line gets counted.
    if (skipping_line_) {
      if (byte == kEof) return end_of_text(true);
      if (byte == kCr) {
        skipping_line_ = false;
        ++line_number_;
      }
      continue;
    }
    line_[line_fill_++] = byte;
    // Tested before the length, so a CR may take the last of the 256 places. With the leading LF
    // and the CR, 254 bytes of text still fit on a line after the first.
    if (byte == kCr) {
      if (analyse_line() != 0) return 1;
      line_fill_ = 0;
      ++line_number_;
    } else if (byte == kEof) {
      return end_of_text(true);
    } else if (line_fill_ == line_.size()) {
      if (syntax_error(SyntaxError::kLongLine) != 0) return 1;
      line_fill_ = 0;
      // analyse_line() normally clears this flag but does not run for a long line; left set, it
      // would make the next good line be rolled back.
      lint_failed_line_ = false;
      skipping_line_ = true;
    }
  }
}

// Fills the store and the line table straight from the file, with no syntax analysis.
int Loader::read_image() {
  Services& services = system_.services;
  ProgramStore& store = system_.program_store;
  uint16_t count = 0;
  auto& bytes = store.store_bytes();
  for (int block = 0; block < kImageStoreBlocks; ++block) {
    std::span<uint8_t> area(bytes.data() + block * kBlockSize, kBlockSize);
    // A short read is accepted and only an empty one is an error, so the block is cleared first to
    // leave zeros rather than old program bytes behind a short end.
    std::fill(area.begin(), area.end(), 0);
    if (services.file_read(slot::kProgram, area, count) != 0 || count == 0) return file_error();
  }
  for (int block = 0; block < kImageLineBlocks; ++block) {
    read_buffer_.fill(0);
    if (services.file_read(slot::kProgram, read_buffer_, count) != 0 || count == 0) {
      return file_error();
    }
    // Each entry is low byte first: 0x34 0x12 gives 0x1234. Every block holds 512 entries, so k =
    // 3 in block 2 is entry 1027.
    for (size_t k = 0; k < kBlockSize / 2; ++k) {
      store.set_line(static_cast<uint32_t>(block * kBlockSize / 2 + k),
                     static_cast<uint16_t>(read_buffer_[2 * k] | (read_buffer_[2 * k + 1] << 8)));
    }
  }
  std::array<uint8_t, 2> commands{};
  if (services.file_read(slot::kProgram, commands, count) != 0 || count == 0) return file_error();
  // The image is taken as it stands, but the count can only name entries
  // the line table has.
  store.clear_source_lines();
  store.command_count = std::min<uint16_t>(static_cast<uint16_t>(commands[0] | (commands[1] << 8)),
                                           ProgramStore::kLineTableSize);
  // No line was analysed, so both flags are set by hand; end_of_text() would otherwise reject the
  // image.
  command_seen_ = true;
  end_seen_ = true;
  return end_of_text(false);
}

int Loader::analyse_line() {
  // A lint goes on after a bad line as if it had not been there.
  const Rollback rollback{system_.program_store.command_count, write_position_, command_seen_,
                          end_seen_, mem_count_, wmem_count_, timem_count_};
  const int result = analyse_line_text();
  // Bytes the bad line already put into the store stay there until the next line overwrites them
  // from the restored position. A result of 1 means the load is ending, so nothing is rolled back
  // then.
  if (result == 0 && lint_ != nullptr && lint_failed_line_) {
    system_.program_store.command_count = rollback.command_count;
    write_position_ = rollback.write_position;
    command_seen_ = rollback.command_seen;
    end_seen_ = rollback.end_seen;
    mem_count_ = rollback.mem_count;
    wmem_count_ = rollback.wmem_count;
    timem_count_ = rollback.timem_count;
    in_quotes_ = false;
  }
  lint_failed_line_ = false;
  return result;
}

// Turns one line into its stored form: the command number, an index byte for declarations, then
// the operand and a 0. MEM "A" as the first declaration becomes 9, 1, 65, 0, while CLS is the
// single byte 55.
int Loader::analyse_line_text() {
  // Reading past the end yields a CR, so the scans below stop there without a bounds test of their
  // own.
  const auto at = [this](size_t i) { return i < line_fill_ ? line_[i] : kCr; };
  size_t i = 0;
  // Digits are skipped so that a line may carry a number: 120 GOTO "A" starts at the G.
  for (uint8_t b = at(i); b == ' ' || b == kTab || b == kLf || is_digit(b); b = at(++i)) {
  }
  uint8_t byte = at(i);
  if (byte == ';' || byte == '\'' || byte == kCr) return 0;
  keyword_length_ = 0;
  keyword_[0] = 0;
  // This range also lets through the six characters between Z and a. They are folded below and end
  // as an unknown keyword instead of a bad byte.
  if (byte < 'A' || byte > 'z') return syntax_error(SyntaxError::kBadByte);
  for (;; ++i) {
    byte = at(i);
    if (byte == ' ' || byte == kTab || byte == kQuote || byte == kCr) break;
    if (byte >= 'a' && byte <= 'z') {
      byte = static_cast<uint8_t>(byte - 0x20);
    } else if (byte >= 0x5B && byte <= 0x60) {
      // Folded like a letter, so the keyword matches nothing.
      byte = static_cast<uint8_t>(byte - 0x20);
    } else if (byte < 'A' || byte > 'z') {
      // What was gathered so far is kept for the report: GO1 is reported with the text GO.
      keyword_[keyword_length_] = 0;
      return syntax_error(SyntaxError::kBadByte);
    }
    keyword_[keyword_length_++] = byte;
  }
  keyword_[keyword_length_] = 0;
  const uint8_t command = find_keyword(
      std::string_view(reinterpret_cast<const char*>(keyword_.data()), keyword_length_));
  if (command == 0) return syntax_error(SyntaxError::kUnknownKeyword);

  // END does not count as an effective command, so a program of nothing but END is refused.
  if (command == cmd::kEnd) {
    end_seen_ = true;
  } else {
    command_seen_ = true;
  }
  // The line entry records write_position_, so it has to be made before the command byte moves
  // that position on.
  if (add_line_entry() != 0) return 1;
  if (store_byte(command) != 0) return syntax_error(SyntaxError::kCapacity);
  if (has_no_operand(command)) return 0;
  if (has_declaration_index(command)) {
    uint8_t& counter = command == cmd::kMem    ? mem_count_
                       : command == cmd::kWmem ? wmem_count_
                                               : timem_count_;
    const uint8_t limit = command == cmd::kMem    ? kMemLimit
                          : command == cmd::kWmem ? kWmemLimit
                                                  : kTimemLimit;
    if (counter >= limit) return syntax_error(SyntaxError::kCapacity);
    ++counter;
    if (store_byte(counter) != 0) return syntax_error(SyntaxError::kCapacity);
  }
  return copy_operand();
}

int Loader::add_line_entry() {
  ProgramStore& store = system_.program_store;
  store.set_line(store.command_count, static_cast<uint16_t>(write_position_));
  store.set_source_line(store.command_count, line_number_);
  // The last table entry is never counted as a command: a table of N entries takes N - 1 commands.
  if (store.command_count + 1 >= ProgramStore::kLineTableSize) {
    return syntax_error(SyntaxError::kCapacity);
  }
  ++store.command_count;
  return 0;
}

// Reports nothing itself, so that the caller can name the error: capacity for a command or index
// byte, operand for operand text.
int Loader::store_byte(uint8_t byte) {
  if (write_position_ >= ProgramStore::kStoreSize) return 1;
  system_.program_store.put(write_position_++, byte);
  return 0;
}

// Looks for the first quote from the start of the line; the keyword cannot contain one. Whatever
// stands between keyword and quote, or after the closing quote, is ignored, and "" stores just the
// final 0.
int Loader::copy_operand() {
  const auto at = [this](size_t i) { return i < line_fill_ ? line_[i] : kCr; };
  size_t i = 0;
  while (at(i) != kQuote) {
    if (at(i) == kCr) return syntax_error(SyntaxError::kOperand);
    ++i;
  }
  in_quotes_ = true;
  for (++i; at(i) != kQuote; ++i) {
    if (at(i) == kCr || store_byte(at(i)) != 0) return syntax_error(SyntaxError::kOperand);
  }
  in_quotes_ = false;
  if (store_byte(0) != 0) return syntax_error(SyntaxError::kOperand);
  return 0;
}

// The missing-command test precedes the missing-END test, so an empty text gets the first message
// only. A program that passes is checked unless the mode is kFast, and is then marked running.
int Loader::end_of_text(bool text_load) {
  System& system = system_;
  Interpreter& in = system.interpreter;
  ProgramStore& store = system.program_store;
  if (!command_seen_) {
    // After a bad line a lint blames that line, not its absence.
    if (lint_ != nullptr && lint_->errors == 0) lint_->add(Problem::kNoCommand, last_line(), 0);
    report::load_message(system, message::kNoEffectiveCommand);
    return end_failure();
  }
  if (!end_seen_) {
    if (lint_ != nullptr) lint_->add(Problem::kNoEnd, last_line(), 0);
    report::load_message(system, message::kNoEnd);
    return end_failure();
  }
  // The check pass would only trip over what the bad lines left out.
  if (lint_ != nullptr && lint_->errors > 0) return 1;
  if (in.tracer != nullptr) in.tracer->program_loaded(system);
  // An image skips the check pass in every mode; kFast skips it for text as well.
  if (mode_ != load_mode::kFast) {
    if (text_load) in.check_pass();
    if (in_window()) report::load_message(system, message::kReadingCompletion);
    if (in.error_flag != 0) {
      report::load_message(system, message::kErrorExists);
      return end_failure();
    }
  }
  // Taken before stop_routine(), which is expected to clear write_position_.
  store.size = text_load ? static_cast<uint16_t>(write_position_) : 0;
  in.next_load_mode = 0;
  if (text_load && in_window()) {
    report::number_line(system, store.size);
    report::number_line(system, store.command_count);
  }
  in.stop_routine();
  in.running = true;
  system.services.file_close(slot::kProgram);
  if (mode_ == load_mode::kInteractive) system.services.delay_ticks(kPauseTicks);
  return 0;
}

// For CLS CR LF and then the end, line_number_ is already 2 and line_ holds just the LF, so the
// answer is 1. With LF E N pending it is 2.
uint32_t Loader::last_line() const {
  // The line being read when the text ended, unless nothing of it was read
  // but the LF of the last CR LF.
  const bool tail = line_fill_ > 1 || (line_fill_ == 1 && line_[0] != kLf);
  return tail || line_number_ == 1 ? line_number_ : line_number_ - 1;
}

Problem Loader::lint_syntax_error(SyntaxError error) {
  // Indexed by SyntaxError, so the order must match that enum.
  static constexpr std::array<Problem, 5> kProblems = {
      Problem::kBadByte, Problem::kUnknownKeyword, Problem::kOperand, Problem::kStoreFull,
      Problem::kLongLine};
  Problem problem = kProblems[static_cast<size_t>(error)];
  const std::string_view keyword(reinterpret_cast<const char*>(keyword_.data()), keyword_length_);
  // A bad byte can leave a prefix that is itself a keyword: END1 stops with END gathered, which
  // would wrongly name command 10.
  const uint8_t command =
      error == SyntaxError::kLongLine || error == SyntaxError::kBadByte ? 0 : find_keyword(keyword);
  // kCapacity covers three limits. If the store and the line table both still have room, it was
  // the declaration counter that refused, and the lint can go on.
  if (problem == Problem::kStoreFull && has_declaration_index(command) &&
      system_.program_store.command_count + 1 < ProgramStore::kLineTableSize &&
      write_position_ < ProgramStore::kStoreSize)
    problem = Problem::kTooManyDeclarations;
  std::span<const uint8_t> text;
  // A long line is never analysed, so keyword_ still belongs to an earlier line.
  if (error != SyntaxError::kLongLine) text = std::span<const uint8_t>(keyword_.data(), keyword_length_);
  lint_->add(problem, line_number_, command, text);
  return problem;
}

// Callers return this result directly. In a lint 0 means only that reading goes on;
// lint_failed_line_ is what tells analyse_line() that the line was bad.
int Loader::syntax_error(SyntaxError error) {
  System& system = system_;
  if (lint_ != nullptr) {
    // A full store or table ends the text; any other bad line is passed over.
    if (lint_syntax_error(error) == Problem::kStoreFull) return 1;
    lint_failed_line_ = true;
    return 0;
  }
  if (error == SyntaxError::kUnknownKeyword) {
    report::offending_text(system, std::span<const uint8_t>(keyword_.data(), keyword_length_));
  } else if (error == SyntaxError::kOperand) {
    report::offending_text(system, std::span<const uint8_t>(line_.data(), line_fill_));
  }
  report::load_message(system, message::kErrorExists);
  std::array<char, 1 + 256> tail{};
  tail[0] = ' ';
  for (uint16_t i = 0; i < keyword_length_; ++i) tail[i + 1] = static_cast<char>(keyword_[i]);
  // The count includes the bad command once its line entry is made: a missing operand on the third
  // command shows 3, an unknown keyword in its place shows 2.
  report::number_line(system, system.program_store.command_count,
                      std::string_view(tail.data(), 1u + keyword_length_));
  if (error == SyntaxError::kLongLine) report::load_message(system, message::kLongLine);
  return end_failure();
}

// Waits only when a window is shown, because load() may restore the old screen straight afterwards
// and the message would vanish.
int Loader::end_failure() {
  if (in_window()) wait_for_key();
  return 1;
}

int Loader::file_error() {
  if (lint_ != nullptr) lint_->add(Problem::kFileError, line_number_, 0);
  report::message(system_, message::kFileError);
  system_.services.beep();
  return 1;
}

void Loader::wait_for_key() {
  uint8_t row = 0, column = 0;
  system_.display.get_cursor(row, column);
  system_.display.set_cursor(row, static_cast<uint8_t>(column + 5));
  system_.display.print_string(message::kPushKey);
  // An extended key comes as 0 and its scan code: both belong to this key.
  if (system_.pc.dos.read_key_no_echo() == 0) system_.pc.dos.read_key_no_echo();
}

}  // namespace kv
