"""The DOS shell and the system commands in the real binary: a headless
program runs shell commands with EXE (one writes a file, an interactive one
ends at once for want of input) and leaves with CLOSE; the " DOS" list runs a
stored command line from the settings file; and in a real terminal the
interactive interpreter gets the terminal and gives it back."""

import os

import kvtest

KV = kvtest.binary()

EXE_PROGRAM = "\r\n".join([
    'EXE "echo made > MADE.TXT,R"',
    'EXE ",r"',
    'EXE "exit 3,W"',
    'END "1"',
]) + "\r\n"

CLOSE_PROGRAM = 'EXE "echo one > ONE.TXT,R"\r\nCLOSE\r\nEXE "echo two > TWO.TXT,R"\r\nEND "0"\r\n'


def read(d, name):
    with open(os.path.join(d, name), "rb") as f:
        return f.read()


def test_exe_runs_shell_commands_headless():
    with kvtest.workdir({"SHELL.PRG": EXE_PROGRAM}) as d:
        r = kvtest.run_headless(KV, program="SHELL", cwd=d, timeout=30, args=["--com1", "none"])
        kvtest.check(r.returncode == 0, "the program ran to its END", r)
        kvtest.check(r.contains("Program operation end"), "and announced it", r)
        kvtest.check(read(d, "MADE.TXT") == b"made\n", "the command wrote its file", r)


def test_close_ends_korvetun_from_a_program():
    with kvtest.workdir({"LEAVE.PRG": CLOSE_PROGRAM}) as d:
        r = kvtest.run_headless(KV, program="LEAVE", cwd=d, timeout=30, args=["--com1", "none"],
                                exit_after_program=False)
        kvtest.check(r.returncode == 0, "a clean exit", r)
        kvtest.check(os.path.exists(os.path.join(d, "ONE.TXT")), "the command before CLOSE ran", r)
        kvtest.check(not os.path.exists(os.path.join(d, "TWO.TXT")), "nothing after CLOSE ran", r)


def test_reset_starts_the_program_afresh():
    # The first run renames its own start-up program away and restarts; the
    # run after the restart finds none, and ends when its input does.
    first = 'EXE "echo run>>RUNS.TXT;mv AUTOEXEC.PRG X.PRG,R"\r\nRESET\r\nEND "0"\r\n'
    with kvtest.workdir({"AUTOEXEC.PRG": first}) as d:
        r = kvtest.run_headless(KV, cwd=d, timeout=30, args=["--com1", "none"],
                                exit_after_program=False)
        kvtest.check(r.returncode == 0, "the restarted program ended cleanly", r)
        kvtest.check(read(d, "RUNS.TXT") == b"run\n", "the first run ran once", r)
        kvtest.check(r.contains("KORVETUN Ver. E3.32b"), "the second run's screen was dumped", r)


def test_the_dos_list_runs_a_stored_line():
    settings = "*E\r\necho listed > LISTED.TXT\r\n\r\n\r\n\r\n"
    with kvtest.workdir({"HPRI": settings}) as d:
        r = kvtest.run_headless(KV, keys="{WAIT 200}{F10}{DOWN}{ENTER}{WAIT 300}x{WAIT 200}",
                                cwd=d, timeout=30, args=["--com1", "none"],
                                exit_after_program=False)
        kvtest.check(r.returncode == 0, "a clean exit", r)
        kvtest.check(read(d, "LISTED.TXT") == b"listed\n", "the stored line ran", r)


def test_the_interactive_interpreter_has_the_terminal():
    with kvtest.workdir({"HPRI": "*E\r\necho LISTING-$((3+4))\r\n\r\n\r\n\r\n"}) as d:
        with kvtest.Tmux(cwd=d) as t:
            t.run("echo READY")
            t.wait_for("READY")
            t.run(f"SHELL=/bin/sh {KV} --com1 none")
            t.wait_for("KORVETUN")
            t.send_keys("F10")
            t.wait_for("MS-DOS")
            t.send_keys("Enter")
            t.send_text("echo CHILD-$((6*7))")
            t.send_keys("Enter")
            t.wait_for("CHILD-42")
            t.send_text("exit")
            t.send_keys("Enter")
            t.wait_for("KORVETUN")
            rows = t.rows()
            kvtest.check(not any("CHILD-42" in row for row in rows),
                         "the program's own screen is back", *rows)
            # A stored line pauses after its output, below it on the
            # user's own screen; a key brings the program's screen back.
            t.send_keys("F10")
            t.wait_for("MS-DOS")
            t.send_keys("Down")
            t.send_keys("Enter")
            t.wait_for("Please push some keys that return to KORVETUN")
            rows = t.rows()
            kvtest.check(any("LISTING-7" in row for row in rows), "the output stays readable",
                         *rows)
            t.send_text("q")
            t.wait_for("KORVETUN Ver.")
            kvtest.check(not any("LISTING-7" in row for row in t.rows()),
                         "the program's screen is back after the key", *t.rows())
            t.send_keys("F1")
            t.wait_for("End of KORVETUN")
            t.send_text("Z")
            t.send_text("1")
            t.wait_for("END  of KORVETUN")


if __name__ == "__main__":
    kvtest.main(test_exe_runs_shell_commands_headless, test_close_ends_korvetun_from_a_program,
                test_reset_starts_the_program_afresh,
                test_the_dos_list_runs_a_stored_line,
                test_the_interactive_interpreter_has_the_terminal)
