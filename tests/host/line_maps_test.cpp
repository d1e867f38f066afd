// The line maps and the UTF-8 line character set between a line and its
// UART: bytes from the line against the bytes the PC sees, bytes the PC
// sends against the bytes on the line, and the names the options take.
#include "host/line_maps.h"

#include <gtest/gtest.h>

#include <string>

#include "host/backends/memory_line.h"

namespace {

struct Mapped {
  host::MemoryLine* peer = nullptr;
  std::unique_ptr<host::LineBackend> line;
};

Mapped mapped(const char* imap, const char* omap, bool utf8) {
  host::LineMaps maps;
  std::string error;
  if (*imap != 0) {
    EXPECT_TRUE(host::parse_in_maps(imap, maps.in, error)) << error;
  }
  if (*omap != 0) {
    EXPECT_TRUE(host::parse_out_maps(omap, maps.out, error)) << error;
  }
  maps.utf8 = utf8;
  auto memory = std::make_unique<host::MemoryLine>();
  Mapped m;
  m.peer = memory.get();
  m.line = host::map_line(std::move(memory), maps);
  return m;
}

struct Case {
  const char* imap;
  const char* omap;
  bool utf8;
  std::string in;   // from the line, or from the PC
  std::string out;  // what the PC sees, or what goes on the line
};

TEST(LineMaps, ReceivedBytesAsThePcSeesThem) {
  const Case cases[] = {
      {"lfcrlf", "", false, "a\nb\r", "a\r\nb\r"},
      {"crlf", "", false, "a\rb\n", "a\r\nb\n"},
      {"crcrlf", "", false, "a\r", "a\r\n"},
      {"igncr", "", false, "a\r\nb\r", "a\nb"},
      // In the order given.
      {"igncr,lfcrlf", "", false, "a\r\n", "a\r\n"},
      {"lfcrlf,igncr", "", false, "a\r\n", "a\n"},
      {"", "", false, "\r\n\xFF\x93", "\r\n\xFF\x93"},
      {"", "", true, "A\xE6\x97\xA5\xE6\x9C\xAC", "A\x93\xFA\x96\x7B"},  // 日本
      {"", "", true, "\xEF\xBD\xB1", "\xB1"},                            // half-width katakana
      {"", "", true, "\xF0\x9F\x98\x80!", "?!"},                         // no Shift-JIS form
      {"", "", true, "\xFF\x80" "a", "??a"},
      {"", "", true, "\xC3(", "?("},
      {"", "", true, "\xE6\x97" "A", "??A"},
      {"", "", true, "\xC0\xAF", "??"},          // overlong
      {"", "", true, "\xED\xA0\x80", "???"},     // a surrogate
      {"", "", true, "\xF4\x90\x80\x80", "????"},  // past U+10FFFF
      {"lfcrlf", "", true, "\xE6\x97\xA5\n", "\x93\xFA\r\n"},
  };
  for (const Case& c : cases) {
    Mapped m = mapped(c.imap, c.omap, c.utf8);
    std::string seen;
    // A byte at a time, each its own read: a character split across reads
    // comes out whole.
    for (char b : c.in) {
      m.peer->push(std::string(1, b));
      host::ReceivedByte r;
      while (m.line->receive(r)) seen += static_cast<char>(r.value);
    }
    EXPECT_EQ(seen, c.out) << "imap " << c.imap << " utf8 " << c.utf8 << " in " << testing::PrintToString(c.in);
  }
}

TEST(LineMaps, SentBytesAsTheyGoOnTheLine) {
  const Case cases[] = {
      {"", "crlf", false, "a\rb\n", "a\r\nb\n"},
      {"lfcrlf", "", false, "a\nb", "a\nb"},  // a received map leaves what is sent
      {"", "", true, "A\x93\xFA\x96\x7B", "A\xE6\x97\xA5\xE6\x9C\xAC"},
      {"", "", true, "\xB1", "\xEF\xBD\xB1"},
      {"", "", true, "\x93\r", "?\r"},  // a lead byte without its second byte
      {"", "", true, "\x80\xA0\xFD", "???"},
      {"", "crlf", true, "\x93\xFA\r", "\xE6\x97\xA5\r\n"},
  };
  for (const Case& c : cases) {
    Mapped m = mapped(c.imap, c.omap, c.utf8);
    for (char b : c.in) EXPECT_TRUE(m.line->transmit(static_cast<uint8_t>(b)));
    EXPECT_EQ(m.peer->transmitted(), c.out) << "omap " << c.omap << " in " << testing::PrintToString(c.in);
  }
}

TEST(LineMaps, APeerThatTakesLessHoldsTheRestBack) {
  Mapped m = mapped("", "", true);
  m.peer->set_transmit_room(2);
  EXPECT_TRUE(m.line->transmit(0x93));
  EXPECT_TRUE(m.line->transmit(0xFA));  // three bytes made, two taken
  EXPECT_FALSE(m.line->transmit('A'));
  m.peer->set_transmit_room(10);
  m.line->service(0);
  EXPECT_TRUE(m.line->transmit('A'));
  EXPECT_EQ(m.peer->transmitted(), "\xE6\x97\xA5" "A");
}

TEST(LineMaps, NamesAreCheckedAndNoMapsLeavesTheLineAsItIs) {
  std::vector<host::ByteMap> maps;
  std::string error;
  EXPECT_FALSE(host::parse_in_maps("lfcrlf,crcr", maps, error));
  EXPECT_EQ(error, "\"crcr\" is not a map (lfcrlf, crlf or igncr)");
  EXPECT_FALSE(host::parse_out_maps("igncr", maps, error));
  EXPECT_FALSE(host::parse_in_maps("crlf,", maps, error));
  bool utf8 = false;
  EXPECT_TRUE(host::parse_charset("UTF-8", utf8, error) && utf8);
  EXPECT_FALSE(host::parse_charset("latin1", utf8, error));
  auto memory = std::make_unique<host::MemoryLine>();
  host::LineBackend* raw = memory.get();
  EXPECT_EQ(host::map_line(std::move(memory), {}).get(), raw);
}

}  // namespace
