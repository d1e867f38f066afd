// A file the host writes line by line beside the run (the trace, the
// recording): a write that fails is reported once on standard error and the
// run goes on without the file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace host {

class LineFile {
 public:
  LineFile() = default;
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  ~LineFile() { close(); }

  // False (reported on standard error) when the file cannot be created.
  bool open(const std::string& path, std::string_view what);
  bool is_open() const { return file_ != nullptr; }
  void write(std::string_view text);
  void flush();
  void close();

  // The sink form of write, for the system's tracer.
  static void sink(void* context, std::string_view line) { static_cast<LineFile*>(context)->write(line); }

 private:
  void fail();

  std::FILE* file_ = nullptr;
  std::string path_;
  std::string what_;
};

}  // namespace host
