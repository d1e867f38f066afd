// Reading and writing the command line's own files.
#include "host/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace host {

// Moves whole files between the host and memory through plain descriptors, answering only true or
// false, so a caller that wants the reason has to keep its own message.
bool read_text_file(const std::string& path, std::string& content, size_t limit) {
  content.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::array<char, 4096> buffer{};
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A signal that interrupts the read is no failure, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    // Checked before the append, so content never exceeds limit; exactly limit bytes still pass.
    if (n < 0 || content.size() + static_cast<size_t>(n) > limit) {
      ok = false;
      break;
    }
    content.append(buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

bool write_text_file(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // A close can report a late write error, so its result counts too.
  return ::close(fd) == 0 && done == content.size();
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace host
