// DOS services on the host file system and the virtual PC's clock.
#include "pc/dos.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>

#include "pc/machine.h"

namespace pc {

namespace {

// Answers a DOS program's calls for files, searches, time, child programs and keys out of the
// host's file system and the virtual machine. A typical call first runs machine_.service() and
// write_out(), so that gathered writes reach the host before anything else is looked at; a failing
// one leaves its code through fail(). DOS names become host paths in host_path(), under the
// directory mapped to their drive. A handle number indexes parallel tables: the open file, its
// read-ahead and its gathered writes, so the host's file position can differ from the one the
// program believes in. A search is collected whole by find_first() and handed out entry by entry
// by find_next().
bool is_separator(char c) { return c == '\\' || c == '/'; }

// DOS folds names to upper case but leaves the second byte of a double-byte
// character alone.
std::string fold(std::string_view name) {
  std::string out(name);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(out[i]);
    // These are the lead bytes of double-byte characters. In 0x83 0x61 the second byte looks like
    // an "a" but belongs to the character, so the extra step jumps over it. A lead byte at the
    // very end just ends the loop.
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      ++i;
      continue;
    }
    if (b >= 'a' && b <= 'z') out[i] = static_cast<char>(b - 0x20);
  }
  return out;
}

// The eleven characters of a name or pattern in directory form: the base in
// eight, the extension in three, blank-padded, "*" filling its field with "?".
std::string expand(std::string_view s) {
  std::string out(11, ' ');
  size_t i = 0;
  for (size_t field = 0; field < 2; ++field) {
    const size_t start = field == 0 ? 0 : 8;
    const size_t width = field == 0 ? 8 : 3;
    size_t n = 0;
    // Characters beyond a field's width are passed over, not carried into the next field. After a
    // "*" the field is full, so "*A" means the same as "*".
    while (i < s.size() && s[i] != '.') {
      if (s[i] == '*') {
        while (n < width) out[start + n++] = '?';
      } else if (n < width) {
        out[start + n++] = s[i];
      }
      ++i;
    }
    if (i < s.size() && s[i] == '.') ++i;
  }
  return out;
}

// A host name DOS can show: an 8.3 name of allowed characters, at most one dot.
bool dos_visible(std::string_view name) {
  // Twelve is the longest form: eight, the dot and three.
  if (name.empty() || name.size() > 12) return false;
  const size_t dot = name.find('.');
  if (dot != std::string_view::npos && name.find('.', dot + 1) != std::string_view::npos)
    return false;
  const size_t base = dot == std::string_view::npos ? name.size() : dot;
  const size_t ext = dot == std::string_view::npos ? 0 : name.size() - dot - 1;
  if (base > 8 || ext > 3 || (base == 0 && ext == 0)) return false;
  // "NAME." and "NAME" pad to the same eleven characters, so a name with a trailing dot could not
  // be told from the one without it.
  if (dot != std::string_view::npos && ext == 0) return false;
  for (char c : name) {
    const uint8_t b = static_cast<uint8_t>(c);
    // The comparison needs the unsigned byte: with a signed char, bytes from 0x80 up would be
    // negative and fall under 0x21 as well.
    if (b < 0x21 || std::string_view("\"*+,/:;<=>?[\\]|").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

}  // namespace

// An empty entry in drives_ means that the drive does not exist, so at first C is the one drive
// set here.
Dos::Dos(Machine& machine, host::FileSystem& fs) : machine_(machine), fs_(fs) {
  drives_['C' - 'A'] = fs.current_directory();
}

// Returns false so that callers can set the code and leave in one statement. A call that succeeds
// does not reset error_, so the code means something only after a false result.
bool Dos::fail(uint16_t code) {
  error_ = code;
  return false;
}

// Stores an absolute path without a trailing slash, except for "/" itself. With the host in
// "/home", "work/" becomes "/home/work". Whether the directory exists is not looked at, and
// mapping a letter again replaces its directory.
bool Dos::map_drive(char letter, std::string_view host_directory) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 0x20);
  if (letter < 'A' || letter > 'Z' || host_directory.empty()) return false;
  std::string dir(host_directory);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.front() != '/') {
    std::string base = fs_.current_directory();
    if (base.back() != '/') base += '/';
    dir = base + dir;
  }
  drives_[letter - 'A'] = dir;
  return true;
}

// The roots are the drives mapped at this moment, so map_drive() has to come first. When the host
// refuses, confined_ stays as it was; once set, it also makes execute() refuse.
bool Dos::confine() {
  std::vector<std::string> roots;
  for (const std::string& d : drives_)
    if (!d.empty()) roots.push_back(d);
  if (!fs_.confine(roots)) return false;
  confined_ = true;
  return true;
}

// A letter without a mapped drive is ignored and the current drive stays; the caller gets no error
// to look at.
void Dos::set_current_drive(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 0x20);
  if (letter >= 'A' && letter <= 'Z' && !drives_[letter - 'A'].empty()) current_drive_ = letter;
}

