// The DOS services of the virtual PC (interrupt 21h): files by handle, DOS
// names mapped onto host paths, directory search into a find area, free
// space, file dates, date and time, the command tail, "$" output, keys
// without echo, the double-byte lead-byte table and termination.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/filesystem.h"
#include "pc/dos_clock.h"

namespace pc {

class Machine;

// DOS error codes as the services report them in AX with carry set.
namespace dos_error {
inline constexpr uint16_t kInvalidFunction = 1, kFileNotFound = 2, kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpen = 4, kAccessDenied = 5, kInvalidHandle = 6;
inline constexpr uint16_t kNotEnoughMemory = 8, kBadFormat = 11;
inline constexpr uint16_t kInvalidAccess = 12, kInvalidDrive = 15, kNoMoreFiles = 18;
inline constexpr uint16_t kWriteFault = 29, kReadFault = 30, kFileExists = 80;
}  // namespace dos_error

// File attributes of the directory search and of create.
namespace dos_attr {
inline constexpr uint8_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kVolume = 0x08;
inline constexpr uint8_t kDirectory = 0x10, kArchive = 0x20;
}  // namespace dos_attr

// Offsets in the 43-byte find area.
namespace find_area {
inline constexpr size_t kSize = 43, kAttribute = 0x15, kTime = 0x16, kDate = 0x18;
inline constexpr size_t kFileSize = 0x1A, kName = 0x1E, kNameSize = 13;
}  // namespace find_area

struct FreeSpace {
  uint16_t sectors_per_cluster = 0;
  uint16_t available_clusters = 0;
  uint16_t bytes_per_sector = 0;
  uint16_t total_clusters = 0;
};

class Dos {
 public:
  static constexpr int kMaxHandles = 40;  // handles 0-4 are the standard devices

  Dos(Machine& machine, host::FileSystem& fs);

  // Drives: a letter maps to a host directory. C: is the start directory
  // unless set otherwise; the current drive is C:.
  bool map_drive(char letter, std::string_view host_directory);
  // For programs one does not trust: files only beneath the drives'
  // directories (no symlink leads out), and no program execution (access
  // denied). False when the file system cannot promise it.
  bool confine();
  bool confined() const { return confined_; }
  void set_current_drive(char letter);
  char current_drive() const { return current_drive_; }
  // The host path a DOS name stands for: "\" separates, a drive letter picks
  // the mapped directory, existing components are found case-insensitively,
  // new ones keep the name as given. Empty on a bad drive or name.
  std::string host_path(std::string_view dos_name);

