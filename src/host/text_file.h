// Whole small files in and out for the command line's own files (the key
// script, the screen dump), outside the virtual PC's DOS.
#pragma once

#include <string>
#include <string_view>

namespace host {

bool read_text_file(const std::string& path, std::string& content, size_t limit);
bool write_text_file(const std::string& path, std::string_view content);
bool is_directory(const std::string& path);

}  // namespace host
