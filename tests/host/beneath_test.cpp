// The host file system confined beneath its roots: every operation on a path
// through a symlink that leads out of the root fails and leaves the outside
// as it was, both by openat2 and by the careful walk, while the same
// operations unconfined reach the outside; paths inside keep working.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "host/filesystem.h"

namespace {

// Checks host::PosixFileSystem on a scratch directory that holds a root, an outside directory
// beside it and two symlinks from the root to the outside. The operations delete, move and create
// files, so every run builds a Tree of its own, whose destructor removes it. A confined run first
// names the root with confine, then chooses the lookup with set_walk_only, and only then touches
// paths. The unconfined run is the control: it proves that the link really leads out, so that a
// failure in the other modes can be put down to the confinement.
struct Tree {
  std::string top, root, outside;
  Tree() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kvbeneath-XXXXXX";
    top = mkdtemp(pattern);
    root = top + "/root";
    outside = top + "/outside";
    ::mkdir(root.c_str(), 0755);
    ::mkdir(outside.c_str(), 0755);
    ::mkdir((outside + "/empty").c_str(), 0755);
    ::mkdir((root + "/sub").c_str(), 0755);
    write(outside + "/f", "outside");
    write(root + "/in.txt", "inside");
    // LINK stands for a directory in the middle of a path, FLINK for a file at its end, because a
    // lookup has to stop both. The targets are absolute.
    [[maybe_unused]] int a = ::symlink(outside.c_str(), (root + "/LINK").c_str());
    [[maybe_unused]] int b = ::symlink((outside + "/f").c_str(), (root + "/FLINK").c_str());
  }
  // rm removes the symlinks themselves and does not follow them. A file left read-only is no
  // obstacle, since deleting needs write permission on the directory.
  ~Tree() { [[maybe_unused]] int r = std::system(("rm -rf " + top).c_str()); }
  static void write(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  // lstat looks at the name itself, so a symlink counts as existing even if its target is gone.
  bool exists(const std::string& path) const {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }
  // Reads the owner's write bit instead of asking access(), which would grant root the write
  // whatever the mode says. A missing file counts as not writable.
  bool writable(const std::string& path) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0;
  }
};

