// The host file system through POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "host/filesystem.h"

namespace host {

namespace {

// A directory opened for listing, beneath the root when confined.
DIR* open_directory(const Beneath& beneath, const std::string& directory) {
  // closedir() later closes the descriptor along with the stream, so list() and list_names() need
  // no separate close for either way of opening.
  if (!beneath.active()) return ::opendir(directory.c_str());
  const int fd = beneath.open(directory, O_RDONLY | O_DIRECTORY);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  // fdopendir() takes the descriptor over only when it succeeds; after a failure it is still ours
  // and would leak.
  if (fd >= 0 && dir == nullptr) ::close(fd);
  return dir;
}

// Puts exactly one slash between the two: "games" and "A.PRG" give "games/A.PRG", "/" gives
// "/A.PRG". An empty directory counts as the root.
std::string entry_path(const std::string& directory, const char* name) {
  std::string full = directory;
  if (full.empty() || full.back() != '/') full += '/';
  full += name;
  return full;
}

// The descriptor's own name, for calls that take only paths.
std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Closes a descriptor when it goes out of scope.
struct FdHolder {
  // Negative means nothing to close, so the result of a failed open can be stored here unchecked.
  // A holder must not be copied: both copies would close the same descriptor.
  int fd;
  ~FdHolder() {
    if (fd >= 0) ::close(fd);
  }
};

FileInfo info_from(const struct stat& st) {
  FileInfo info;
  info.is_directory = S_ISDIR(st.st_mode);
  // Only the owner's write bit counts, whoever runs the program: 0444 is read-only, 0644 is not.
  // set_read_only() changes this same bit.
  info.read_only = (st.st_mode & S_IWUSR) == 0;
  info.size = static_cast<uint64_t>(st.st_size);
  info.mtime_utc_s = st.st_mtime;
  return info;
}

}  // namespace

// The methods that take a path ask beneath_.active() on each call; those that take a descriptor do
// not, so a file already open is not affected.
bool PosixFileSystem::confine(const std::vector<std::string>& roots) { return beneath_.set_roots(roots); }

// An O_PATH descriptor only identifies the file. It needs no read permission on the file and
// serves fstat() and the like, but read() and write() fail on it. The caller closes it.
int PosixFileSystem::open_path(const std::string& path) const {
  return beneath_.active() ? beneath_.open(path, O_PATH) : ::open(path.c_str(), O_PATH | O_CLOEXEC);
}

int PosixFileSystem::open(const std::string& path, OpenMode mode) {
  int flags = O_RDONLY;
  if (mode == OpenMode::kWrite) flags = O_WRONLY;
  if (mode == OpenMode::kReadWrite) flags = O_RDWR;
  if (beneath_.active()) {
    const int fd = beneath_.open(path, flags);
    struct stat st {};
    // A directory opens without error for reading, so its type must be checked. Asking the
    // descriptor avoids resolving the path a second time.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  struct stat st {};
  // stat() follows links: a link to a directory is refused too, and one that leads nowhere fails
  // here.
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return ::open(path.c_str(), flags | O_CLOEXEC);
}

// An existing file is emptied and keeps its mode; 0644, less the umask, applies only to a new one.
int PosixFileSystem::create(const std::string& path) {
  if (beneath_.active()) return beneath_.open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

int64_t PosixFileSystem::read(int fd, std::span<uint8_t> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A signal arrived before any byte did, so nothing is lost by asking again. A short count is
    // passed on as it is, and 0 is the end of the file.
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// Goes on after short writes until all is written or an error stops it. Empty data returns 0
// without a system call.
int64_t PosixFileSystem::write(int fd, std::span<const uint8_t> data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full disk is reported as a short count, not as an error: of 10000 bytes with room for
      // 4096 the result is 4096, and with no room at all it is 0.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
      // Other errors give -1 only when nothing was written; otherwise the caller learns how much
      // went out.
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    // Without this a write that takes nothing would loop forever.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t PosixFileSystem::seek(int fd, int64_t offset, int whence) {
  return ::lseek(fd, offset, whence);
}

// Not repeated after a signal: on Linux the descriptor is gone by then, and its number may already
// belong to another file.
bool PosixFileSystem::close(int fd) { return ::close(fd) == 0; }

bool PosixFileSystem::stat(const std::string& path, FileInfo& info) {
  struct stat st {};
  if (beneath_.active()) {
    // O_PATH lets a file be examined that may not be opened for reading. On failure info stays as
    // it was.
    const FdHolder f{beneath_.open(path, O_PATH)};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return false;
    info = info_from(st);
    return true;
  }
  if (::stat(path.c_str(), &st) != 0) return false;
  info = info_from(st);
  return true;
}

bool PosixFileSystem::fstat(int fd, FileInfo& info) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  info = info_from(st);
  return true;
}

// Only the names: a directory of thousands of files costs no call per file.
bool PosixFileSystem::list_names(const std::string& directory, std::vector<std::string>& names) {
  // Confined, a name is listed only when it resolves beneath the root.
  if (beneath_.active()) return FileSystem::list_names(directory, names);
  // Cleared before the directory is opened, so a failure leaves an empty list and not the previous
  // one.
  names.clear();
  DIR* dir = open_directory(beneath_, directory);
  if (dir == nullptr) return false;
  while (dirent* e = ::readdir(dir)) {
    // As in list(), a link that leads nowhere is no entry.
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      // Some file systems report no type, so DT_UNKNOWN needs the same call as a link.
      struct stat st {};
      if (::stat(entry_path(directory, e->d_name).c_str(), &st) != 0) continue;
    }
    // The name is copied because the next readdir() may overwrite the entry.
    names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  return true;
}

bool PosixFileSystem::list(const std::string& directory, std::vector<DirEntry>& entries) {
  entries.clear();
  DIR* dir = open_directory(beneath_, directory);
  if (dir == nullptr) return false;
  while (dirent* e = ::readdir(dir)) {
    DirEntry entry;
    entry.name = e->d_name;
    const std::string full = entry_path(directory, e->d_name);
    struct stat st {};
    if (beneath_.active()) {
      // An entry that leads out (a symlink to elsewhere) is not listed.
      const FdHolder f{beneath_.open(full, O_PATH)};
      if (f.fd < 0 || ::fstat(f.fd, &st) != 0) continue;
    } else if (::stat(full.c_str(), &st) != 0) {
      // A file deleted between readdir() and this call is left out too; it does not fail the whole
      // listing.
      continue;
    }
    entry.info = info_from(st);
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return true;
}

// Calls on a name in a directory: beneath the root, the directory is
// resolved there and the name taken in it as it stands (a symlink itself,
// not what it points to).
bool PosixFileSystem::unlink(const std::string& path) {
  if (!beneath_.active()) return ::unlink(path.c_str()) == 0;
  std::string name;
  const FdHolder dir{beneath_.open_parent(path, name)};
  // A parent that could not be opened stops the call here. Without flags unlinkat() removes files,
  // not directories.
  return dir.fd >= 0 && ::unlinkat(dir.fd, name.c_str(), 0) == 0;
}

// As POSIX has it, an existing file at the target is replaced without a word, and a move to
// another file system fails.
bool PosixFileSystem::rename(const std::string& from, const std::string& to) {
  if (!beneath_.active()) return ::rename(from.c_str(), to.c_str()) == 0;
  std::string from_name, to_name;
  const FdHolder a{beneath_.open_parent(from, from_name)};
  const FdHolder b{beneath_.open_parent(to, to_name)};
  return a.fd >= 0 && b.fd >= 0 && ::renameat(a.fd, from_name.c_str(), b.fd, to_name.c_str()) == 0;
}

bool PosixFileSystem::mkdir(const std::string& path) {
  if (!beneath_.active()) return ::mkdir(path.c_str(), 0755) == 0;
  std::string name;
  const FdHolder dir{beneath_.open_parent(path, name)};
  return dir.fd >= 0 && ::mkdirat(dir.fd, name.c_str(), 0755) == 0;
}

bool PosixFileSystem::rmdir(const std::string& path) {
  if (!beneath_.active()) return ::rmdir(path.c_str()) == 0;
  std::string name;
  const FdHolder dir{beneath_.open_parent(path, name)};
  // AT_REMOVEDIR makes unlinkat() act as rmdir(), which removes only an empty directory.
  return dir.fd >= 0 && ::unlinkat(dir.fd, name.c_str(), AT_REMOVEDIR) == 0;
}

bool PosixFileSystem::set_mtime(int fd, int64_t utc_s) {
  timespec times[2];
  times[0].tv_sec = 0;
  // The access time stays as it is; tv_sec is ignored with this value.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(utc_s);
  times[1].tv_nsec = 0;
  return ::futimens(fd, times) == 0;
}

bool PosixFileSystem::set_read_only(const std::string& path, bool read_only) {
  // The file itself, resolved once: its descriptor's name is what is changed.
  const FdHolder f{open_path(path)};
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return false;
  // Setting clears all three write bits, clearing gives back only the owner's: 0664 becomes 0444
  // and then 0644.
  const mode_t mode = read_only ? (st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                                : (st.st_mode | S_IWUSR);
  // fchmod() refuses an O_PATH descriptor, hence the path under /proc. The mask drops the file
  // type bits that st_mode also holds.
  return ::chmod(fd_path(f.fd).c_str(), mode & 07777) == 0;
}

bool PosixFileSystem::free_space(const std::string& path, uint64_t& free_bytes,
                                 uint64_t& total_bytes) {
  struct statvfs vfs {};
  const FdHolder f{open_path(path)};
  if (f.fd < 0 || ::fstatvfs(f.fd, &vfs) != 0) return false;
  // f_bavail leaves out blocks reserved for the superuser. The cast comes first so that the
  // product is 64 bits wide: 2000000 blocks of 4096 bytes are 8192000000.
  free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  total_bytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  return true;
}

std::string PosixFileSystem::current_directory() {
  char buffer[PATH_MAX];
  // getcwd() fails when the directory has been removed or its path does not fit the buffer.
  if (::getcwd(buffer, sizeof buffer) == nullptr) return "/";
  return buffer;
}

}  // namespace host