// Cuts a leading "X:" off name in place and gives the drive's directory in root. The prefix is
// gone even when the result is false, so a caller that still needs the whole name passes a copy.
bool Dos::split_drive(std::string_view& name, std::string& root) {
  char letter = current_drive_;
  if (name.size() >= 2 && name[1] == ':') {
    letter = name[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 0x20);
    name.remove_prefix(2);
  }
  if (letter < 'A' || letter > 'Z' || drives_[letter - 'A'].empty()) return false;
  root = drives_[letter - 'A'];
  return true;
}

// Resolves the name one component at a time below the drive's directory, matching each against
// what the host really holds. The result is empty only when the drive is not mapped; a path that
// is returned need not exist, which lets create() and make_directory() use it for new names.
std::string Dos::host_path(std::string_view dos_name) {
  // A DOS name ends at its zero byte, whatever the buffer holds after it.
  dos_name = dos_name.substr(0, dos_name.find('\0'));
  std::string root;
  if (!split_drive(dos_name, root)) return {};
  std::vector<std::string> parts;
  std::vector<std::string> names;
  size_t i = 0;
  while (i < dos_name.size()) {
    size_t j = i;
    while (j < dos_name.size() && !is_separator(dos_name[j])) ++j;
    const std::string_view part = dos_name.substr(i, j - i);
    i = j + 1;
    // Leading and doubled separators give empty parts, which are dropped. So "\DIR\FILE" and
    // "DIR\FILE" are the same: names count from the drive's root, as no current directory is kept.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root ".." has nothing to remove, so it cannot climb above the drive's directory.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    // An existing entry is found whatever its case; a new name stays as given.
    std::string dir = root;
    for (const auto& p : parts) dir += "/" + p;
    std::string actual(part);
    if (fs_.list_names(dir, names)) {
      const std::string wanted = fold(part);
      for (const auto& name : names) {
        // Two host names may differ only in case. The exact spelling wins and ends the search;
        // without it the last name that folds alike is taken.
        if (name == part) {
          actual = name;
          break;
        }
        if (fold(name) == wanted) actual = name;
      }
    }
    parts.push_back(actual);
  }
  std::string path = root;
  // A drive mapped to "/" already ends in a slash, so "tmp" gives "/tmp" and not "//tmp".
  for (const auto& p : parts) path += (path.back() == '/' ? "" : "/") + p;
  return path;
}

// The pointer is null for a number out of range as well as for a handle that is not open, so
// callers need just the one test.
Dos::Handle* Dos::handle_of(uint16_t handle) {
  if (handle >= kMaxHandles || !handles_[handle].used) return nullptr;
  return &handles_[handle];
}

bool Dos::create(std::string_view name, uint8_t attributes, uint16_t& handle) {
  machine_.service();
  write_out();
  const std::string path = host_path(name);
  if (path.empty()) return fail(dos_error::kPathNotFound);
  // The read-only attribute holds whoever runs us (root ignores permissions).
  host::FileInfo existing;
  if (fs_.stat(path, existing) && (existing.read_only || existing.is_directory))
    return fail(dos_error::kAccessDenied);
  // For "/FOO" the last slash is at 0, and the minimum of one character keeps "/" as the parent. A
  // missing parent is looked for here so that it reports path not found instead of access denied.
  const std::string parent = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
  if (!fs_.stat(parent, existing) || !existing.is_directory) return fail(dos_error::kPathNotFound);
  // Handles 0 to 4 are DOS's standard devices and are not given out. The slot is found before the
  // host file is created, so a full table neither empties an existing file nor leaves a new one
  // behind.
  for (uint16_t h = 5; h < kMaxHandles; ++h) {
    if (handles_[h].used) continue;
    const int fd = fs_.create(path);
    if (fd < 0) return fail(dos_error::kAccessDenied);
    // As on DOS, the new file is read-only from now on, but this handle writes.
    if (attributes & dos_attr::kReadOnly) fs_.set_read_only(path, true);
    handles_[h] = Handle{true, fd, path};
    handle = h;
    return true;
  }
  return fail(dos_error::kTooManyOpen);
}

std::string Dos::handle_path(uint16_t handle) {
  const Handle* h = handle_of(handle);
  return h != nullptr ? h->path : std::string();
}

