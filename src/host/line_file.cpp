// Writing the trace and the recording.
#include "host/line_file.h"

#include <cerrno>
#include <cstring>

namespace host {

// Keeps one stdio stream whose pointer is the whole state: open sets it, a failed write or flush
// reports once through fail and clears it, and write, flush and close then do nothing.
bool LineFile::open(const std::string& path, std::string_view what) {
  path_ = path;
  what_ = what;
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) {
    const std::string text = "korvetun: cannot write the " + what_ + " " + path_ + ": " +
                             std::strerror(errno) + " (the run goes on without it)\n";
    std::fputs(text.c_str(), stderr);
    return false;
  }
  return true;
}

void LineFile::fail() {
  // The text is built before fclose, which may change the errno that strerror reads.
  const std::string text = "korvetun: writing the " + what_ + " " + path_ + " failed: " +
                           std::strerror(errno) + " (the run goes on without it)\n";
  std::fputs(text.c_str(), stderr);
  std::fclose(file_);
  file_ = nullptr;
}

void LineFile::write(std::string_view text) {
  if (file_ == nullptr) return;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail();
}

void LineFile::flush() {
  if (file_ != nullptr && std::fflush(file_) != 0) fail();
}

void LineFile::close() {
  if (file_ == nullptr) return;
  // fclose writes out what is still buffered, so a full disk may show only here; the stream is
  // gone either way.
  if (std::fclose(file_) != 0) {
    const std::string text = "korvetun: writing the " + what_ + " " + path_ + " failed: " +
                             std::strerror(errno) + "\n";
    std::fputs(text.c_str(), stderr);
  }
  file_ = nullptr;
}

}  // namespace host