TEST(Beneath, NoOperationLeadsOutThroughASymlink) {
  struct Case {
    const char* what;
    // Returns whether the operation succeeded. Descriptors are closed here, as the caller sees
    // only the bool.
    std::function<bool(host::PosixFileSystem&, const Tree&)> op;
    // What the outside looks like had the operation got through.
    std::function<bool(const Tree&)> reached;
  };
  // reached is null where the operation only reads: it leaves no trace outside, so its return
  // value has to tell alone.
  const Case cases[] = {
      {"open through a linked directory",
       [](host::PosixFileSystem& fs, const Tree& t) {
         const int fd = fs.open(t.root + "/LINK/f", host::OpenMode::kRead);
         if (fd >= 0) fs.close(fd);
         return fd >= 0;
       },
       nullptr},
      {"open a linked file",
       [](host::PosixFileSystem& fs, const Tree& t) {
         const int fd = fs.open(t.root + "/FLINK", host::OpenMode::kRead);
         if (fd >= 0) fs.close(fd);
         return fd >= 0;
       },
       nullptr},
      {"create", [](host::PosixFileSystem& fs, const Tree& t) {
         const int fd = fs.create(t.root + "/LINK/new");
         if (fd >= 0) fs.close(fd);
         return fd >= 0;
       }, [](const Tree& t) { return t.exists(t.outside + "/new"); }},
      {"stat", [](host::PosixFileSystem& fs, const Tree& t) {
         host::FileInfo info;
         return fs.stat(t.root + "/LINK/f", info);
       }, nullptr},
      {"list", [](host::PosixFileSystem& fs, const Tree& t) {
         std::vector<host::DirEntry> entries;
         return fs.list(t.root + "/LINK", entries);
       }, nullptr},
      {"unlink", [](host::PosixFileSystem& fs, const Tree& t) { return fs.unlink(t.root + "/LINK/f"); },
       [](const Tree& t) { return !t.exists(t.outside + "/f"); }},
      {"rename", [](host::PosixFileSystem& fs, const Tree& t) {
         // Only the source leads out; the target lies directly in the root.
         return fs.rename(t.root + "/LINK/f", t.root + "/got");
       }, [](const Tree& t) { return !t.exists(t.outside + "/f"); }},
      {"mkdir", [](host::PosixFileSystem& fs, const Tree& t) { return fs.mkdir(t.root + "/LINK/d"); },
       [](const Tree& t) { return t.exists(t.outside + "/d"); }},
      {"rmdir", [](host::PosixFileSystem& fs, const Tree& t) { return fs.rmdir(t.root + "/LINK/empty"); },
       [](const Tree& t) { return !t.exists(t.outside + "/empty"); }},
      {"read-only", [](host::PosixFileSystem& fs, const Tree& t) {
         // Takes FLINK and not LINK/f, so that the last part of the path is the link and a mode
         // change that followed it would land on the outside file.
         return fs.set_read_only(t.root + "/FLINK", true);
       }, [](const Tree& t) { return !t.writable(t.outside + "/f"); }},
  };
  for (const Case& c : cases) {
    for (int mode = 0; mode < 3; ++mode) {  // unconfined, openat2, the walk
      SCOPED_TRACE(std::string(c.what) + " in mode " + std::to_string(mode));
      Tree t;
      host::PosixFileSystem fs;
      if (mode > 0) {
        ASSERT_TRUE(fs.confine({t.root}));
      }
      fs.set_walk_only(mode == 2);
      EXPECT_EQ(c.op(fs, t), mode == 0);
      if (c.reached) {
        // Checked apart from the return value, since an operation could report failure and still
        // have changed the outside.
        EXPECT_EQ(c.reached(t), mode == 0);
      }
    }
  }
}

TEST(Beneath, PathsInsideTheRootStillWork) {
  for (bool walk : {false, true}) {
    SCOPED_TRACE(walk);
    Tree t;
    host::PosixFileSystem fs;
    ASSERT_TRUE(fs.confine({t.root}));
    fs.set_walk_only(walk);
    const int fd = fs.open(t.root + "/in.txt", host::OpenMode::kRead);
    ASSERT_GE(fd, 0);
    fs.close(fd);
    // The steps from here build on each other: this file is renamed, made read-only and then
    // deleted under its new name.
    const int made = fs.create(t.root + "/sub/new.txt");
    ASSERT_GE(made, 0);
    fs.close(made);
    EXPECT_TRUE(fs.rename(t.root + "/sub/new.txt", t.root + "/moved.txt"));
    EXPECT_TRUE(fs.mkdir(t.root + "/dir"));
    EXPECT_TRUE(fs.rmdir(t.root + "/dir"));
    EXPECT_TRUE(fs.set_read_only(t.root + "/moved.txt", true));
    EXPECT_TRUE(fs.unlink(t.root + "/moved.txt"));
    std::vector<host::DirEntry> entries;
    ASSERT_TRUE(fs.list(t.root, entries));
    bool saw_in = false, saw_link = false;
    for (const auto& e : entries) {
      saw_in |= e.name == "in.txt";
      saw_link |= e.name == "LINK" || e.name == "FLINK";
    }
    EXPECT_TRUE(saw_in);
    EXPECT_FALSE(saw_link);  // entries that lead out are not listed
    uint64_t free_bytes = 0, total = 0;
    EXPECT_TRUE(fs.free_space(t.root, free_bytes, total));
    // Outside every root is outside.
    EXPECT_LT(fs.open(t.outside + "/f", host::OpenMode::kRead), 0);
  }
}

}  // namespace
