// Opening paths beneath their root directory.
#include "host/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace host {

namespace {

// Opens files by paths that must stay under a configured root. root_of() picks the root by text
// alone and cuts the path down to a relative rest; open_at() then resolves that rest from the
// root's descriptor, in one openat2 call or by the walk. The descriptors are held from set_roots()
// on, so renaming a root directory later does not change where paths lead.
long openat2_call(int dir_fd, const char* path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  // openat2 refuses a nonzero mode when nothing is to be created, where openat would ignore it.
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return ::syscall(SYS_openat2, dir_fd, path, &how, sizeof how);
}

// Without openat2: one component at a time, never through a symlink.
int walk(int dir_fd, const std::string& rest, int flags, mode_t mode) {
  // A duplicate, so the loop can close each directory it leaves while the root's own descriptor
  // stays open.
  int at = ::dup(dir_fd);
  if (at < 0) return -1;
  size_t i = 0;
  for (;;) {
    size_t j = rest.find('/', i);
    const bool last = j == std::string::npos;
    const std::string part = rest.substr(i, last ? std::string::npos : j - i);
    // Refused even where it would stay inside, as in "a/../b", since the walk does not keep track
    // of its depth.
    if (part == "..") {
      ::close(at);
      errno = EXDEV;
      return -1;
    }
    int next;
    if (last) next = ::openat(at, part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    else next = ::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // O_PATH with O_NOFOLLOW opens a symlink itself: that is no way through either.
    struct stat st {};
    if (last && next >= 0 && (flags & O_PATH) != 0 && ::fstat(next, &st) == 0 && S_ISLNK(st.st_mode)) {
      ::close(next);
      next = -1;
      errno = ELOOP;
    }
    // close() may overwrite errno, and the caller needs the reason the open failed.
    const int saved = errno;
    ::close(at);
    if (next < 0 || last) {
      errno = saved;
      return next;
    }
    at = next;
    i = j + 1;
  }
}

}  // namespace

Beneath::~Beneath() {
  for (Root& r : roots_) ::close(r.fd);
}

// The old roots are closed before the new ones are opened. On false, those ahead of the failing
// one are already set.
bool Beneath::set_roots(const std::vector<std::string>& roots) {
  for (Root& r : roots_) ::close(r.fd);
  roots_.clear();
  for (const std::string& path : roots) {
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string clean = path;
    while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    roots_.push_back({clean, fd});
  }
  return true;
}

// The longest matching root wins: with /srv and /srv/data, the path /srv/data/x gives /srv/data
// and "x". The slash test keeps /srvdata out of /srv, and relies on set_roots() having trimmed
// trailing slashes.
const Beneath::Root* Beneath::root_of(const std::string& path, std::string& rest) const {
  const Root* best = nullptr;
  for (const Root& r : roots_) {
    const bool inside = path == r.path ||
                        (path.starts_with(r.path) && (r.path == "/" || path[r.path.size()] == '/'));
    if (inside && (best == nullptr || r.path.size() > best->path.size())) best = &r;
  }
  if (best == nullptr) return nullptr;
  size_t from = best->path == "/" ? 1 : best->path.size();
  while (from < path.size() && path[from] == '/') ++from;
  rest = from < path.size() ? path.substr(from) : std::string(".");
  return best;
}

int Beneath::open_at(int dir_fd, const std::string& rest, int flags, mode_t mode) const {
  if (!walk_only_) {
    const long fd = openat2_call(dir_fd, rest.c_str(), flags | O_CLOEXEC, mode);
    // ENOSYS means the kernel lacks the call, and EPERM is what a system call filter often returns
    // for it. Other errors are final and do not lead to the walk.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
  }
  return walk(dir_fd, rest, flags, mode);
}

int Beneath::open(const std::string& path, int flags, mode_t mode) const {
  std::string rest;
  const Root* root = root_of(path, rest);
  if (root == nullptr) {
    errno = EACCES;
    return -1;
  }
  return open_at(root->fd, rest, flags, mode);
}

// For a rest of "a/b/c" this opens "a/b" and gives "c", which need not exist. A trailing slash
// leaves an empty name and is refused.
int Beneath::open_parent(const std::string& path, std::string& name) const {
  std::string rest;
  const Root* root = root_of(path, rest);
  if (root == nullptr || rest == ".") {
    errno = EACCES;
    return -1;
  }
  const size_t slash = rest.rfind('/');
  name = slash == std::string::npos ? rest : rest.substr(slash + 1);
  if (name.empty() || name == "..") {
    errno = EACCES;
    return -1;
  }
  const std::string parent = slash == std::string::npos ? std::string(".") : rest.substr(0, slash);
  return open_at(root->fd, parent, O_PATH | O_DIRECTORY, 0);
}

}  // namespace host