bool Dos::open(std::string_view name, uint8_t access, uint16_t& handle) {
  machine_.service();
  write_out();
  // The low three bits are 0 for reading, 1 for writing and 2 for both; higher bits are ignored.
  // The cast to OpenMode further down relies on this check.
  if ((access & 0x07) > 2) return fail(dos_error::kInvalidAccess);
  const std::string path = host_path(name);
  if (path.empty()) return fail(dos_error::kPathNotFound);
  host::FileInfo info;
  if (!fs_.stat(path, info)) return fail(dos_error::kFileNotFound);
  if (info.is_directory || (info.read_only && (access & 0x07) != 0))
    return fail(dos_error::kAccessDenied);
  for (uint16_t h = 5; h < kMaxHandles; ++h) {
    if (handles_[h].used) continue;
    const int fd = fs_.open(path, static_cast<host::OpenMode>(access & 0x07));
    if (fd < 0) return fail(dos_error::kAccessDenied);
    handles_[h] = Handle{true, fd, path};
    handle = h;
    return true;
  }
  return fail(dos_error::kTooManyOpen);
}

// Puts the host's position back to where the program believes it is and empties the read-ahead.
// With 100 bytes fetched and 30 taken, the host moves back 70.
void Dos::give_back(uint16_t handle) {
  ReadAhead& a = ahead_[handle];
  if (a.unread() > 0) fs_.seek(handles_[handle].fd, -static_cast<int64_t>(a.unread()), SEEK_CUR);
  a.pos = a.len = 0;
  track(handle);
}

bool Dos::close(uint16_t handle) {
  machine_.service();
  // Gathered bytes need the descriptor, so they go out before it is closed.
  write_out();
  Handle* h = handle_of(handle);
  if (h == nullptr) return fail(dos_error::kInvalidHandle);
  ahead_[handle].pos = ahead_[handle].len = 0;
  track(handle);
  // These belong to the handle number, which the next create() or open() may give out again; left
  // standing, they would be reported against the new file.
  behind_[handle].error = 0;
  behind_[handle].full = false;
  fs_.close(h->fd);
  *h = Handle{};
  return true;
}

bool Dos::read(uint16_t handle, std::span<uint8_t> buffer, uint16_t& count) {
  machine_.service();
  return read_after_service(handle, buffer, count);
}

// Takes what the read-ahead still holds and then asks the host at most once, so count can be less
// than was wanted before the file ends. At the end of the file the call succeeds with a count of
// 0.
bool Dos::read_after_service(uint16_t handle, std::span<uint8_t> buffer, uint16_t& count) {
  write_out();
  count = 0;
  Handle* h = handle_of(handle);
  if (h == nullptr) return fail(dos_error::kInvalidHandle);
  const std::span<uint8_t> want = buffer.first(std::min<size_t>(buffer.size(), 0xFFFF));
  // The readers of text files take a byte at a time.
  if (want.size() == 1 && take_read_ahead(handle, want[0])) {
    count = 1;
    return true;
  }
  ReadAhead& a = ahead_[handle];
  size_t got = std::min(want.size(), a.unread());
  std::copy_n(ahead_bytes_[handle].begin() + static_cast<std::ptrdiff_t>(a.pos), got, want.begin());
  a.pos += got;
  if (got < want.size()) {
    const std::span<uint8_t> rest = want.subspan(got);
    // A rest of a block or more goes straight into the caller's buffer; a smaller one fills the
    // read-ahead and takes its front. By now the old read-ahead is used up, so nothing unread is
    // overwritten.
    const bool large = rest.size() >= kBlock;
    const int64_t n = fs_.read(h->fd, large ? rest : std::span<uint8_t>(ahead_bytes_[handle]));
    // A failure after buffered bytes is reported by the next read.
    if (n < 0 && got == 0) return fail(dos_error::kReadFault);
    if (n > 0 && large) {
      got += static_cast<size_t>(n);
    } else if (n > 0) {
      a.len = static_cast<size_t>(n);
      track(handle);
      // If 10 bytes are wanted and the host gives 100, pos becomes 10 and 90 stay for later reads.
      a.pos = std::min(rest.size(), a.len);
      std::copy_n(ahead_bytes_[handle].begin(), a.pos, rest.begin());
      got += a.pos;
    }
  }
  count = static_cast<uint16_t>(got);
  return true;
}

bool Dos::write(uint16_t handle, std::span<const uint8_t> data, uint16_t& count, bool behind) {
  machine_.service();
  return write_after_service(handle, data, count, behind);
}

