"""The main menu as a new user meets it in a real terminal (tmux): F1 and the
function keys, the RS-232C setting dialog on a serial device, the log file of
a session with the demo host, a text upload to a peer on a pseudo-terminal,
a program started from the file list, and a flood that the log keeps whole."""

import fcntl
import os
import termios
import time

import kvtest

KV = kvtest.binary()


def nonblocking(fd):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)
    return fd


def read_for(fd, seconds, until=None):
    got = b""
    end = time.monotonic() + seconds
    while time.monotonic() < end and (until is None or until not in got):
        try:
            got += os.read(fd, 65536)
        except BlockingIOError:
            time.sleep(0.01)
    return got


def wait_link(link, t):
    end = time.monotonic() + 10
    while not os.path.lexists(link):
        kvtest.check(time.monotonic() < end, "the pty was not linked", t.screen())
        time.sleep(0.05)
    return nonblocking(os.open(link, os.O_RDWR | os.O_NOCTTY))


def test_f1_and_the_function_keys_reach_their_commands():
    with kvtest.workdir() as d, kvtest.Tmux(cwd=d) as t:
        t.run(f"{KV} --com1 loop")
        t.wait_for("KORVETUN Ver. E3.32b")
        t.send_keys("F1")
        t.wait_for("KORVETUN Ver.E3.32b  main menu")
        kvtest.check("Start of program = C" in t.screen(), "the menu items", t.screen())
        t.send_keys("Escape")
        t.wait_for("main menu", gone=True)
        for key, title, leave in [("F2", "Input the program file name", "Escape"),
                                  ("F3", " Port", "Escape"),
                                  ("F4", "Please input the file name", "Escape"),
                                  ("F5", "highspeed send selected?", "Escape"),
                                  ("M-h", "Enter = END", "Enter")]:
            t.send_keys(key)
            t.wait_for(title)
            kvtest.check("main menu" not in t.screen(), f"{key} showed the menu", t.screen())
            t.send_keys(leave)
            t.wait_for(title, gone=True)
        # The menu letters work as well as the keys: Z and Yes end the program.
        t.send_keys("F1")
        t.wait_for("main menu")
        t.send_text("z")
        t.wait_for("KORVETUN end?")
        t.send_text("1")
        t.wait_for("END  of KORVETUN Ver. E3.32b")


def test_the_rs232c_dialog_sets_the_speed_of_a_serial_device():
    master, slave = os.openpty()
    try:
        path = os.ttyname(slave)
        with kvtest.workdir() as d, kvtest.Tmux(cwd=d) as t:
            t.run(f"{KV} --com1 {path}")
            t.wait_for("KORVETUN Ver. E3.32b")
            speed = lambda: termios.tcgetattr(slave)[5]
            kvtest.check(kvtest.wait_until(lambda: speed() == termios.B9600), "9600 at start")
            t.send_keys("F3")
            t.wait_for(" Port")
            t.send_text("1")
            t.wait_for("RS-232C Setting")
            kvtest.check("B9600-C8-S1-PNO-XN" in t.screen(), "the line settings", t.screen())
            t.send_text("1")
            t.wait_for("Setting of the baud rate")
            t.send_text("6")
            t.wait_for("B19200C8")
            kvtest.check(speed() == termios.B9600, "the speed changed before Completion")
            t.send_text("6")
            t.wait_for("RS-232C Setting", gone=True)
            kvtest.check(kvtest.wait_until(lambda: speed() == termios.B19200),
                         "the device did not follow", t.screen())
    finally:
        os.close(master)
        os.close(slave)


def test_the_log_file_captures_a_session_with_the_demo_host():
    with kvtest.workdir() as d, kvtest.Tmux(cwd=d) as t:
        t.run(KV)
        t.wait_for("login:")
        t.send_keys("F4")
        t.wait_for("Please input the file name")
        t.send_text("SESSION.LOG")
        t.send_keys("Enter")
        t.wait_for("Please input the file name", gone=True)
        t.send_text("guest")
        t.send_keys("Enter")
        t.wait_for("Password:")
        t.send_text("guest")
        t.send_keys("Enter")
        t.wait_for("guest@demo>")
        t.send_text("echo into the log")
        t.send_keys("Enter")
        kvtest.check(kvtest.wait_until(lambda: any(r.rstrip() == "into the log" for r in t.rows())),
                     "no answer from the host", t.screen())
        t.send_keys("F4")
        t.wait_for("Log file: SESSION.LOG")
        t.send_keys("Enter")
        t.wait_for("Download end")
        t.wait_for("Please input the file name", gone=True)
        t.send_text("echo after the log")
        t.send_keys("Enter")
        t.wait_for("after the log")
        time.sleep(0.5)
        with open(os.path.join(d, "SESSION.LOG"), "rb") as f:
            log = f.read()
        for part in (b"Password:", b"guest@demo> echo into the log\r\ninto the log"):
            kvtest.check(part in log, f"{part!r} is not in the log", repr(log))
        kvtest.check(b"login:" not in log and b"after the log" not in log,
                     "the log holds more than its session", repr(log))


