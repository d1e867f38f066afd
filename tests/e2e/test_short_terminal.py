"""The program in a terminal of 80 x 24, the default of most terminal
windows (tmux ignores the request to grow to 25 rows, as many terminals do):
the demo greeting, typing, the main menu, the RS-232C dialog and the file
list each fully in view; the start-up hint and a pty's path; a resize from
24 to 25 rows and back while output runs."""

import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import termios
import time

import kvtest

KV = kvtest.binary()
MENU_ITEMS = ["End of KORVETUN", "Text uploading", "Log file making", "Start of program",
              "End of program", "line is cut", "RS-232C Setting", "CR+LF", "Key input send",
              "local echoback", "12 Line editor", "Binary download", "Binary uploading", "DOS",
              "Line editor", "Help", "flow setting"]


def screen_has(t, texts):
    shown = t.screen()
    return [x for x in texts if x not in shown]


def test_the_greeting_typing_the_menu_the_dialog_and_the_list_in_24_rows():
    with kvtest.workdir({"ONE.PRG": 'END "0"\r\n', "TWO.PRG": 'END "0"\r\n'}) as d, \
            kvtest.Tmux(cwd=d, height=24) as t:
        t.run(KV)
        t.wait_for("login:")
        kvtest.check(t.rows()[0].startswith("KORVETUN Ver. E3.32b"), "the banner is in view",
                     t.screen())
        # The hint stands over the blank bottom row until the first key.
        kvtest.check("F1 menu · F1 Z 1 quits" in t.rows()[23], "the start-up hint", t.screen())
        t.send_text("guest")
        t.send_keys("Enter")
        t.wait_for("Password:")
        kvtest.check("F1 menu" not in t.screen(), "the hint outlived the first key", t.screen())
        t.send_text("guest")
        t.send_keys("Enter")
        t.wait_for("guest@demo>")
        t.send_keys("F1")
        t.wait_for("main menu")
        missing = screen_has(t, MENU_ITEMS)
        kvtest.check(not missing, f"menu items out of view: {missing}", t.screen())
        kvtest.check(len(re.findall(r"= [A-Z]\b", t.screen())) == 21, "21 items with letters",
                     t.screen())
        t.send_keys("Escape")
        t.wait_for("main menu", gone=True)
        t.send_keys("F3")
        t.wait_for("COM1 = 1")
        t.send_keys("1")
        t.wait_for("Completion")
        missing = screen_has(t, ["RS-232C Setting", "Baud rate", "X flow", "Data bit", "Parity",
                                 "Stop bit", "Completion"])
        kvtest.check(not missing, f"dialog lines out of view: {missing}", t.screen())
        t.send_keys("Escape")
        t.wait_for("Completion", gone=True)
        t.send_keys("F2")
        t.wait_for("Input the program file name")
        t.send_keys("Enter")
        t.wait_for("ONE.PRG")
        kvtest.check("TWO.PRG" in t.screen() and "Program Start" in t.screen(),
                     "the file list is in view", t.screen())
        t.send_keys("Escape")
        pid = t.child_pid()
        os.kill(pid, signal.SIGTERM)
        kvtest.check(kvtest.wait_gone(pid), "SIGTERM did not end the program")


def test_a_pty_path_stands_with_the_hint_or_on_the_status_line():
    for height in (24, 26):
        with kvtest.workdir() as d, kvtest.Tmux(cwd=d, height=height) as t:
            t.run(f"{KV} --com2 pty 2>/dev/null")
            t.wait_for("login:")
            t.wait_for("COM2: pty /dev/")
            bottom = t.rows()[height - 1]
            kvtest.check(bottom.startswith("F1 menu · F1 Z 1 quits") and "COM2: pty /dev/" in bottom,
                         f"hint and path on the last row at {height} rows", t.screen())
            t.send_keys("F1")
            t.wait_for("main menu")
            if height == 26:
                t.wait_for("F1 menu", gone=True)
                kvtest.check("COM2: pty /dev/" in t.rows()[25], "the path stays", t.screen())
            t.send_keys("Escape")
            pid = t.child_pid()
            os.kill(pid, signal.SIGTERM)
            kvtest.check(kvtest.wait_gone(pid), "SIGTERM did not end the program")