// With behind set, small writes are gathered in the handle's block and count as done at once; a
// failure found when they go out is kept and reported by a later write on the same handle.
bool Dos::write_after_service(uint16_t handle, std::span<const uint8_t> data, uint16_t& count,
                              bool behind) {
  count = 0;
  // Standard output and standard error are the screen and need no entry in the handle table.
  if (handle == 1 || handle == 2) {
    for (uint8_t b : data) machine_.video.teletype(b);
    count = static_cast<uint16_t>(data.size());
    return true;
  }
  Handle* h = handle_of(handle);
  if (h == nullptr) return fail(dos_error::kInvalidHandle);
  // A log takes a byte at a time: with nothing else buffered, no read-ahead
  // to give back and room in the block, the byte simply joins it.
  if (behind && data.size() == 1 && append_behind(handle, data[0])) {
    count = 1;
    return true;
  }
  // What was read ahead of this handle, or of another on the same file, may
  // be overwritten: it goes back to the file first. Only handles that hold
  // something are looked at.
  if (ahead_[handle].len > 0) give_back(handle);
  // One bit stands for each handle, so handle numbers must stay below 64. Clearing the lowest set
  // bit each time visits just the set ones: 0b1010 gives handle 1, then 3.
  for (uint64_t others = buffered_ & ~(uint64_t{1} << handle); others != 0; others &= others - 1) {
    const auto other = static_cast<uint16_t>(std::countr_zero(others));
    if (!(handles_[other].used && handles_[other].path == h->path)) continue;
    if (ahead_[other].len > 0) give_back(other);
    // Another handle's gathered writes to the file go first, in order.
    if (behind_[other].len > 0) write_out(other);
  }
  WriteBehind& w = behind_[handle];
  // A direct write must not overtake bytes gathered earlier on the same handle.
  if (!behind) write_out(handle);
  // What a write-out found: the error, or a full disk, now.
  if (w.error != 0) {
    const uint16_t error = w.error;
    w.error = 0;
    return fail(error);
  }
  // DOS tells a full disk by success with a count of 0. The mark is cleared so that the next write
  // tries the disk again.
  if (w.full) {
    w.full = false;
    return true;  // nothing taken: the disk is full
  }
  const std::span<const uint8_t> bytes = data.first(std::min<size_t>(data.size(), 0xFFFF));
  if (w.len + bytes.size() > kBlock) {
    write_out(handle);
    // The failure has only just come up; going through the call again lets the checks above turn
    // it into this call's result. They clear the mark.
    if (w.error != 0 || w.full) return write_after_service(handle, data, count, behind);
  }
  // The handle's block is empty here: a direct write emptied it above, and a write of kBlock or
  // more cannot fit beside gathered bytes. So the order in the file is kept. A short host write
  // shows in count.
  if (!behind || bytes.size() >= kBlock) {
    const int64_t n = fs_.write(h->fd, bytes);
    if (n < 0) return fail(dos_error::kWriteFault);
    count = static_cast<uint16_t>(n);
    return true;
  }
  std::copy(bytes.begin(), bytes.end(),
            behind_bytes_[handle].begin() + static_cast<std::ptrdiff_t>(w.len));
  w.len += bytes.size();
  track(handle);
  writes_pending_ = true;
  count = static_cast<uint16_t>(bytes.size());
  return true;
}

// Tries the host once. The outcome is stored in the handle's entry, since the call that causes the
// write-out may concern another handle or no file at all.
void Dos::write_out(uint16_t handle) {
  WriteBehind& w = behind_[handle];
  if (w.len == 0) return;
  const int64_t n =
      fs_.write(handles_[handle].fd, std::span<const uint8_t>(behind_bytes_[handle].data(), w.len));
  if (n < 0) w.error = dos_error::kWriteFault;
  else if (static_cast<size_t>(n) < w.len) w.full = true;
  // Emptied after a failure too, so the same bytes are not sent a second time.
  w.len = 0;
  track(handle);
}

void Dos::write_out_all() {
  writes_pending_ = false;
  for (uint16_t h = 0; h < kMaxHandles; ++h)
    if (handles_[h].used) write_out(h);
}

bool Dos::remove(std::string_view name) {
  machine_.service();
  write_out();
  const std::string path = host_path(name);
  host::FileInfo info;
  if (path.empty() || !fs_.stat(path, info)) return fail(dos_error::kFileNotFound);
  // The host's permission to unlink comes from the directory, not the file, so a read-only file
  // has to be refused here.
  if (info.is_directory || info.read_only || !fs_.unlink(path))
    return fail(dos_error::kAccessDenied);
  return true;
}

bool Dos::seek(uint16_t handle, uint8_t method, int32_t offset, uint32_t& position) {
  machine_.service();
  write_out();
  position = 0;
  Handle* h = handle_of(handle);
  if (h == nullptr) return fail(dos_error::kInvalidHandle);
  if (method > 2) return fail(dos_error::kInvalidFunction);
  const int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END;
  // From the start the offset is unsigned (up to 4 GB); from the current
  // position or the end it is signed, so that -1 is the last byte.
  int64_t distance = method == 0 ? static_cast<int64_t>(static_cast<uint32_t>(offset))
                                 : static_cast<int64_t>(offset);
  // From the current position: the handle's, behind the host's by what is unread.
  if (method == 1) distance -= static_cast<int64_t>(ahead_[handle].unread());
  // With the host at 512 and 500 bytes unread, the program stands at 12. Moving it on by 8 asks
  // the host for 8 - 500 = -492, which gives 20.
  const int64_t at = fs_.seek(h->fd, distance, whence);
  if (at < 0) return fail(dos_error::kInvalidFunction);
  // Dropped only once the host has moved; after a failed seek the read-ahead still fits the host's
  // position.
  ahead_[handle].pos = ahead_[handle].len = 0;
  track(handle);
  position = static_cast<uint32_t>(at);
  return true;
}

