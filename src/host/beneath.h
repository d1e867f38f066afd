// Paths resolved beneath a set of root directories only: no symlink and no
// ".." leads out of the root a path starts in (openat2 with RESOLVE_BENEATH,
// or, on kernels without it, a walk that follows no symlink at all).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace host {

class Beneath {
 public:
  Beneath() = default;
  Beneath(const Beneath&) = delete;
  Beneath& operator=(const Beneath&) = delete;
  ~Beneath();

  // The roots, each an existing directory; false when one cannot be opened.
  bool set_roots(const std::vector<std::string>& roots);
  bool active() const { return !roots_.empty(); }
  // The careful walk even where openat2 is there (for its tests).
  void set_walk_only(bool on) { walk_only_ = on; }

  // Opens a path beneath its root (open(2) flags; O_CLOEXEC is added). -1
  // with errno set when the path lies outside every root or leads out.
  int open(const std::string& path, int flags, mode_t mode = 0) const;
  // The directory that holds the path's last component (an O_PATH
  // descriptor) and that component; -1 as above, also for a root itself.
  int open_parent(const std::string& path, std::string& name) const;

 private:
  struct Root {
    std::string path;
    int fd = -1;
  };
  // The root a path starts in, and the rest of the path after it ("." for
  // the root itself).
  const Root* root_of(const std::string& path, std::string& rest) const;
  int open_at(int dir_fd, const std::string& rest, int flags, mode_t mode) const;

  std::vector<Root> roots_;
  bool walk_only_ = false;
};

}  // namespace host
