// Any bytes through the line maps and the UTF-8 line character set, both
// ways: the PC always gets whole Shift-JIS characters, the line always gets
// valid UTF-8, the last map of a list always holds for what comes out, and
// no map at all changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/cp932.h"
#include "host/line_maps.h"

namespace {

bool whole_sjis(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    if (!host::is_sjis_lead(b)) continue;
    if (i + 1 >= s.size() || !host::is_sjis_trail(static_cast<uint8_t>(s[i + 1]))) return false;
    ++i;
  }
  return true;
}

bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// What the last map of a list promises about everything after it.
bool last_map_holds(host::ByteMap last, const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (last == host::ByteMap::kDropCr && c == '\r') return false;
    if (last == host::ByteMap::kLfToCrLf && c == '\n' && (i == 0 || s[i - 1] != '\r')) return false;
    if (last == host::ByteMap::kCrToCrLf && c == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // First byte: up to three maps, two bits each (0: none); second: the character set.
  host::LineMaps maps;
  for (int k = 0; k < 3; ++k) {
    const int m = (data[0] >> (2 * k)) & 3;
    if (m != 0) maps.in.push_back(static_cast<host::ByteMap>(m - 1));
  }
  if ((data[0] & 0xC0) != 0) maps.out.push_back(host::ByteMap::kCrToCrLf);
  maps.utf8 = (data[1] & 1) != 0;
  const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);

  host::LineConversion conversion(maps);
  std::string received, sent;
  for (char c : input) conversion.received(static_cast<uint8_t>(c), received);
  for (char c : input) conversion.sent(static_cast<uint8_t>(c), sent);

  if (maps.utf8 && maps.in.empty() && !whole_sjis(received)) std::abort();
  if (maps.utf8 && !valid_utf8(sent)) std::abort();
  if (!maps.in.empty() && !maps.utf8 && !last_map_holds(maps.in.back(), received)) std::abort();
  if (!maps.out.empty() && !maps.utf8 && !last_map_holds(maps.out.back(), sent)) std::abort();
  if (maps.empty() && (received != input || sent != input)) std::abort();
  return 0;
}