bool Dos::rename(std::string_view from, std::string_view to) {
  machine_.service();
  write_out();
  const std::string a = host_path(from), b = host_path(to);
  host::FileInfo info;
  if (a.empty() || !fs_.stat(a, info)) return fail(dos_error::kFileNotFound);
  if (b.empty()) return fail(dos_error::kPathNotFound);
  // The host's rename would replace an existing target, so that is refused first. A change of case
  // alone is refused too, as host_path() finds the old entry under the new name.
  if (fs_.stat(b, info) || !fs_.rename(a, b)) return fail(dos_error::kAccessDenied);
  return true;
}

bool Dos::make_directory(std::string_view name) {
  machine_.service();
  write_out();
  const std::string path = host_path(name);
  if (path.empty()) return fail(dos_error::kPathNotFound);
  if (!fs_.mkdir(path)) return fail(dos_error::kAccessDenied);
  return true;
}

bool Dos::remove_directory(std::string_view name) {
  machine_.service();
  write_out();
  const std::string path = host_path(name);
  if (path.empty()) return fail(dos_error::kPathNotFound);
  if (!fs_.rmdir(path)) return fail(dos_error::kAccessDenied);
  return true;
}

bool Dos::free_space(uint8_t drive, FreeSpace& space) {
  machine_.service();
  write_out();
  // Drive 0 is the current one, 1 is A, 2 is B and so on.
  const char letter = drive == 0 ? current_drive_ : static_cast<char>('A' + drive - 1);
  if (letter < 'A' || letter > 'Z' || drives_[letter - 'A'].empty())
    return fail(dos_error::kInvalidDrive);
  uint64_t free_bytes = 0, total_bytes = 0;
  if (!fs_.free_space(drives_[letter - 'A'], free_bytes, total_bytes))
    return fail(dos_error::kInvalidDrive);
  // The largest FAT16 cluster is 64 sectors; beyond 2 GiB the counts saturate.
  space.bytes_per_sector = 512;
  space.sectors_per_cluster = 1;
  // Doubles the cluster until the count fits 16 bits. For 100 MiB, 204800 clusters of one sector
  // become 102400 of two and 51200 of four, where it stops.
  while (space.sectors_per_cluster < 64 &&
         total_bytes / (512ULL * space.sectors_per_cluster) > 0xFFFF)
    space.sectors_per_cluster = static_cast<uint16_t>(space.sectors_per_cluster * 2);
  const uint64_t cluster = 512ULL * space.sectors_per_cluster;
  space.total_clusters = static_cast<uint16_t>(std::min<uint64_t>(total_bytes / cluster, 0xFFFF));
  space.available_clusters =
      static_cast<uint16_t>(std::min<uint64_t>(free_bytes / cluster, 0xFFFF));
  return true;
}

void Dos::pack_time(int64_t local_s, uint16_t& time, uint16_t& date) {
  int64_t days = local_s / 86400;
  int64_t secs = local_s % 86400;
  // Division rounds toward zero, so a time before 1970 leaves a negative rest; -1 becomes second
  // 86399 of the day before.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  int64_t y = 0;
  unsigned m = 0, d = 0;
  DosClock::civil_from_days(days, y, m, d);
  // The date word counts years from 1980 in seven bits, so it reaches from 1980 to 2107. Earlier
  // times become the first moment of 1980; later ones keep month, day and time under the year
  // 2107.
  if (y < 1980) {
    y = 1980;
    m = d = 1;
    secs = 0;
  }
  if (y > 2107) y = 2107;
  // 15 March 2024, 13:45:30 packs as 44, 3, 15 into 0x586F and as 13, 45, 15 into 0x6DAF. Seconds
  // are stored halved, so an odd one is rounded down.
  date = static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
  time = static_cast<uint16_t>(((secs / 3600) << 11) | ((secs / 60 % 60) << 5) | (secs % 60 / 2));
}

int64_t Dos::unpack_time(uint16_t time, uint16_t date) {
  const int64_t y = 1980 + (date >> 9);
  // Month and day fields can hold 0, which no calendar date has; a date word of 0 is read as 1
  // January 1980.
  const unsigned m = std::clamp<unsigned>((date >> 5) & 0x0F, 1, 12);
  const unsigned d = std::max<unsigned>(date & 0x1F, 1);
  return DosClock::days_from_civil(y, m, d) * 86400 + (time >> 11) * 3600 +
         ((time >> 5) & 0x3F) * 60 + (time & 0x1F) * 2;
}

