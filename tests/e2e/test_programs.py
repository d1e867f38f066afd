"""Command programs in the real binary: loaded at start-up, headless and in a
real terminal, with the load window's messages, run to their end."""

import kvtest

KV = kvtest.binary()
GOOD = 'LABEL "start"\r\nGOTO "later"\r\nEND "0"\r\nLABEL "later"\r\nEND "1"\r\n'
BAD = 'LABEL "start"\r\nSENDX "hello"\r\nEND "0"\r\n'


def test_headless_runs_and_reports_how_the_program_ended():
    with kvtest.workdir({"GOOD.PRG": GOOD, "BAD.PRG": BAD}) as d:
        r = kvtest.run_headless(KV, program="GOOD", cwd=d, timeout=20)
        kvtest.check(r.returncode == 0, "END gives status 0", r)
        kvtest.check(r.contains("Program operation end"), "END \"1\" announced its end", r)
        # The load window waits for a key after its error; the key script
        # answers once it has seen the messages.
        r = kvtest.run_headless(KV, program="BAD", cwd=d, timeout=20,
                                keys="{SCREEN 00001 SENDX}{SCREEN Please push the key}x")
        kvtest.check(r.returncode == 1, "a failed load gives status 1", r)
        kvtest.check(not r.contains("SENDX"), "the screen under the load window is back", r)


def test_the_load_window_in_a_real_terminal():
    with kvtest.workdir({"GOOD.PRG": GOOD, "BAD.PRG": BAD}) as d, kvtest.Tmux(cwd=d) as t:
        t.run(f"{KV} --com1 loop BAD")
        t.wait_for("Please push the key to something")
        rows = t.rows()
        for text in ("Program reading", "program is read", "SENDX", "Error exists in the program"):
            kvtest.check(any(text in r for r in rows), f"shows {text!r}", t.screen())
        t.send_text("x")
        t.wait_for("Program reading", gone=True)  # the screen under the window comes back
        kvtest.check(t.rows()[0].startswith("KORVETUN Ver. E3.32b"), "banner back", t.screen())
        t.send_keys("F1")
        t.wait_for("main menu")
        t.send_text("z")
        t.wait_for("KORVETUN end?")
        t.send_text("1")
        t.wait_for("END  of KORVETUN")
        t.run(f"{KV} --com1 loop GOOD")
        t.wait_for("Program operation end")
        t.send_keys("F1")
        t.wait_for("main menu")
        t.send_text("z")
        t.wait_for("KORVETUN end?")
        t.send_text("1")
        t.wait_for("END  of KORVETUN")


if __name__ == "__main__":
    kvtest.main(test_headless_runs_and_reports_how_the_program_ended,
                test_the_load_window_in_a_real_terminal)
