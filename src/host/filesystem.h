// The host's file system as the virtual PC's DOS sees it: plain host paths,
// descriptors and directory listings. DOS names are mapped onto it in pc/.
// Tests use the in-memory implementation, which can also run out of space.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/beneath.h"

namespace host {

struct FileInfo {
  bool is_directory = false;
  bool read_only = false;
  uint64_t size = 0;
  int64_t mtime_utc_s = 0;
};

struct DirEntry {
  std::string name;
  FileInfo info;
};

enum class OpenMode { kRead = 0, kWrite = 1, kReadWrite = 2 };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Descriptors are >= 0; failures return -1.
  virtual int open(const std::string& path, OpenMode mode) = 0;
  virtual int create(const std::string& path) = 0;  // create or truncate, read and write
  virtual int64_t read(int fd, std::span<uint8_t> buffer) = 0;
  // Bytes written; fewer than asked when the disk is full; -1 on failure.
  virtual int64_t write(int fd, std::span<const uint8_t> data) = 0;
  virtual int64_t seek(int fd, int64_t offset, int whence) = 0;  // SEEK_SET/CUR/END
  virtual bool close(int fd) = 0;
  virtual bool stat(const std::string& path, FileInfo& info) = 0;
  virtual bool fstat(int fd, FileInfo& info) = 0;
  virtual bool list(const std::string& directory, std::vector<DirEntry>& entries) = 0;
  // The names list() gives, without what it learns of each entry.
  virtual bool list_names(const std::string& directory, std::vector<std::string>& names) {
    std::vector<DirEntry> entries;
    names.clear();
    if (!list(directory, entries)) return false;
    for (DirEntry& e : entries) names.push_back(std::move(e.name));
    return true;
  }
  virtual bool unlink(const std::string& path) = 0;
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  virtual bool mkdir(const std::string& path) = 0;
  virtual bool rmdir(const std::string& path) = 0;
  virtual bool set_mtime(int fd, int64_t utc_s) = 0;
  // Read-only takes every write permission away; writable gives the owner's back.
  virtual bool set_read_only(const std::string& path, bool read_only) = 0;
  virtual bool free_space(const std::string& path, uint64_t& free_bytes,
                          uint64_t& total_bytes) = 0;
  // The absolute directory the program was started in.
  virtual std::string current_directory() = 0;
  // From now on every path must lie beneath one of these directories and
  // resolve there (no symlink leads out); false when that cannot be had.
  virtual bool confine(const std::vector<std::string>& roots) {
    (void)roots;
    return true;  // nothing leads out of a file system without links
  }
};

class PosixFileSystem final : public FileSystem {
 public:
  int open(const std::string& path, OpenMode mode) override;
  int create(const std::string& path) override;
  int64_t read(int fd, std::span<uint8_t> buffer) override;
  int64_t write(int fd, std::span<const uint8_t> data) override;
  int64_t seek(int fd, int64_t offset, int whence) override;
  bool close(int fd) override;
  bool stat(const std::string& path, FileInfo& info) override;
  bool fstat(int fd, FileInfo& info) override;
  bool list(const std::string& directory, std::vector<DirEntry>& entries) override;
  bool list_names(const std::string& directory, std::vector<std::string>& names) override;
  bool unlink(const std::string& path) override;
  bool rename(const std::string& from, const std::string& to) override;
  bool mkdir(const std::string& path) override;
  bool rmdir(const std::string& path) override;
  bool set_mtime(int fd, int64_t utc_s) override;
  bool set_read_only(const std::string& path, bool read_only) override;
  bool free_space(const std::string& path, uint64_t& free_bytes, uint64_t& total_bytes) override;
  std::string current_directory() override;
  bool confine(const std::vector<std::string>& roots) override;
  // Confined paths by the careful walk alone, as on kernels without openat2.
  void set_walk_only(bool on) { beneath_.set_walk_only(on); }

 private:
  // A path resolved beneath its root, held open as O_PATH while in use.
  int open_path(const std::string& path) const;
  Beneath beneath_;
};

// A file system in memory, rooted at "/", with an optional capacity so that a
// test can fill the disk. The current directory is "/".
class MemoryFileSystem final : public FileSystem {
 public:
  MemoryFileSystem();

  void set_capacity(uint64_t bytes) { capacity_ = bytes; }
  uint64_t used() const;
  // Test helpers: put a file (directories are made as needed) and read one back.
  void add_file(const std::string& path, std::string_view content, int64_t mtime_utc_s = 0);
  void add_directory(const std::string& path);
  bool exists(const std::string& path) const;
  std::string contents(const std::string& path) const;
  bool set_read_only(const std::string& path, bool read_only) override;
  // Makes every later read of this file fail (a bad sector).
  void fail_reads(const std::string& path);

  int open(const std::string& path, OpenMode mode) override;
  int create(const std::string& path) override;
  int64_t read(int fd, std::span<uint8_t> buffer) override;
  int64_t write(int fd, std::span<const uint8_t> data) override;
  int64_t seek(int fd, int64_t offset, int whence) override;
  bool close(int fd) override;
  bool stat(const std::string& path, FileInfo& info) override;
  bool fstat(int fd, FileInfo& info) override;
  bool list(const std::string& directory, std::vector<DirEntry>& entries) override;
  bool unlink(const std::string& path) override;
  bool rename(const std::string& from, const std::string& to) override;
  bool mkdir(const std::string& path) override;
  bool rmdir(const std::string& path) override;
  bool set_mtime(int fd, int64_t utc_s) override;
  bool free_space(const std::string& path, uint64_t& free_bytes, uint64_t& total_bytes) override;
  std::string current_directory() override { return "/"; }

 private:
  struct Node {
    bool is_directory = false;
    bool read_only = false;
    bool failing = false;
    std::string data;
    int64_t mtime_utc_s = 0;
  };
  struct Open {
    std::shared_ptr<Node> node;
    OpenMode mode = OpenMode::kRead;
    uint64_t position = 0;
  };
  static std::string normal(const std::string& path);
  static std::string parent(const std::string& path);

  std::map<std::string, std::shared_ptr<Node>> nodes_;
  std::map<int, Open> open_;
  int next_fd_ = 3;
  uint64_t capacity_ = UINT64_MAX;
};

}  // namespace host