bool Dos::get_file_time(uint16_t handle, uint16_t& time, uint16_t& date) {
  machine_.service();
  // The gathered bytes go out first, so that the host's time stamp covers them.
  write_out();
  Handle* h = handle_of(handle);
  if (h == nullptr) return fail(dos_error::kInvalidHandle);
  host::FileInfo info;
  if (!fs_.fstat(h->fd, info)) return fail(dos_error::kInvalidHandle);
  const int64_t local = info.mtime_utc_s + machine_.clock().local_offset_s(info.mtime_utc_s);
  pack_time(local, time, date);
  return true;
}

int64_t Dos::utc_offset_at_utc_s(int64_t utc_s) { return machine_.clock().local_offset_s(utc_s); }

int64_t Dos::utc_offset_at_local_s(int64_t local_s) {
  // The offset at the moment the local time stands for: a second look
  // settles a guess that fell on the other side of a daylight-saving change.
  const int64_t guess = machine_.clock().local_offset_s(local_s);
  // Take a zone going from +1 to +2 hours at 01:00 UTC. For local 01:30 that day the guess reads
  // 01:30 as UTC and gives +2; the second look, at 23:30 UTC the evening before, gives the right
  // +1.
  return machine_.clock().local_offset_s(local_s - guess);
}

bool Dos::set_file_time(uint16_t handle, uint16_t time, uint16_t date) {
  machine_.service();
  // A write after the time is set would change it again, so gathered bytes must go out before.
  write_out();
  Handle* h = handle_of(handle);
  if (h == nullptr) return fail(dos_error::kInvalidHandle);
  const int64_t local = unpack_time(time, date);
  const int64_t utc = local - utc_offset_at_local_s(local);
  if (!fs_.set_mtime(h->fd, utc)) return fail(dos_error::kAccessDenied);
  return true;
}

