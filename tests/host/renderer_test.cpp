// The renderer seen through a terminal: colours, double-byte and katakana
// glyphs, control glyphs, damage-only repaint, the cursor, the small-terminal
// notice and the status line.
#include "host/renderer.h"

#include <gtest/gtest.h>

#include "host/fake_terminal.h"
#include "host/view_rows.h"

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
  // Word-wrapped to the width: nothing of it is cut.
  EXPECT_EQ(small.row(0).substr(0, 60),
            "KORVETUN needs a terminal of at least 80 x 24; this one is  ");
  EXPECT_EQ(small.row(1).substr(0, 9), "60 x 20. ");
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

TEST(ViewRows, TheShortViewShowsRows0To23UnlessTheBottomRowIsWhatMatters) {
  struct Case {
    const char* what;
    int terminal_rows;
    int cursor_row;  // -1: hidden
    bool top_used, bottom_used;
    int top;
  };
  for (const Case& c : std::vector<Case>{
           {"the whole screen fits", 25, 24, true, true, 0},
           {"a fresh screen", 24, 2, true, false, 0},
           {"the cursor on the bottom row", 24, 24, true, true, 1},
           {"the cursor on the top row", 24, 0, true, true, 0},
           {"only the bottom row in use, cursor hidden", 24, -1, false, true, 1},
           {"both in use, the cursor between them", 24, 12, true, true, 0},
           {"a menu at the top, cursor hidden", 24, -1, true, false, 0},
       }) {
    pc::Video video;
    if (c.cursor_row < 0) video.set_cursor_shape(0x20, 0);
    else video.set_cursor_position(static_cast<uint8_t>(c.cursor_row), 0);
    if (c.top_used) video.put_cell(0, 5, pc::Cell{'T', 0x07});
    if (c.bottom_used) video.put_cell(24, 5, pc::Cell{'B', 0x07});
    EXPECT_EQ(host::view_top_row(video, c.terminal_rows), c.top) << c.what;
  }
  pc::Video coloured;
  coloured.put_cell(24, 0, pc::Cell{' ', 0x70});  // a bar of colour is in use
  EXPECT_FALSE(host::row_blank(coloured, 24));
  EXPECT_TRUE(host::row_blank(coloured, 23));
}

TEST(Renderer, OneRowShortTheViewMovesWithTheCursorAndTheWholeScreenComesBack) {
  Screen s;
  FakeTerminal short_terminal(24, 80);
  s.renderer.resize(24, 80);
  s.write(0, 0, "top");
  s.write(23, 0, "row 23");
  s.video.set_cursor_position(5, 3);
  std::string out;
  s.renderer.frame(s.video, out);
  short_terminal.feed(out);
  EXPECT_EQ(short_terminal.row(0).substr(0, 3), "top");
  EXPECT_EQ(short_terminal.row(23).substr(0, 6), "row 23");
  EXPECT_EQ(short_terminal.cursor_row(), 5);

  // A program's line on the bottom row, the cursor after it: the view
  // follows, row 0 goes out of sight, nothing else moves out of place.
  s.write(24, 0, "row 24");
  s.video.set_cursor_position(24, 6);
  out.clear();
  s.renderer.frame(s.video, out);
  short_terminal.feed(out);
  EXPECT_EQ(s.renderer.view_top(), 1);
  EXPECT_EQ(short_terminal.row(23).substr(0, 6), "row 24");
  EXPECT_EQ(short_terminal.row(22).substr(0, 6), "row 23");
  EXPECT_EQ(short_terminal.cursor_row(), 23);
  EXPECT_EQ(short_terminal.cursor_column(), 6);

  s.renderer.resize(25, 80);
  s.frame();
  EXPECT_EQ(s.renderer.view_top(), 0);
  EXPECT_EQ(s.terminal.row(0).substr(0, 3), "top");
  EXPECT_EQ(s.terminal.row(24).substr(0, 6), "row 24");
  EXPECT_EQ(s.terminal.cursor_row(), 24);
}

TEST(Renderer, TheStartUpHintStandsOnTheStatusLineOrOverABlankBottomRowOnly) {
  const std::string hint = "F1 menu \u00B7 F1 Z 1 quits";
  {
    Screen s;
    FakeTerminal tall(26, 80);
    s.renderer.resize(26, 80);
    s.renderer.set_hint(hint);
    s.renderer.set_status("COM1: pty /dev/pts/9");
    std::string out;
    s.renderer.frame(s.video, out);
    tall.feed(out);
    EXPECT_EQ(tall.row(25).substr(0, hint.size() + 22), hint + "  COM1: pty /dev/pts/9");
    EXPECT_EQ(tall.row(24).find_first_not_of(' '), std::string::npos);
    // A message too long for both: the message is what stays.
    const std::string message = "COM1: peer disconnected, waiting for the next on 127.0.0.1:55393";
    s.renderer.set_status(message);
    out.clear();
    s.renderer.frame(s.video, out);
    tall.feed(out);
    EXPECT_EQ(tall.row(25).substr(0, message.size()), message);
    s.renderer.set_status("COM1: pty /dev/pts/9");
    s.renderer.set_hint("");
    out.clear();
    s.renderer.frame(s.video, out);
    tall.feed(out);
    EXPECT_EQ(tall.row(25).substr(0, 21), "COM1: pty /dev/pts/9 ");
  }
  for (int rows : {24, 25}) {
    Screen s;
    FakeTerminal terminal(rows, 80);
    s.renderer.resize(rows, 80);
    s.renderer.set_hint(hint);
    std::string out;
    s.renderer.frame(s.video, out);
    terminal.feed(out);
    EXPECT_EQ(terminal.row(rows - 1).substr(0, hint.size()), hint) << rows;
    // The row comes into use: the hint gives way to it.
    s.write(rows - 1, 0, "in use");
    out.clear();
    s.renderer.frame(s.video, out);
    terminal.feed(out);
    EXPECT_EQ(terminal.row(rows - 1).substr(0, 7), "in use ") << rows;
  }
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