  // Every call is a service point of the machine. On failure the result is
  // false and last_error() tells why.
  bool create(std::string_view name, uint8_t attributes, uint16_t& handle);  // 3Ch
  bool open(std::string_view name, uint8_t access, uint16_t& handle);       // 3Dh
  bool close(uint16_t handle);                                              // 3Eh
  // The host path of an open handle, empty for none.
  std::string handle_path(uint16_t handle);
  bool read(uint16_t handle, std::span<uint8_t> buffer, uint16_t& count);   // 3Fh
  // read() of one byte for a caller that has passed the call's service point
  // itself: the next byte read ahead, if there is one and no write waits;
  // false leaves the read to read_after_service().
  bool take_read_ahead(uint16_t handle, uint8_t& byte) {
    if (writes_pending_ || handle >= kMaxHandles || !handles_[handle].used) return false;
    ReadAhead& a = ahead_[handle];
    if (a.pos == a.len) return false;
    byte = ahead_bytes_[handle][a.pos++];
    return true;
  }
  // The bytes take_read_ahead would give one after another now; and taking
  // n of them as one.
  std::span<const uint8_t> read_ahead_run(uint16_t handle) const {
    if (writes_pending_ || handle >= kMaxHandles || !handles_[handle].used) return {};
    const ReadAhead& a = ahead_[handle];
    return std::span<const uint8_t>(ahead_bytes_[handle]).subspan(a.pos, a.len - a.pos);
  }
  void skip_read_ahead(uint16_t handle, size_t n) { ahead_[handle].pos += n; }
  bool read_after_service(uint16_t handle, std::span<uint8_t> buffer, uint16_t& count);
  // 40h: a short count without an error is a full disk.
  // behind: the bytes may wait in the handle's write-behind block (a log,
  // whose writer only needs to learn of a full disk at some later write);
  // otherwise they reach the file now and the count is what it took.
  bool write(uint16_t handle, std::span<const uint8_t> data, uint16_t& count,
             bool behind = false);
  bool write_after_service(uint16_t handle, std::span<const uint8_t> data, uint16_t& count,
                           bool behind);
  // write() behind of one byte for a caller that has passed the call's
  // service point itself: the byte joins the handle's block if nothing else
  // is buffered, nothing was read ahead and the block has room; false
  // leaves it to write_after_service().
  bool append_behind(uint16_t handle, uint8_t byte) {
    if (handle >= kMaxHandles || !handles_[handle].used || ahead_[handle].len != 0 ||
        (buffered_ & ~(uint64_t{1} << handle)) != 0)
      return false;
    WriteBehind& w = behind_[handle];
    if (w.error != 0 || w.full || w.len >= kBlock) return false;
    behind_bytes_[handle][w.len++] = byte;
    buffered_ |= uint64_t{1} << handle;
    writes_pending_ = true;
    return true;
  }
  // How many bytes append_behind would take one after another now; and
  // taking as many as that (or fewer) as one.
  size_t behind_room(uint16_t handle) const {
    if (handle >= kMaxHandles || !handles_[handle].used || ahead_[handle].len != 0 ||
        (buffered_ & ~(uint64_t{1} << handle)) != 0)
      return 0;
    const WriteBehind& w = behind_[handle];
    return w.error != 0 || w.full || w.len >= kBlock ? 0 : kBlock - w.len;
  }
  void append_behind_run(uint16_t handle, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    WriteBehind& w = behind_[handle];
    std::copy_n(bytes.data(), bytes.size(), behind_bytes_[handle].data() + w.len);
    w.len += bytes.size();
    buffered_ |= uint64_t{1} << handle;
    writes_pending_ = true;
  }
  bool remove(std::string_view name);                                        // 41h
  bool seek(uint16_t handle, uint8_t method, int32_t offset, uint32_t& position);  // 42h
  bool rename(std::string_view from, std::string_view to);                   // 56h
  bool make_directory(std::string_view name);                                // 39h
  bool remove_directory(std::string_view name);                              // 3Ah
  bool free_space(uint8_t drive, FreeSpace& space);  // 36h, drive 0 = current, 1 = A:
  bool get_file_time(uint16_t handle, uint16_t& time, uint16_t& date);       // 5700h
  // The host's UTC offset in seconds (daylight saving included) at a moment
  // given in UTC, or in local time.
  int64_t utc_offset_at_utc_s(int64_t utc_s);
  int64_t utc_offset_at_local_s(int64_t local_s);
  bool set_file_time(uint16_t handle, uint16_t time, uint16_t date);         // 5701h
  void set_transfer_area(std::span<uint8_t> area) { dta_ = area; }           // 1Ah
  bool find_first(std::string_view pattern, uint8_t attributes);             // 4Eh
  bool find_next();                                                          // 4Fh
  DosDate get_date();                                                        // 2Ah
  bool set_date(uint16_t year, uint8_t month, uint8_t day);                  // 2Bh
  DosTime get_time();                                                        // 2Ch
  bool set_time(uint8_t hour, uint8_t minute, uint8_t second, uint8_t hundredths);  // 2Dh
  // 62h: the command tail of the program segment prefix (offset 80h): a
  // count byte, the text and a CR.
  std::span<const uint8_t> command_tail() const { return tail_; }
  void set_command_tail(std::string_view text);
  // 4Ah on the system's own block (from its program segment prefix): a size
  // beyond conventional memory is refused.
  bool resize_memory(uint16_t paragraphs);
  uint16_t memory_paragraphs() const { return block_paragraphs_; }
  // 4B00h: loads and runs a program with a command tail (count, text, CR)
  // and waits for it. The command interpreter (a name ending in
  // COMMAND.COM) is the user's shell; a name starting with "/" is a host
  // path; any other goes through the drive mapping. A tail "/C text" asks
  // the interpreter to run the text (the shell's "-c"); other tails are
  // split at blanks into the program's arguments.
  bool execute(std::string_view program, std::span<const uint8_t> tail);
  // 4Dh: the return code of the last child (AL; AH 0, a normal end), given
  // once.
  uint16_t return_code();
  void print_string(std::span<const uint8_t> text);  // 09h, up to "$"
  uint8_t read_key_no_echo();                        // 08h, waits for a key
  void terminate(uint8_t code);                      // 4Ch
  // 6300h: pairs of first and last lead byte, ended by two zero bytes.
  std::span<const uint8_t> lead_byte_table() const { return kLeadBytes; }
  bool is_lead_byte(uint8_t byte) const;

