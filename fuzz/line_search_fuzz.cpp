// Any pattern against any received data: the searches of the wait commands
// never read outside either, the plain search agrees with a byte-by-byte
// search, and the wildcard search finds a match exactly where the
// whole-string match accepts a run of the window. The data also goes through
// a receive window, which must keep the last 1,023 bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "program/receive_window.h"
#include "program/wildcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t pattern_length = std::min<size_t>(data[0], size - 1);
  const std::span<const uint8_t> pattern(data + 1, pattern_length);
  const std::span<const uint8_t> received(data + 1 + pattern_length, size - 1 - pattern_length);

  kv::ReceiveWindow window;
  for (uint8_t b : received) window.feed(b);
  const auto content = window.content();
  const size_t kept = std::min(received.size(), kv::ReceiveWindow::kCapacity);
  if (content.size() != kept || !std::equal(content.begin(), content.end(), received.end() - kept))
    std::abort();

  const bool plain = kv::plain_contains(content, pattern);
  // An empty pattern occurs everywhere, in empty data too.
  const bool reference =
      pattern.empty() ||
      std::search(content.begin(), content.end(), pattern.begin(), pattern.end()) != content.end();
  if (plain != reference) std::abort();

  const size_t elements = kv::wildcard_elements(pattern);
  bool any = false;
  for (size_t at = 0; at + elements <= content.size() && !any; ++at)
    any = kv::wildcard_equals(content.subspan(at, elements), pattern);
  if (kv::wildcard_contains(content, pattern) != any) std::abort();
  return 0;
}