// Compares the padded forms, so "?" also matches a blank: "A?.TXT" finds "A.TXT". A pattern of "*"
// alone has a blank extension and finds only names without one.
bool Dos::wildcard_match(std::string_view pattern, std::string_view name) {
  const std::string p = expand(fold(pattern));
  const std::string n = expand(fold(name));
  for (size_t i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

bool Dos::fill_area(const Match& match) {
  if (dta_.size() < find_area::kSize) return fail(dos_error::kInvalidFunction);
  std::fill(dta_.begin(), dta_.begin() + find_area::kName, uint8_t{0});
  dta_[0] = static_cast<uint8_t>(current_drive_ - 'A' + 1);
  // The number of the next match, low byte first. It is only shown to the program: find_next()
  // goes by next_match_ and does not read it back.
  dta_[1] = static_cast<uint8_t>(next_match_ & 0xFF);
  dta_[2] = static_cast<uint8_t>(next_match_ >> 8);
  dta_[find_area::kAttribute] = match.attributes;
  dta_[find_area::kTime] = static_cast<uint8_t>(match.time);
  dta_[find_area::kTime + 1] = static_cast<uint8_t>(match.time >> 8);
  dta_[find_area::kDate] = static_cast<uint8_t>(match.date);
  dta_[find_area::kDate + 1] = static_cast<uint8_t>(match.date >> 8);
  for (int i = 0; i < 4; ++i)
    dta_[find_area::kFileSize + i] = static_cast<uint8_t>(match.size >> (8 * i));
  std::fill(dta_.begin() + find_area::kName, dta_.begin() + find_area::kSize, uint8_t{0});
  std::copy_n(match.name.begin(), std::min<size_t>(match.name.size(), 12),
              dta_.begin() + find_area::kName);
  return true;
}

// Lists the directory once and keeps all matches, so files that come or go during the search do
// not disturb it. A new search discards the one before.
bool Dos::find_first(std::string_view pattern, uint8_t attributes) {
  machine_.service();
  write_out();
  matches_.clear();
  next_match_ = 0;
  // The pattern's last component is matched in the directory named before it.
  size_t cut = pattern.size();
  while (cut > 0 && !is_separator(pattern[cut - 1]) && pattern[cut - 1] != ':') --cut;
  // "C:\DOS\*.TXT" splits into "C:\DOS\" and "*.TXT".
  const std::string_view dir_part = pattern.substr(0, cut);
  const std::string_view name_part = pattern.substr(cut);
  std::string dir = host_path(dir_part.empty() ? std::string_view(".") : dir_part);
  if (!dir_part.empty() && dir_part.back() == ':') dir = host_path(std::string(dir_part) + ".");
  if (dir.empty()) return fail(dos_error::kPathNotFound);
  std::vector<host::DirEntry> entries;
  if (!fs_.list(dir, entries)) return fail(dos_error::kPathNotFound);
  // A drive's root directory has no "." and "..", as on a DOS disk.
  std::string root;
  std::string_view drive_name = pattern;
  // split_drive() shortens the name it is given, so it gets a copy of the pattern.
  const bool at_root = split_drive(drive_name, root) && dir == root;
  for (const auto& e : entries) {
    const bool dot_entry = e.name == "." || e.name == "..";
    if (dot_entry && at_root) continue;
    Match m;
    m.attributes = 0;
    if (e.info.is_directory) m.attributes |= dos_attr::kDirectory;
    if (e.info.read_only && !e.info.is_directory) m.attributes |= dos_attr::kReadOnly;
    if (!dot_entry && e.name[0] == '.') m.attributes |= dos_attr::kHidden;
    if (!e.info.is_directory) m.attributes |= dos_attr::kArchive;
    if (dot_entry) {
      m.name = e.name;
    } else {
      // A leading dot marks a hidden file on the host. It is left out of the 8.3 check, so
      // ".PROFILE" passes as "PROFILE", but stays in the name that is returned.
      const std::string_view shown =
          (m.attributes & dos_attr::kHidden) ? std::string_view(e.name).substr(1) : e.name;
      if (!dos_visible(shown)) continue;
      m.name = fold(e.name);
    }
    // Hidden, system and directory entries only when the search asks for them.
    const uint8_t special = m.attributes & (dos_attr::kHidden | dos_attr::kSystem | dos_attr::kDirectory);
    // The requested attributes add to the ordinary files and do not narrow the search: asking for
    // directories finds files as well. Read-only and archive never keep an entry out.
    if ((special & ~attributes) != 0) continue;
    // "." and ".." would both expand to eleven blanks, so they are compared as text to tell them
    // apart.
    if (dot_entry ? !(name_part == "*.*" || name_part == "*" || name_part == e.name)
                  : !wildcard_match(name_part, m.name))
      continue;
    m.size = e.info.is_directory ? 0 : static_cast<uint32_t>(std::min<uint64_t>(e.info.size, 0xFFFFFFFF));
    const int64_t local = e.info.mtime_utc_s + machine_.clock().local_offset_s(e.info.mtime_utc_s);
    pack_time(local, m.time, m.date);
    matches_.push_back(std::move(m));
  }
  // The host lists names in no order to rely on; sorting makes a search give the same sequence
  // each time, with the dot entries first.
  std::sort(matches_.begin(), matches_.end(), [](const Match& a, const Match& b) {
    const bool ad = a.name == "." || a.name == "..", bd = b.name == "." || b.name == "..";
    if (ad != bd) return ad;
    return a.name < b.name;
  });
  if (matches_.empty()) return fail(dos_error::kNoMoreFiles);
  return find_next();
}

bool Dos::find_next() {
  machine_.service();
  write_out();
  if (next_match_ >= matches_.size()) return fail(dos_error::kNoMoreFiles);
  // The index moves on before the area is filled, so the area carries the number of the following
  // match.
  const Match& m = matches_[next_match_++];
  return fill_area(m);
}

DosDate Dos::get_date() {
  machine_.service();
  write_out();
  return machine_.dos_clock.get_date();
}

bool Dos::set_date(uint16_t year, uint8_t month, uint8_t day) {
  machine_.service();
  write_out();
  if (!machine_.dos_clock.set_date(year, month, day)) return fail(dos_error::kInvalidFunction);
  return true;
}

DosTime Dos::get_time() {
  machine_.service();
  write_out();
  return machine_.dos_clock.get_time();
}

bool Dos::set_time(uint8_t hour, uint8_t minute, uint8_t second, uint8_t hundredths) {
  machine_.service();
  write_out();
  if (!machine_.dos_clock.set_time(hour, minute, second, hundredths))
    return fail(dos_error::kInvalidFunction);
  return true;
}

void Dos::set_command_tail(std::string_view text) {
  // The program segment prefix holds 127 bytes: the count, up to 126 characters and the CR.
  const size_t n = std::min<size_t>(text.size(), 126);
  // The count leaves out the closing CR: " AB" is stored as 3, a blank, "A", "B", 0x0D.
  tail_.assign(1, static_cast<uint8_t>(n));
  tail_.insert(tail_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  tail_.push_back(0x0D);
}

namespace {

// The program segment prefix's segment, and the top of conventional memory.
constexpr uint32_t kPspSegment = 0x0100, kMemoryTopSegment = 0xA000;

// Goes by the last part of the name alone, in any case, so the file need not exist:
// "C:\DOS\command.com" is recognized.
bool is_command_interpreter(std::string_view program) {
  constexpr std::string_view kInterpreter = "COMMAND.COM";
  const size_t cut = program.find_last_of("\\:/");
  const std::string_view name = cut == std::string_view::npos ? program : program.substr(cut + 1);
  if (name.size() != kInterpreter.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != kInterpreter[i]) return false;
  return true;
}

std::vector<std::string> tail_arguments(std::span<const uint8_t> tail) {
  std::vector<std::string> arguments;
  if (tail.empty()) return arguments;
  // The count byte comes from the program and may claim more than the span holds, so the smaller
  // number is used.
  size_t count = std::min<size_t>(tail[0], tail.size() - 1);
  std::string text(reinterpret_cast<const char*>(tail.data() + 1), count);
  if (const size_t cr = text.find('\r'); cr != std::string::npos) text.resize(cr);
  if (text.size() >= 2 && text[0] == '/' && (text[1] == 'C' || text[1] == 'c') &&
      (text.size() == 2 || text[2] == ' ')) {
    // What follows "/C " stays one argument, blanks included: "/C dir *.txt" gives "-c" and "dir
    // *.txt". "/C" alone gives an empty second argument.
    arguments.push_back("-c");
    arguments.push_back(text.size() > 3 ? text.substr(3) : std::string());
    return arguments;
  }
  size_t at = 0;
  while (at < text.size()) {
    const size_t begin = text.find_first_not_of(' ', at);
    if (begin == std::string::npos) break;
    // Blanks alone separate arguments and quotes have no meaning here. The last argument has no
    // blank after it, so the end of the text closes it.
    const size_t end = std::min(text.find(' ', begin), text.size());
    arguments.push_back(text.substr(begin, end - begin));
    at = end;
  }
  return arguments;
}

uint16_t dos_error_of(host::ChildError error) {
  switch (error) {
    case host::ChildError::kNotFound: return dos_error::kFileNotFound;
    case host::ChildError::kAccessDenied: return dos_error::kAccessDenied;
    case host::ChildError::kBadFormat: return dos_error::kBadFormat;
    case host::ChildError::kNoMemory: return dos_error::kNotEnoughMemory;
    default: return dos_error::kInvalidFunction;
  }
}

}  // namespace

bool Dos::resize_memory(uint16_t paragraphs) {
  machine_.service();
  write_out();
  // The limit is 0xA000 - 0x0100 = 0x9F00 paragraphs of 16 bytes, or 636 KiB; exactly that much is
  // still granted.
  if (paragraphs > kMemoryTopSegment - kPspSegment) return fail(dos_error::kNotEnoughMemory);
  block_paragraphs_ = paragraphs;
  return true;
}

bool Dos::execute(std::string_view program, std::span<const uint8_t> tail) {
  machine_.service();
  write_out();
  // Tested before the name is looked at, so under confinement even an unknown program gives access
  // denied.
  if (confined_) return fail(dos_error::kAccessDenied);
  host::ChildCommand command;
  // For the command interpreter command.program stays empty, and the arguments alone say what to
  // run.
  if (!is_command_interpreter(program)) {
    // A name starting with "/" is taken as a host path unchanged; others are resolved on the DOS
    // drives.
    command.program = program.starts_with('/') ? std::string(program) : host_path(program);
    if (command.program.empty()) return fail(dos_error::kPathNotFound);
  }
  command.arguments = tail_arguments(tail);
  host::ChildError error = host::ChildError::kNone;
  uint8_t code = 0;
  // On failure return_code_ keeps the value of the last child that ran.
  if (!machine_.run_child(command, error, code)) return fail(dos_error_of(error));
  return_code_ = code;
  return true;
}

// Reading the code clears it, so a second call gives 0.
uint16_t Dos::return_code() {
  const uint16_t code = return_code_;
  return_code_ = 0;
  return code;
}

void Dos::print_string(std::span<const uint8_t> text) {
  machine_.service();
  write_out();
  size_t n = 0;
  // Ends at the "$", which is not shown, or at the end of the span when there is none.
  for (; n < text.size() && text[n] != '$'; ++n) machine_.video.teletype(text[n]);
  machine_.show_held_text(std::string_view(reinterpret_cast<const char*>(text.data()), n));
}

uint8_t Dos::read_key_no_echo() {
  static_assert(sizeof(KeyEvent) == 2);
  // An extended key gives 0 first and its scan code on the next call.
  if (pending_scan_ != 0) {
    const uint8_t s = pending_scan_;
    pending_scan_ = 0;
    return s;
  }
  // The mark is set only around the wait for a key; a stored scan code is returned above without
  // touching it.
  machine_.set_dos_key_read(true);
  const KeyEvent key = machine_.read_key();
  machine_.set_dos_key_read(false);
  // The prefix 0xE0 is reported as 0 like the other extended keys, so the program tests for one
  // value. F1 gives 0, then 0x3B.
  if (key.ascii == 0 || key.ascii == 0xE0) {
    pending_scan_ = key.scan;
    return 0;
  }
  return key.ascii;
}

void Dos::terminate(uint8_t code) { machine_.terminate(code); }

bool Dos::is_lead_byte(uint8_t byte) const {
  // The table holds pairs of first and last byte, both included, and a 0 in place of a first byte
  // ends it.
  for (size_t i = 0; i + 1 < kLeadBytes.size() && kLeadBytes[i] != 0; i += 2)
    if (byte >= kLeadBytes[i] && byte <= kLeadBytes[i + 1]) return true;
  return false;
}

}  // namespace pc
