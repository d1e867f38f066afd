"""The screen in a real terminal: the banner, the main menu and its
highlight, and Shift-JIS text from the line shown as Japanese."""

import re

import kvtest

KV = kvtest.binary()
BANNER = "KORVETUN Ver. E3.32b (2019/07/05)"


def colours_at(row_with_colours, text):
    """(foreground, background) SGR codes in force where `text` starts in a
    captured row (None: the default)."""
    at = row_with_colours.find(text)
    fg = bg = None
    for params in re.findall(r"\x1b\[([0-9;]*)m", row_with_colours[:at]):
        for p in (params.split(";") if params else ["0"]):
            n = int(p or 0)
            if n == 0:
                fg = bg = None
            elif 30 <= n <= 37 or 90 <= n <= 97:
                fg = n
            elif 40 <= n <= 47 or 100 <= n <= 107:
                bg = n
            elif n == 39:
                fg = None
            elif n == 49:
                bg = None
    return fg, bg


def test_banner_menu_and_highlight():
    with kvtest.workdir() as d, kvtest.Tmux(cwd=d) as t:
        t.run(f"{KV} --com1 loop")
        t.wait_for(BANNER)
        rows = t.rows()
        kvtest.check(rows[0].startswith(BANNER), "banner at the top-left", "\n".join(rows))
        colours = t.rows(colours=True)
        kvtest.check(colours_at(colours[0], "KORVETUN")[0] == 96,
                     "banner in bright cyan", repr(colours[0]))
        t.send_keys("F1")
        t.wait_for("main menu")
        rows = t.rows()
        kvtest.check("KORVETUN Ver.E3.32b  main menu" in rows[0], "menu title", "\n".join(rows))
        kvtest.check("End of KORVETUN  = Z" in rows[1] and "12 Line editor   = K" in rows[1],
                     "two columns of labels", "\n".join(rows))
        kvtest.check("local echoback   = J" in rows[11], "the last label", "\n".join(rows))

        def highlighted():
            marked = []
            for i, row in enumerate(t.rows(colours=True)[1:12], start=1):
                for label in ("End of KORVETUN", "Text uploading", "12 Line editor"):
                    if label in row and colours_at(row, label)[1] == 43:
                        marked.append(label)
            return marked

        kvtest.check(highlighted() == ["End of KORVETUN"], "item 1 highlighted", highlighted())
        t.send_keys("Down")
        t.wait_for("Text uploading")
        kvtest.wait_until(lambda: highlighted() == ["Text uploading"], 5)
        kvtest.check(highlighted() == ["Text uploading"], "Down moves to item 3", highlighted())
        t.send_keys("Right")
        kvtest.wait_until(lambda: highlighted() == [], 5)
        t.send_keys("Escape")
        t.wait_for("main menu", gone=True)
        t.send_keys("F1")
        t.wait_for("main menu")
        t.send_text("z")
        t.wait_for("KORVETUN end?")
        t.send_text("1")
        t.wait_for("END  of KORVETUN")


def test_shift_jis_from_the_line_reads_as_japanese():
    peer = r"exec:printf '\202\240\223\372\226\173\214\352 \261\262'; sleep 30"
    with kvtest.workdir() as d, kvtest.Tmux(cwd=d) as t:
        t.run(f"{KV} --com1 \"{peer}\"")
        t.wait_for("あ日本語 ｱｲ")
        t.send_keys("F1")
        t.wait_for("main menu")
        t.send_text("z")
        t.wait_for("KORVETUN end?")
        t.send_text("1")
        t.wait_for("END  of KORVETUN")


if __name__ == "__main__":
    kvtest.main(test_banner_menu_and_highlight, test_shift_jis_from_the_line_reads_as_japanese)