def test_a_resize_24_25_24_while_output_runs():
    peer = "i=0; while [ $i -lt 400 ]; do i=$((i+1)); printf 'tick %d\\r\\n' $i; sleep 0.02; done\n"
    with kvtest.workdir({"peer.sh": peer}) as d, kvtest.Tmux(cwd=d, height=24) as t:
        t.run(f"{KV} --com1 'exec:sh peer.sh'")
        t.wait_for("tick 20")
        for height in (25, 24, 25, 24):
            t.tmux("resize-window", "-t", "kv", "-x", "80", "-y", str(height))
            time.sleep(0.4)
            rows = t.rows()
            # The last line may be on its way: it is left out.
            ticks = [int(m.group(1)) for r in rows for m in [re.match(r"tick (\d+)$", r.strip())] if m]
            ticks = ticks[:-1]
            kvtest.check(len(ticks) >= 15 and ticks == sorted(ticks) and
                         ticks == list(range(ticks[0], ticks[0] + len(ticks))),
                         f"the output in order and whole at {height} rows", t.screen())
            kvtest.check(rows[0].startswith("tick") and "needs a terminal" not in t.screen(),
                         f"the terminal rows fill the view at {height} rows", t.screen())
        t.send_keys("F1")
        t.wait_for("main menu")
        pid = t.child_pid()
        os.kill(pid, signal.SIGTERM)
        kvtest.check(kvtest.wait_gone(pid), "SIGTERM did not end the program")


def test_a_resize_during_a_transfer_harms_nothing():
    if shutil.which("sz") is None:
        kvtest.skip("lrzsz (sz) is not installed")
    data = os.urandom(4096)  # whole XMODEM blocks, about 5 s at 9600 baud
    keys = ("{F6}{SCREEN Binary download}2{SCREEN Please input the file name}DL.BIN{ENTER}")
    with kvtest.workdir({"src.dat": data, "k.txt": keys}) as d, \
            kvtest.Tmux(cwd=d, height=24) as t:
        t.run(f"{KV} --keys k.txt --com1 'exec:sz --xmodem src.dat 2>/dev/null'")
        path = os.path.join(d, "DL.BIN")
        kvtest.check(kvtest.wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0),
                     "the transfer did not begin", t.screen())
        for height in (25, 20, 24):  # the notice of a too small terminal among them
            t.tmux("resize-window", "-t", "kv", "-x", "80", "-y", str(height))
            time.sleep(0.3)
        kvtest.check(kvtest.wait_until(lambda: os.path.getsize(path) >= len(data), timeout=30),
                     "the transfer did not end", t.screen())
        time.sleep(0.5)
        with open(path, "rb") as f:
            kvtest.check(f.read() == data, "the file came through changed")
        pid = t.child_pid()
        os.kill(pid, signal.SIGTERM)
        kvtest.check(kvtest.wait_gone(pid), "SIGTERM did not end the program")


def read_until(fd, needle, timeout=10):
    seen = b""
    end = time.monotonic() + timeout
    while needle not in seen and time.monotonic() < end:
        if select.select([fd], [], [], 0.1)[0]:
            try:
                seen += os.read(fd, 65536)
            except OSError:
                break
    return seen


def test_the_terminal_is_asked_for_25_rows_and_given_its_size_back():
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
        os.execv(KV, [KV, "--com1", "none"])
    try:
        start = read_until(fd, b"\x1b[8;25;100t")
        kvtest.check(b"\x1b[8;25;100t" in start, "no request for 25 rows (width kept)", start)
        # The terminal honours it: at exit it is asked to go back to 24 rows.
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 100, 0, 0))
        time.sleep(0.3)
        os.kill(pid, signal.SIGTERM)
        end = read_until(fd, b"\x1b[8;24;100t")
        kvtest.check(b"\x1b[8;24;100t" in end, "the size was not put back", end)
    finally:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(pid, 0)
        os.close(fd)


if __name__ == "__main__":
    kvtest.main(test_the_greeting_typing_the_menu_the_dialog_and_the_list_in_24_rows,
                test_a_pty_path_stands_with_the_hint_or_on_the_status_line,
                test_a_resize_24_25_24_while_output_runs,
                test_a_resize_during_a_transfer_harms_nothing,
                test_the_terminal_is_asked_for_25_rows_and_given_its_size_back)
