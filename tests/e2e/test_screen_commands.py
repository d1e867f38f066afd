"""A command program that writes coloured text where it chose and reads a
typed line and a key, headless and in a real terminal."""

import time

import kvtest

from test_screen import colours_at

KV = kvtest.binary()

ASK = (
    'KEYRSOFF\r\n'
    'WMEM "NAME"\r\n'
    'CLS\r\n'
    'COLOR "#4"\r\n'
    'LOCATE "#5,#10"\r\n'
    'DISP "Your name? "\r\n'
    'INPUTWM "NAME,20"\r\n'
    'COLOR "#26"\r\n'
    'LOCATE "#8,#1"\r\n'
    'DISP "Hello, "\r\n'
    'PRINTWM "NAME"\r\n'
    'COLOR "#7"\r\n'
    'DISP "Any key:"\r\n'
    'TIMINKEY "NAME,30"\r\n'
    'GOTO "GOT"\r\n'
    'END "0"\r\n'
    'LABEL "GOT"\r\n'
    'DISP "key=#91_"\r\n'
    'PRINTWM "NAME;"\r\n'
    'DISP "#93_#13_#10_"\r\n'
    'END "1"\r\n'
)


def test_headless_question_and_answer():
    with kvtest.workdir({"ASK.PRG": ASK}) as d:
        r = kvtest.run_headless(KV, program="ASK", args=["--com1", "loop"], cwd=d, timeout=20,
                                # The question stands one pass before the field opens:
                                # a key typed in between would go to the terminal.
                                keys="{SCREEN Your name?}{WAIT 300}Taro{ENTER}{SCREEN Any key:}q")
        kvtest.check(r.returncode == 0, "the program ended by END", r)
        kvtest.check(r.rows[4].startswith(" " * 9 + "Your name? Taro"),
                     "question at row 5, column 10", r)
        kvtest.check(r.rows[7].startswith("Hello, Taro"), "answer at row 8", r)
        kvtest.check(r.contains("key=[q]"), "the key the program waited for", r)


def test_colours_and_typing_in_a_real_terminal():
    with kvtest.workdir({"ASK.PRG": ASK}) as d, kvtest.Tmux(cwd=d) as t:
        t.run(f"{KV} --com1 loop ASK")
        t.wait_for("Your name?")
        time.sleep(0.3)  # the field opens in the pass after the question
        t.send_text("Hanako")
        t.wait_for("Your name? Hanako")
        t.send_keys("Enter")
        t.wait_for("Hello, Hanako")
        rows = t.rows()
        kvtest.check(rows[4].startswith(" " * 9 + "Your name? Hanako"), "question placed",
                     t.screen())
        colours = t.rows(colours=True)
        kvtest.check(colours_at(colours[4], "Your name?")[0] == 92,
                     "question in bright green", repr(colours[4]))
        fg, bg = colours_at(colours[7], "Hello")
        kvtest.check(bg == 43 and fg in (30, None), "answer black on yellow", repr(colours[7]))
        t.send_text("z")
        t.wait_for("key=[z]")
        t.wait_for("Program operation end")
        t.send_keys("F1")
        t.wait_for("main menu")
        t.send_text("z")
        t.wait_for("KORVETUN end?")
        t.send_text("1")
        t.wait_for("END  of KORVETUN")


if __name__ == "__main__":
    kvtest.main(test_headless_question_and_answer, test_colours_and_typing_in_a_real_terminal)
