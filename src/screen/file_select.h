// The file-name prompt (ask_file_name), the file name check and the file
// selection list (select_file) of the matching directory entries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pc/dos.h"
#include "sys/text_field.h"

namespace pc {
class Machine;
}

namespace kv {

class Display;
class InputField;
class Services;
class Windows;
struct SharedState;

// The wildcard patterns the prompt starts from in its three list contexts;
// an accepted pattern replaces its context's.
struct FilePatterns {
  TextField<19> program_pattern{"*"};
  TextField<19> upload_pattern{"*.*"};
  TextField<19> binary_pattern{"*.*"};
};

// What the prompt is asked for: it chooses the starting text, whether
// wildcards list files, and the list's title.
enum class FileContext : uint8_t {
  kNone = 0,  // the log file, say: starts empty, no wildcards
  kProgramStart,
  kTextUpload,
  kBinaryUpload,
  kBinaryDownload,
};

struct FileNameCheck {
  bool bad = false;
  bool wildcard = false;
  bool has_extension = false;
  uint8_t prefix_length = 0;  // up to and including the last "\" or ":"
};

struct FileNameAnswer {
  uint8_t key = 0;     // ESC when cancelled, else the key that accepted the name
  uint8_t length = 0;  // of the name in the file name buffer
};

class FileSelect {
 public:
  static constexpr size_t kNames = 70;
  static constexpr size_t kNameStride = 14;  // a found name, at most 13 bytes and a zero
  static constexpr uint8_t kPageLength = 20;
  static constexpr uint8_t kEdgeUp = 0xAE, kEdgeDown = 0xAD;

  // What the prompt and the list use.
  struct Peers {
    pc::Machine& pc;
    Display& display;
    Windows& windows;
    Services& services;
    InputField& input_field;
    SharedState& shared;
    FilePatterns& patterns;
  };
  explicit FileSelect(const Peers& peers)
      : pc_(peers.pc),
        display_(peers.display),
        windows_(peers.windows),
        services_(peers.services),
        input_field_(peers.input_field),
        shared_(peers.shared),
        patterns_(peers.patterns) {}

  FileNameCheck check_file_name(std::span<const uint8_t> name) const;
  // The caller has drawn the prompt box with the cursor on its input row.
  // With `use_buffer_text` the binary contexts start from the name already
  // in the file name buffer instead of an empty or pattern text.
  FileNameAnswer ask_file_name(FileContext context, bool use_buffer_text = false);
  // Lists the names matching the file name buffer's text and puts the
  // chosen one after the directory prefix; returns the ending key.
  uint8_t select_file(FileContext context, uint8_t prefix_length);

  // The last name accepted in a context with a pattern.
  FileNameBuffer saved_name{};
  bool chosen_from_list = false;
  // Set by T in the text upload list: the next prompt shows the same list.
  bool keep_list = false;
  // Set by T in the text upload list: the upload shows the file instead of
  // sending it.
  bool upload_type_mode = false;

 private:
  enum class SearchState : uint8_t { kNoMatch, kMore, kAllRead };
  enum class Judgement : uint8_t { kAccept, kWrong, kList };

  uint8_t run_field(FileContext context, bool use_buffer_text);
  Judgement judge(FileContext context);
  bool prepare_pattern(FileContext context);
  uint8_t list_until_chosen(FileContext context);
  void wrong_name();

  bool search();
  void load_name(size_t index);
  bool slide();
  bool take_highlighted();
  uint8_t no_correspondence();

  pc::Machine& pc_;
  Display& display_;
  Windows& windows_;
  Services& services_;
  InputField& input_field_;
  SharedState& shared_;
  FilePatterns& patterns_;
  std::array<std::array<uint8_t, kNameStride>, kNames> names_{};
  std::array<uint8_t, pc::find_area::kSize> find_area_{};
  uint8_t loaded_ = 0;
  uint8_t page_offset_ = 0;
  uint8_t highlighted_ = 1;
  uint8_t prefix_length_ = 0;
  bool shifted_ = false;
  SearchState search_state_ = SearchState::kNoMatch;
};

}  // namespace kv