  uint16_t last_error() const { return error_; }

  // DOS packed date and time from a local epoch second and back.
  static void pack_time(int64_t local_s, uint16_t& time, uint16_t& date);
  static int64_t unpack_time(uint16_t time, uint16_t date);
  // Writes out what every handle gathered (before another DOS call, at a
  // reading of the machine's clock some milliseconds later, when it sleeps
  // or ends).
  void write_out() {
    if (writes_pending_) write_out_all();
  }
  bool writes_pending() const { return writes_pending_; }
  // True when `name` (an 8.3 name) matches `pattern` under DOS wildcard rules.
  static bool wildcard_match(std::string_view pattern, std::string_view name);

 private:
  struct Handle {
    bool used = false;
    int fd = -1;
    std::string path;
  };
  struct Match {
    std::string name;  // as shown in the find area (upper case)
    uint8_t attributes = 0;
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
  };
  static constexpr std::array<uint8_t, 6> kLeadBytes = {0x81, 0x9F, 0xE0, 0xFC, 0x00, 0x00};

  // Small reads are served from a block read ahead from the host file, so
  // that a byte-at-a-time reader costs a system call per block, not per
  // byte. The host position runs ahead of the handle's by what is unread.
  // Small writes gather in a block of their own (write-behind), written out
  // when it is full, before any other DOS call, when the machine reads the
  // clock some milliseconds after the first byte waited, when it sleeps, and
  // at the end.
  static constexpr size_t kBlock = 4096;
  // The blocks themselves are left uninitialised and kept apart from their
  // counts: only what a read or write put there is used, and the pages of
  // handles never used cost no memory.
  using Block = std::array<uint8_t, kBlock>;
  struct ReadAhead {
    size_t pos = 0, len = 0;
    size_t unread() const { return len - pos; }
  };
  struct WriteBehind {
    size_t len = 0;
    uint16_t error = 0;  // a write-out that failed: the next write says so
    bool full = false;   // a write-out that did not fit: the next write takes nothing
  };

  bool fail(uint16_t code);
  Handle* handle_of(uint16_t handle);
  // Gives the unread part back to the host file (its position steps back).
  void give_back(uint16_t handle);
  void write_out(uint16_t handle);
  void write_out_all();
  bool split_drive(std::string_view& name, std::string& root);
  bool fill_area(const Match& match);

  Machine& machine_;
  host::FileSystem& fs_;
  std::array<std::string, 26> drives_{};
  char current_drive_ = 'C';
  bool confined_ = false;
  std::array<Handle, kMaxHandles> handles_{};
  std::array<ReadAhead, kMaxHandles> ahead_{};
  std::array<WriteBehind, kMaxHandles> behind_{};
  // Handles whose read-ahead or write-behind block holds bytes, a bit each.
  static_assert(kMaxHandles <= 64);
  uint64_t buffered_ = 0;
  void track(uint16_t handle) {
    const uint64_t bit = uint64_t{1} << handle;
    if (ahead_[handle].len > 0 || behind_[handle].len > 0) buffered_ |= bit;
    else buffered_ &= ~bit;
  }
  std::array<Block, kMaxHandles> ahead_bytes_;
  std::array<Block, kMaxHandles> behind_bytes_;
  bool writes_pending_ = false;
  std::span<uint8_t> dta_{};
  std::vector<Match> matches_;
  size_t next_match_ = 0;
  std::vector<uint8_t> tail_{0, 0x0D};
  uint16_t block_paragraphs_ = 0x9F00;  // all of conventional memory above the PSP
  uint16_t return_code_ = 0;
  uint16_t error_ = 0;
  uint8_t pending_scan_ = 0;
};

}  // namespace pc
