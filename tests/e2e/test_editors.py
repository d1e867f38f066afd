"""The line editors as a user meets them: F8 composes lines below the live
terminal and sends them to the demo host, F9 picks, edits and sends one of
the twelve stored lines and saves them to ED12, which the next start reads
back (in tmux, and headless with a key script)."""

import os

import kvtest

KV = kvtest.binary()


def test_f8_and_f9_talk_to_the_demo_host():
    with kvtest.workdir({"ED12": "echo stored line\r\n"}) as d, kvtest.Tmux(cwd=d) as t:
        t.run(f"{KV}")
        t.wait_for("login:")
        t.send_keys("F8")
        t.send_text("guest")
        # The edit line is the screen's row 23, under the terminal area.
        kvtest.check(kvtest.wait_until(lambda: t.rows()[23].startswith("guest")),
                     "the edit line holds the text", t.screen())
        kvtest.check("login: guest" not in t.screen(), "nothing was sent yet", t.screen())
        t.send_keys("Enter")
        t.wait_for("Password:")
        kvtest.check(kvtest.wait_until(lambda: not t.rows()[23].strip()),
                     "Enter empties the edit line", t.screen())
        t.send_text("guest")
        t.send_keys("Enter")
        t.wait_for("guest@demo>")
        # Down sends and keeps the line: twice.
        t.send_text("echo composed")
        t.send_keys("Down")
        t.wait_for("guest@demo> echo composed")
        t.send_keys("Down")
        kvtest.check(kvtest.wait_until(lambda: t.screen().count("echo composed") >= 3),
                     "Down sent the kept line again", t.screen())
        kvtest.check(kvtest.wait_until(lambda: t.rows()[23].startswith("echo composed")),
                     "Down keeps the text", t.screen())
        t.send_keys("Home")
        kvtest.check(kvtest.wait_until(lambda: not t.rows()[23].strip()), "Home empties the line",
                     t.screen())
        # F8 again closes the editor; keys go straight to the host again.
        t.send_keys("F8")
        t.send_text("date")
        t.send_keys("Enter")
        t.wait_for("guest@demo> date")

        # F9: the twelve lines, the first one read from ED12 at start.
        t.send_keys("F9")
        t.wait_for(" Send character editor")
        kvtest.check("echo stored line" in t.screen(), "ED12 was read", t.screen())
        t.send_keys("Enter")
        t.wait_for(" Send character editor", gone=True)
        t.wait_for("guest@demo> echo stored line")
        # Edit line 2, send it, and save the lines with F6.
        t.send_keys("F9")
        t.wait_for(" Send character editor")
        t.send_keys("Down")
        t.send_text("echo second\\tline")
        t.send_keys("Enter")
        t.wait_for("guest@demo> echo second")
        t.send_keys("F9")
        t.wait_for(" Send character editor")
        t.send_keys("F6")
        path = os.path.join(d, "ED12")
        expected = b"echo stored line\r\necho second\\tline\r\n" + b"\r\n" * 10
        kvtest.check(kvtest.wait_until(lambda: open(path, "rb").read() == expected),
                     "F6 saved the twelve lines", open(path, "rb").read())
        t.send_keys("Escape")
        t.wait_for(" Send character editor", gone=True)
        t.send_keys("F1")
        t.wait_for("main menu")
        t.send_text("z")
        t.wait_for("KORVETUN end?")
        t.send_text("1")
        t.wait_for("END  of KORVETUN Ver. E3.32b")


def test_headless_start_in_editor_and_the_saved_lines_at_the_next_start():
    with kvtest.workdir({"HPRI": "*C\r\n"}) as d:
        # Keys typed while start-up reads HPRI would stop the reading.
        keys = ("{SCREEN 00015}abc{TAB}x{ENTER}{WAIT 300}"
                "{F9}{SCREEN Send character editor}{HOME}line one\\^{ENTER}{WAIT 300}"
                "{F9}{SCREEN Send character editor}{F6}{WAIT 300}{ESC}{WAIT 100}")
        r = kvtest.run_headless(KV, keys=keys, args=["--com1", "loop"], cwd=d,
                                exit_after_program=False)
        kvtest.check(r.returncode == 0, "clean exit", r)
        with open(os.path.join(d, "ED12"), "rb") as f:
            saved = f.read()
        kvtest.check(saved == b"line one\\^\r\n" + b"\r\n" * 11, "ED12 saved", saved)
        # The next start reads the line back; F9 and F9 again sends it without CR.
        r = kvtest.run_headless(KV, keys="{SCREEN 00015}{F9}{SCREEN line one}{F9}{WAIT 300}",
                                args=["--com1", "loop"], cwd=d, exit_after_program=False)
        kvtest.check(r.returncode == 0, "clean exit", r)
        kvtest.check(any(row.startswith("line one") for row in r.rows),
                     "the line read back came back over the loop", r)


kvtest.main(test_f8_and_f9_talk_to_the_demo_host,
            test_headless_start_in_editor_and_the_saved_lines_at_the_next_start)
