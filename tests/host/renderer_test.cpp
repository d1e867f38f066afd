// The renderer seen through a terminal: colours, double-byte and katakana
// glyphs, control glyphs, damage-only repaint, the cursor, the small-terminal
// notice and the status line.
#include "host/renderer.h"

#include <gtest/gtest.h>

#include "host/fake_terminal.h"

namespace {

using testing_support::FakeTerminal;

struct Screen {
  host::Cp932 cp932;
  host::Renderer renderer{cp932};
  pc::Video video;
  FakeTerminal terminal{25, 80};

  std::string frame() {
    std::string out;
    renderer.frame(video, out);
    terminal.feed(out);
    return out;
  }
  void write(int row, int column, std::string_view bytes, uint8_t attr = 0x07) {
    for (size_t i = 0; i < bytes.size(); ++i)
      video.put_cell(row, column + static_cast<int>(i), pc::Cell{static_cast<uint8_t>(bytes[i]), attr});
  }
};

TEST(Renderer, AttributeBytesBecomeTheSixteenAnsiColours) {
  const struct {
    uint8_t attr;
    std::string_view sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"},  // light grey on black
      {0x0F, "\x1b[0;97;40m"},  // bright white
      {0x1E, "\x1b[0;93;44m"},  // yellow on blue
      {0x4A, "\x1b[0;92;41m"},  // light green on red
      {0x30, "\x1b[0;30;46m"},  // black on cyan
      {0x65, "\x1b[0;35;43m"},  // magenta on brown
      {0xC1, "\x1b[0;34;101m"},  // bit 7: bright red background
      {0xF8, "\x1b[0;90;107m"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::sgr_of(c.attr), c.sgr) << int(c.attr);

  Screen s;
  s.write(3, 10, "Hi", 0x1E);
  s.frame();
  EXPECT_EQ(s.terminal.at(3, 10).text, "H");
  EXPECT_EQ(s.terminal.at(3, 11).sgr, "\x1b[0;93;44m");
}

TEST(Renderer, ShiftJisPairsKatakanaAndControlBytesShowAsGlyphs) {
  Screen s;
  // "漢字" (8ABF 8E9A), half-width "ｱｲ" (B1 B2), then NUL, 01h, 1Bh, 7Fh, and
  // a lead byte with no valid second byte.
  s.write(0, 0, "\x8A\xBF\x8E\x9A" "A\xB1\xB2");
  s.write(1, 0, std::string_view("\x00\x01\x1B\x7F" "B\x81 C\x80", 10));
  s.write(2, 78, "\x88\x9F");  // a pair that starts in the last column but one
  s.write(3, 79, "\x88");      // a lead byte with no room for its second byte
  s.frame();
  EXPECT_TRUE(s.terminal.row(0).starts_with("漢字Aｱｲ ")) << s.terminal.row(0);
  EXPECT_TRUE(s.terminal.at(0, 1).right_half);
  EXPECT_EQ(s.terminal.at(0, 4).text, "A");
  EXPECT_TRUE(s.terminal.row(1).starts_with(" ␁␛␡B? C? ")) << s.terminal.row(1);
  EXPECT_EQ(s.terminal.at(2, 78).text, "亜");
  EXPECT_EQ(s.terminal.at(3, 79).text, "?");
}

TEST(Renderer, AmbiguousWidthPairsAreBlankedAndTheCursorPlacedAfterThem) {
  Screen s;
  // Greek alpha (83 BF) is one cell wide in most terminals, two in East Asian ones.
  s.write(0, 0, "\x83\xBFX");
  const std::string out = s.frame();
  EXPECT_NE(out.find("  \x1b[1;1H\xCE\xB1\x1b[1;3HX"), std::string::npos);
  EXPECT_EQ(s.terminal.at(0, 0).text, "α");
  EXPECT_EQ(s.terminal.at(0, 1).text, " ");
  EXPECT_EQ(s.terminal.at(0, 2).text, "X");
}

TEST(Renderer, RepaintsOnlyWhatChanged) {
  Screen s;
  s.write(5, 0, "hello world");
  s.frame();
  EXPECT_EQ(s.frame(), "");  // nothing changed, nothing sent
  const size_t before = s.terminal.glyphs_written();
  s.write(5, 6, "W");
  s.frame();
  EXPECT_EQ(s.terminal.glyphs_written() - before, 1u);
  EXPECT_EQ(s.terminal.row(5).substr(0, 11), "hello World");

  // Changing the second byte of a pair redraws the pair; replacing a pair's
  // second byte by a plain character redraws the lead byte alone as well.
  s.write(6, 0, "\x8A\xBF");
  s.frame();
  s.write(6, 1, "\xC0");  // 8AC0 is another kanji
  s.frame();
  EXPECT_EQ(s.terminal.at(6, 0).text, "澗");
  s.write(6, 1, "!");  // no second byte of a pair
  s.frame();
  EXPECT_EQ(s.terminal.row(6).substr(0, 2), "?!");
}

TEST(Renderer, CursorFollowsTheVideoState) {
  Screen s;
  s.video.set_cursor_position(4, 7);
  s.frame();
  EXPECT_EQ(s.terminal.cursor_row(), 4);
  EXPECT_EQ(s.terminal.cursor_column(), 7);
  EXPECT_TRUE(s.terminal.cursor_visible());
  s.video.set_cursor_shape(0x20, 0x07);
  s.frame();
  EXPECT_FALSE(s.terminal.cursor_visible());
  s.video.set_cursor_shape(6, 7);
  s.write(0, 0, "abc");
  s.video.set_cursor_position(24, 79);
  s.frame();
  EXPECT_TRUE(s.terminal.cursor_visible());
  EXPECT_EQ(s.terminal.cursor_row(), 24);
  EXPECT_EQ(s.terminal.cursor_column(), 79);
}

TEST(Renderer, SmallTerminalGetsANoticeAndTheScreenComesBackWhenItGrows) {
  Screen s;
  s.write(0, 0, "KORVETUN");
  s.renderer.resize(20, 60);
  FakeTerminal small(20, 60);
  std::string out;
  s.renderer.frame(s.video, out);
  small.feed(out);
  EXPECT_EQ(small.row(0).substr(0, 60),
            "KORVETUN needs a terminal of at least 80 x 25; this one is 6");
  EXPECT_FALSE(small.cursor_visible());
  out.clear();
  s.renderer.frame(s.video, out);
  EXPECT_EQ(out, "");  // the notice is written once

  s.renderer.resize(25, 80);
  s.frame();
  EXPECT_EQ(s.terminal.row(0).substr(0, 8), "KORVETUN");
}

TEST(Renderer, StatusLineBelowTheScreenOnATallTerminal) {
  Screen s;
  s.renderer.resize(30, 100);
  FakeTerminal tall(30, 100);
  s.renderer.set_status("COM1: peer closed\x07");
  std::string out;
  s.renderer.frame(s.video, out);
  tall.feed(out);
  EXPECT_EQ(tall.row(25).substr(0, 17), "COM1: peer closed");
  EXPECT_EQ(tall.row(25).substr(17, 1), " ");  // control bytes are left out
  s.renderer.set_status("");
  out.clear();
  s.renderer.frame(s.video, out);
  tall.feed(out);
  EXPECT_EQ(tall.row(25).find_first_not_of(' '), std::string::npos);
}

TEST(ScreenText, RowsAsUtf8WithTrailingBlanksCut) {
  host::Cp932 cp932;
  pc::Video video;
  const std::string_view text = "\x83J\x83^\x83J\x83i kana \xB6\xC0\xB6\xC5";
  for (size_t i = 0; i < text.size(); ++i)
    video.put_cell(2, static_cast<int>(i), pc::Cell{static_cast<uint8_t>(text[i]), 0x07});
  video.put_cell(3, 0, pc::Cell{0x00, 0x07});
  video.put_cell(3, 1, pc::Cell{0x0D, 0x07});
  const std::string dump = host::screen_text(video, cp932);
  EXPECT_EQ(dump, "\n\nカタカナ kana ｶﾀｶﾅ\n ␍\n" + std::string(21, '\n'));
}

}  // namespace
