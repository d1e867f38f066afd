"""Batch runs that end as a script writer expects: a {SCREEN} wait that
never comes true gives up after its limit with status 3 and names the text,
{DUMP FILE} captures the screen while a menu is open, a signal from outside
ends the run through the exit routine with 128 + its number, and a program
sets the status itself with INT 21h function 4Ch."""

import os
import signal
import subprocess
import time

import kvtest

KV = kvtest.binary()


def test_a_screen_wait_gives_up_after_its_limit_with_status_3():
    with kvtest.workdir() as d:
        started = time.monotonic()
        r = kvtest.run_headless(KV, keys="{TIMEOUT 1500}{SCREEN login:}{SCREEN no such text}x",
                                cwd=d, exit_after_program=False, timeout=30)
        took = time.monotonic() - started
        kvtest.check(r.returncode == 3, "status 3 after the time-out", r)
        kvtest.check("{SCREEN no such text}" in r.stderr and "1500 ms" in r.stderr,
                     "the message names the text and the limit", r)
        kvtest.check(took < 20, f"the wait did not give up ({took:.1f} s)", r)
        kvtest.check(r.contains("login:"), "the run ended through the exit routine", r)


def test_a_dump_captures_an_open_menu_and_the_run_goes_on():
    with kvtest.workdir() as d:
        r = kvtest.run_headless(KV, keys="{F1}{SCREEN main menu}{DUMP menu.txt}{ESC}"
                                         "{DUMP sub/none.txt}{WAIT 100}",
                                cwd=d, exit_after_program=False)
        kvtest.check(r.returncode == 0, "a clean run", r)
        with open(os.path.join(d, "menu.txt"), encoding="utf-8") as f:
            menu = f.read()
        kvtest.check("main menu" in menu and "End of KORVETUN" in menu,
                     "the dump shows the open menu", menu)
        kvtest.check(not r.contains("main menu"), "the menu stayed open", r)
        kvtest.check("cannot write the screen dump sub/none.txt" in r.stderr,
                     "a dump that cannot be written is reported", r)


def test_a_signal_ends_the_run_through_the_exit_routine_with_128_plus_its_number():
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        with kvtest.workdir({"w.txt": "{WAIT 20000}"}) as d:
            dump = os.path.join(d, "dump.txt")
            p = subprocess.Popen([KV, "--headless", "--keys", "w.txt", "--screen-dump", dump],
                                 cwd=d, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
            time.sleep(0.5)
            p.send_signal(number)
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                raise kvtest.Failure(f"signal {number} did not end the run")
            kvtest.check(p.returncode == 128 + number,
                         f"status {p.returncode} after signal {number}")
            kvtest.check(os.path.exists(dump), "the exit routine did not run (no dump)")


def test_a_program_leaves_with_its_own_status_through_int_21h_4ch():
    program = ('MEM "RAX"\r\nMEM "RBX"\r\nMEM "RCX"\r\nMEM "RDX"\r\nMEM "RES"\r\n'
               'SETM "RAX,#H4C05"\r\nINT "A,RAX,RBX,RCX,RDX,RES"\r\nEND "0"\r\n')
    with kvtest.workdir({"QUIT.PRG": program}) as d:
        r = kvtest.run_headless(KV, program="QUIT", cwd=d, exit_after_program=False)
        kvtest.check(r.returncode == 5, "AL of 4C05h is the status", r)


if __name__ == "__main__":
    kvtest.main(test_a_screen_wait_gives_up_after_its_limit_with_status_3,
                test_a_dump_captures_an_open_menu_and_the_run_goes_on,
                test_a_signal_ends_the_run_through_the_exit_routine_with_128_plus_its_number,
                test_a_program_leaves_with_its_own_status_through_int_21h_4ch)