def test_a_text_file_uploads_to_a_peer_on_a_pty():
    text = b"first line\r\nsecond line\r\n\x1aafter the end mark\r\n"
    with kvtest.workdir({"UP.TXT": text}) as d, kvtest.Tmux(cwd=d) as t:
        link = os.path.join(d, "ttyKV")
        t.run(f"{KV} --com1 pty:{link} 2>/dev/null")
        t.wait_for("KORVETUN Ver. E3.32b")
        fd = wait_link(link, t)
        try:
            t.send_keys("F5")
            t.wait_for("highspeed send selected?")
            t.send_text("2")
            t.wait_for("Please input the file name")
            t.send_keys("Home")
            t.send_text("UP.TXT")
            t.send_keys("Enter")
            t.wait_for("Text file upload")
            got = read_for(fd, 10, until=b"second line\r")
            kvtest.check(got == b"first line\rsecond line\r", "the peer got something else",
                         repr(got))
            os.write(fd, b"\x1b[31mreceived")
            t.wait_for("^[31mreceived")
            t.send_text("q")  # a key ends the wait for the line to go quiet
            t.wait_for("file was Transmission")
            kvtest.check("Text file upload" not in t.screen(), "the upload screen stayed",
                         t.screen())
            kvtest.check(read_for(fd, 0.5) == b"", "more went out after the upload")
        finally:
            os.close(fd)


def test_f2_starts_a_program_chosen_from_the_file_list():
    program = 'LABEL "start"\r\nEND "1"\r\n'
    with kvtest.workdir({"HELLO.PRG": program, "NOTES.TXT": "not a program"}) as d, \
            kvtest.Tmux(cwd=d) as t:
        t.run(f"{KV} --com1 loop")
        t.wait_for("KORVETUN Ver. E3.32b")
        t.send_keys("F2")
        t.wait_for("Input the program file name")
        t.send_keys("Enter")  # the pattern "*" lists the programs
        t.wait_for("Program Start")
        kvtest.check("HELLO.PRG" in t.screen() and "NOTES.TXT" not in t.screen(),
                     "the list", t.screen())
        t.send_keys("Enter")
        t.wait_for("Program reading completion")
        t.wait_for("Program operation end", timeout=15)


def test_a_flood_over_a_pty_is_logged_byte_for_byte():
    size = 2 << 20
    data = os.urandom(size)
    settings = "*S\r\n*R\r\nB11520,XH\r\n"  # quiet bell, 115200 baud, RTS/CTS
    with kvtest.workdir({"HPRI": settings}) as d, kvtest.Tmux(cwd=d) as t:
        link = os.path.join(d, "ttyKV")
        t.run(f"{KV} --unpaced --com1 pty:{link} 2>/dev/null")
        t.wait_for("KORVETUN Ver. E3.32b")
        fd = wait_link(link, t)
        try:
            t.send_keys("F4")
            t.wait_for("Please input the file name")
            t.send_text("FLOOD.LOG")
            t.send_keys("Enter")
            t.wait_for("Please input the file name", gone=True)
            log = os.path.join(d, "FLOOD.LOG")
            view = memoryview(data)
            end = time.monotonic() + 120
            while view and time.monotonic() < end:
                try:
                    view = view[os.write(fd, view[:65536]):]
                except BlockingIOError:
                    time.sleep(0.001)
            kvtest.check(not view, "the program stopped taking the flood")
            kvtest.check(kvtest.wait_until(lambda: os.path.getsize(log) >= size, timeout=60),
                         f"the log holds {os.path.getsize(log)} of {size} bytes")
        finally:
            os.close(fd)
        with open(log, "rb") as f:
            kvtest.check(f.read() == data, "the log differs from what was sent")


if __name__ == "__main__":
    kvtest.main(test_f1_and_the_function_keys_reach_their_commands,
                test_the_rs232c_dialog_sets_the_speed_of_a_serial_device,
                test_the_log_file_captures_a_session_with_the_demo_host,
                test_a_text_file_uploads_to_a_peer_on_a_pty,
                test_f2_starts_a_program_chosen_from_the_file_list,
                test_a_flood_over_a_pty_is_logged_byte_for_byte)
