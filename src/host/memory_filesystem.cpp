// An in-memory file system for tests, with a capacity that can run out.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "host/filesystem.h"

namespace host {

// Keeps the tree as one map from plain absolute path to a shared node; a directory's children are
// found by comparing the parents of the keys, not through links. Paths go through normal before a
// lookup. open and create hand out a descriptor whose Open entry shares the node but has its own
// mode and position, so a file that is unlinked or renamed stays usable through descriptors
// already open. The space in use is summed up from the nodes whenever it is needed, not kept as a
// count.
MemoryFileSystem::MemoryFileSystem() {
  auto root = std::make_shared<Node>();
  root->is_directory = true;
  nodes_["/"] = root;
}

// A relative path is read from the root, and ".." at the root is dropped: "/a/../../b/./c" gives
// "/b/c", and "a/b" gives "/a/b".
std::string MemoryFileSystem::normal(const std::string& path) {
  // Collapse "//", "." and ".." so that lookups compare plain absolute paths.
  std::vector<std::string> parts;
  size_t i = 0;
  // The test is <= so that the part after the last slash is taken too, even when it is empty; i =
  // j + 1 then passes the size and ends the loop.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// Expects a path from normal. The root is its own parent here, so code that looks for children has
// to leave the root out by name.
std::string MemoryFileSystem::parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Directories have no data and add nothing. A file unlinked while open no longer counts, as only
// nodes in the map are summed.
uint64_t MemoryFileSystem::used() const {
  uint64_t total = 0;
  for (const auto& [name, node] : nodes_) total += node->data.size();
  return total;
}

void MemoryFileSystem::add_directory(const std::string& path) {
  const std::string p = normal(path);
  // Makes missing ancestors first; the recursion ends at the root.
  if (p != "/") add_directory(parent(p));
  auto& node = nodes_[p];
  if (!node) {
    node = std::make_shared<Node>();
    node->is_directory = true;
  }
}

// Takes no account of capacity_ or the read-only mark. A path that exists gets a new node, so
// descriptors open on the old one keep the old contents.
void MemoryFileSystem::add_file(const std::string& path, std::string_view content,
                                int64_t mtime_utc_s) {
  const std::string p = normal(path);
  add_directory(parent(p));
  auto node = std::make_shared<Node>();
  node->data = std::string(content);
  node->mtime_utc_s = mtime_utc_s;
  nodes_[p] = node;
}

bool MemoryFileSystem::exists(const std::string& path) const {
  return nodes_.count(normal(path)) != 0;
}

// A missing file and an empty one both give an empty string; exists tells them apart.
std::string MemoryFileSystem::contents(const std::string& path) const {
  auto it = nodes_.find(normal(path));
  return it == nodes_.end() ? std::string() : it->second->data;
}

bool MemoryFileSystem::set_read_only(const std::string& path, bool read_only) {
  auto it = nodes_.find(normal(path));
  if (it == nodes_.end()) return false;
  it->second->read_only = read_only;
  return true;
}

// Opening the file still succeeds; it is read that then returns -1.
void MemoryFileSystem::fail_reads(const std::string& path) {
  auto it = nodes_.find(normal(path));
  if (it != nodes_.end()) it->second->failing = true;
}

int MemoryFileSystem::open(const std::string& path, OpenMode mode) {
  auto it = nodes_.find(normal(path));
  if (it == nodes_.end() || it->second->is_directory) return -1;
  // The mark is looked at only here and in create, so a descriptor opened for writing before it
  // was set can go on writing.
  if (mode != OpenMode::kRead && it->second->read_only) return -1;
  const int fd = next_fd_++;
  open_[fd] = Open{it->second, mode, 0};
  return fd;
}

int MemoryFileSystem::create(const std::string& path) {
  const std::string p = normal(path);
  auto dir = nodes_.find(parent(p));
  if (dir == nodes_.end() || !dir->second->is_directory) return -1;
  // The parent is checked before this lookup because it inserts a null entry for a new path.
  // Returning with that entry still null would break used and list, which follow each node without
  // a test.
  auto& node = nodes_[p];
  if (node && (node->is_directory || node->read_only)) return -1;
  if (!node) node = std::make_shared<Node>();
  // Emptied in place, so descriptors already open on the file see it become empty too.
  node->data.clear();
  const int fd = next_fd_++;
  open_[fd] = Open{node, OpenMode::kReadWrite, 0};
  return fd;
}

int64_t MemoryFileSystem::read(int fd, std::span<uint8_t> buffer) {
  auto it = open_.find(fd);
  if (it == open_.end() || it->second.mode == OpenMode::kWrite) return -1;
  Open& o = it->second;
  if (o.node->failing) return -1;
  // A seek may have put the position past the end; that reads as end of file and keeps the
  // subtraction below from wrapping round.
  if (o.position >= o.node->data.size()) return 0;
  const size_t n = std::min<size_t>(buffer.size(), o.node->data.size() - o.position);
  std::copy_n(o.node->data.data() + o.position, n, buffer.data());
  o.position += n;
  return static_cast<int64_t>(n);
}

int64_t MemoryFileSystem::write(int fd, std::span<const uint8_t> data) {
  auto it = open_.find(fd);
  if (it == open_.end() || it->second.mode == OpenMode::kRead) return -1;
  Open& o = it->second;
  std::string& d = o.node->data;
  // Only growth of a file takes space.
  const uint64_t end = o.position + data.size();
  uint64_t allowed = data.size();
  // Overwriting is free, growth is cut to the room left. With a capacity of 10 and a single file
  // of 4 bytes, writing 12 bytes at position 2 gives end 14, growth 10 and room 6, so 8 bytes are
  // taken: 2 overwritten and 6 new.
  if (end > d.size()) {
    const uint64_t growth = end - std::max<uint64_t>(d.size(), o.position);
    const uint64_t in_use = used();
    // add_file can fill more than the capacity, so the difference is guarded against wrapping.
    const uint64_t room = capacity_ > in_use ? capacity_ - in_use : 0;
    if (growth > room) allowed = data.size() - (growth - room);
  }
  // A full file system answers with 0 bytes written, not with -1.
  if (allowed == 0) return 0;
  if (d.size() < o.position + allowed) d.resize(o.position + allowed, '\0');
  std::copy_n(data.data(), allowed, d.begin() + static_cast<std::ptrdiff_t>(o.position));
  o.position += allowed;
  return static_cast<int64_t>(allowed);
}

// The target may lie past the end; the file itself grows only with the next write, which fills the
// gap with zero bytes. A negative target leaves the position alone.
int64_t MemoryFileSystem::seek(int fd, int64_t offset, int whence) {
  auto it = open_.find(fd);
  if (it == open_.end()) return -1;
  Open& o = it->second;
  int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<int64_t>(o.position);
  if (whence == SEEK_END) base = static_cast<int64_t>(o.node->data.size());
  const int64_t target = base + offset;
  if (target < 0) return -1;
  o.position = static_cast<uint64_t>(target);
  return target;
}

bool MemoryFileSystem::close(int fd) { return open_.erase(fd) == 1; }

bool MemoryFileSystem::stat(const std::string& path, FileInfo& info) {
  auto it = nodes_.find(normal(path));
  if (it == nodes_.end()) return false;
  info = FileInfo{it->second->is_directory, it->second->read_only, it->second->data.size(),
                  it->second->mtime_utc_s};
  return true;
}

bool MemoryFileSystem::fstat(int fd, FileInfo& info) {
  auto it = open_.find(fd);
  if (it == open_.end()) return false;
  const Node& n = *it->second.node;
  info = FileInfo{n.is_directory, n.read_only, n.data.size(), n.mtime_utc_s};
  return true;
}

bool MemoryFileSystem::list(const std::string& directory, std::vector<DirEntry>& entries) {
  entries.clear();
  const std::string dir = normal(directory);
  auto it = nodes_.find(dir);
  if (it == nodes_.end() || !it->second->is_directory) return false;
  // The root gets no dot entries.
  if (dir != "/") {
    entries.push_back(DirEntry{".", FileInfo{true, false, 0, 0}});
    entries.push_back(DirEntry{"..", FileInfo{true, false, 0, 0}});
  }
  for (const auto& [path, node] : nodes_) {
    if (path == "/" || parent(path) != dir) continue;
    entries.push_back(DirEntry{path.substr(path.rfind('/') + 1),
                               FileInfo{node->is_directory, node->read_only, node->data.size(),
                                        node->mtime_utc_s}});
  }
  return true;
}

bool MemoryFileSystem::unlink(const std::string& path) {
  auto it = nodes_.find(normal(path));
  if (it == nodes_.end() || it->second->is_directory || it->second->read_only) return false;
  nodes_.erase(it);
  return true;
}

bool MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  const std::string f = normal(from), t = normal(to);
  auto it = nodes_.find(f);
  // An existing target is refused rather than replaced, unlike POSIX rename.
  if (it == nodes_.end() || nodes_.count(t) || !nodes_.count(parent(t))) return false;
  auto node = it->second;
  nodes_.erase(it);
  nodes_[t] = node;
  return true;
}

bool MemoryFileSystem::mkdir(const std::string& path) {
  const std::string p = normal(path);
  if (nodes_.count(p) || !nodes_.count(parent(p))) return false;
  auto node = std::make_shared<Node>();
  node->is_directory = true;
  nodes_[p] = node;
  return true;
}

bool MemoryFileSystem::rmdir(const std::string& path) {
  const std::string p = normal(path);
  auto it = nodes_.find(p);
  if (it == nodes_.end() || !it->second->is_directory || p == "/") return false;
  // No list of children is kept, so the whole map is searched; one entry directly beneath is
  // enough to refuse.
  for (const auto& [name, node] : nodes_)
    if (name != p && parent(name) == p) return false;
  nodes_.erase(it);
  return true;
}

bool MemoryFileSystem::set_mtime(int fd, int64_t utc_s) {
  auto it = open_.find(fd);
  if (it == open_.end()) return false;
  it->second.node->mtime_utc_s = utc_s;
  return true;
}

bool MemoryFileSystem::free_space(const std::string&, uint64_t& free_bytes,
                                  uint64_t& total_bytes) {
  const uint64_t in_use = used();
  // Unlimited capacity is reported as 1 << 31 bytes. write does not apply this figure, so it can
  // still succeed when the free space given here is 0.
  total_bytes = capacity_ == UINT64_MAX ? (uint64_t{1} << 31) : capacity_;
  free_bytes = total_bytes > in_use ? total_bytes - in_use : 0;
  return true;
}

}  // namespace host
