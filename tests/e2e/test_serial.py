"""Real serial lines from the command line, on pseudo-terminals made by the
test standing in for USB adapters: --line1 reaching the device's termios and
the PC's own settings, a rate through termios2, a device held by one program
at a time (against another locker in both orders, and --no-lock), a device
that is pulled and plugged back while a program's WAITW loop runs (and
--no-reconnect), and --list on this machine and on a fake /dev and /sys."""

import array
import fcntl
import os
import pty
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import tty

import kvtest

KV = kvtest.binary()

TCGETS2 = 0x802C542A  # struct termios2 is 44 bytes: 4 flags, line, 19 cc, 2 speeds
CBAUD, BOTHER = 0o010017, 0o010000


def new_pty():
    master, slave = pty.openpty()
    name = os.ttyname(slave)
    os.close(slave)  # the program under test opens it as its device
    return master, name


def termios2(fd):
    buf = array.array("B", bytes(44))
    fcntl.ioctl(fd, TCGETS2, buf, True)
    raw = buf.tobytes()
    cflag = int.from_bytes(raw[8:12], "little")
    return cflag, int.from_bytes(raw[36:40], "little"), int.from_bytes(raw[40:44], "little")


def start(args, keys="{WAIT 30000}", program=None, cwd=None):
    d = cwd or tempfile.mkdtemp(prefix="kvtest-serial-")
    with open(os.path.join(d, ".keys"), "w") as f:
        f.write(keys)
    command = [KV, "--headless", "--keys", os.path.join(d, ".keys"),
               "--screen-dump", os.path.join(d, ".dump"), *args]
    if program:
        command.append(program)
    return subprocess.Popen(command, cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def stop(p):
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def test_line_settings_reach_the_device():
    master, slave = new_pty()
    try:
        cases = [
            ("115200,8N2,rtscts", termios.B115200, 115200),
            ("B9600,C7,PYE,S1", termios.B9600, 9600),
            ("600", termios.B600, 600),
            ("921600,7O1", termios.B921600, 921600),
            # No speed code for 250000: termios2 carries it.
            ("250000,8N2,xonxoff", None, 250000),
        ]
        for value, speed, baud in cases:
            p = start(["--com1", slave, "--line1", value])
            try:
                def matches():
                    attrs = termios.tcgetattr(master)
                    cflag, _, ospeed = termios2(master)
                    stop_ok = bool(attrs[2] & termios.CSTOPB) == ("N2" in value)
                    if speed is None:
                        return stop_ok and cflag & CBAUD == BOTHER and ospeed == baud
                    return stop_ok and attrs[5] == speed and ospeed == baud
                kvtest.check(kvtest.wait_until(matches, timeout=10),
                             f"{value}: the device's termios", termios2(master))
            finally:
                stop(p)
    finally:
        os.close(master)


def test_the_rs232c_dialog_shows_the_settings_of_the_command_line():
    master, slave = new_pty()
    try:
        with kvtest.workdir() as d, kvtest.Tmux(cwd=d) as t:
            # What the PC believes: 115200 for a rate its table lacks.
            t.run(f"{KV} --com1 {slave} --line1 921600,7O1,rtscts")
            t.wait_for("00015")
            t.send_keys("F3")
            t.wait_for(" Port")
            t.send_text("1")
            t.wait_for("RS-232C Setting")
            kvtest.check("B11520C7-S1-PYO-XH" in t.screen(), "the line settings", t.screen())
            t.send_keys("Escape")
            t.wait_for("RS-232C Setting", gone=True)
            attrs = termios.tcgetattr(master)
            kvtest.check(attrs[5] == termios.B921600, "the device runs 921600", attrs)
    finally:
        os.close(master)


def test_bad_line_values_are_refused_before_the_terminal_is_taken():
    master, slave = new_pty()
    try:
        cases = [
            (["--line1", "B115200"], "korvetun: --line1: \"B115200\" is not a rate of the PC's settings "
                                     "text (it writes 115200 baud as B11520); give the rate as a number, as in 115200"),
            (["--line2", "8M1"], "korvetun: --line2: \"8M1\": mark parity"),
            (["--line1", "5N1"], "korvetun: --line1: \"5N1\": 5 data bits"),
            (["--line1", "9600/8N1"], "korvetun: --line1: \"9600/8N1\" is not a line setting"),
            (["--imap1", "crlf,nope"], "korvetun: --imap1: \"nope\" is not a map"),
            (["--charset2", "koi8-r"], "korvetun: --charset2: \"koi8-r\" is not a line character set"),
            (["--com1", "/dev/null"], "korvetun: COM1: not a serial device: /dev/null"),
        ]
        for args, message in cases:
            r = subprocess.run([KV, *args], capture_output=True, text=True, timeout=20,
                               stdin=subprocess.DEVNULL)
            kvtest.check(r.returncode == 2, f"{args}: status {r.returncode}", r.stderr)
            kvtest.check(message in r.stderr, f"{args}: expected {message!r}", r.stderr)
            kvtest.check(r.stdout == "", f"{args}: the terminal was taken", r.stdout)
    finally:
        os.close(master)


def test_a_device_is_held_by_one_program_at_a_time():
    master, slave = new_pty()
    refused = f"korvetun: COM1: {slave} is in use by another program"
    try:
        # Another program (here: this test) holds the lock first.
        other = os.open(slave, os.O_RDWR | os.O_NOCTTY)
        fcntl.flock(other, fcntl.LOCK_EX | fcntl.LOCK_NB)
        r = subprocess.run([KV, "--headless", "--com1", slave], capture_output=True, text=True,
                           timeout=20, stdin=subprocess.DEVNULL)
        kvtest.check(r.returncode == 2 and refused in r.stderr, "refused while locked", r.stderr)
        r = kvtest.run_headless(KV, keys="{WAIT 100}", args=["--com1", slave, "--no-lock"],
                                exit_after_program=False)
        kvtest.check(r.returncode == 0, "--no-lock opens it anyway", r)
        os.close(other)

        # Then the other way round: we hold it, the other locker and a second
        # of us are refused, and nothing is left behind when we end.
        for ending in ("SIGTERM", "SIGKILL"):
            p = start(["--com1", slave])
            try:
                def locked():
                    fd = os.open(slave, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
                    try:
                        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                        fcntl.flock(fd, fcntl.LOCK_UN)
                        return False
                    except BlockingIOError:
                        return True
                    finally:
                        os.close(fd)
                kvtest.check(kvtest.wait_until(locked, timeout=10), "our lock is not taken")
                r = subprocess.run([KV, "--headless", "--com1", slave], capture_output=True,
                                   text=True, timeout=20, stdin=subprocess.DEVNULL)
                kvtest.check(r.returncode == 2 and refused in r.stderr, "a second one was let in", r.stderr)
                p.send_signal(getattr(signal, ending))
                p.wait(timeout=10)
                kvtest.check(not locked(), f"the lock outlived a {ending}")
            finally:
                stop(p)
    finally:
        os.close(master)


ECHO_PROGRAM = (
    'LABEL "LOOP"\r\n'
    'WAITW "#60,ping"\r\n'
    'GOTO "ANSWER"\r\n'
    'GOTO "LOOP"\r\n'
    'LABEL "ANSWER"\r\n'
    'INRST\r\n'
    'SEND "pong#13_"\r\n'
    'GOTO "LOOP"\r\n'
    'END "0"\r\n'
)


def ping(master, timeout):
    """Sends ping until pong comes back; the seconds it took, or None."""
    t0 = time.monotonic()
    got = b""
    while time.monotonic() - t0 < timeout:
        try:
            os.write(master, b"ping")
        except OSError:
            return None
        end = time.monotonic() + 0.3
        while time.monotonic() < end:
            try:
                chunk = os.read(master, 100)
                got += chunk
            except BlockingIOError:
                time.sleep(0.02)
            except OSError:
                break
            if b"pong" in got:
                return time.monotonic() - t0
    return None


def plugged(link):
    master, slave = pty.openpty()
    # A fresh pty, as a replugged adapter, is not raw until the program makes it so.
    os.set_blocking(master, False)
    name = os.ttyname(slave)
    os.close(slave)
    tmp = link + ".new"
    os.symlink(name, tmp)
    os.replace(tmp, link)
    return master


def pulled(master, link):
    os.unlink(link)
    os.close(master)


def test_a_device_pulled_and_plugged_back_carries_on_the_program():
    for reconnect in (True, False):
        with kvtest.workdir({"ECHO.PRG": ECHO_PROGRAM}) as d:
            link = os.path.join(d, "ttyUSB0")
            master = plugged(link)
            args = ["--com1", link, "--line1", "57600,8N2"] + ([] if reconnect else ["--no-reconnect"])
            p = start(args, keys="{WAIT 60000}", program="ECHO", cwd=d)
            try:
                kvtest.check(ping(master, 10) is not None, "no answer before the gap")
                pulled(master, link)
                time.sleep(1.5)
                master = plugged(link)
                took = ping(master, 6 if reconnect else 3)
                if reconnect:
                    kvtest.check(took is not None, "the program did not carry on after the gap")
                    kvtest.check(took < 3.0, f"reopened only after {took:.2f} s")
                    attrs = termios.tcgetattr(master)
                    kvtest.check(attrs[5] == termios.B57600 and attrs[2] & termios.CSTOPB,
                                 "the reopened device lacks the port's settings", attrs)
                else:
                    kvtest.check(took is None, "--no-reconnect reopened the device")
                kvtest.check(p.poll() is None, "the program ended", p.stderr.read() if p.poll() else "")
            finally:
                stop(p)
                os.close(master)


def test_the_status_line_says_when_the_device_is_back():
    with kvtest.workdir() as d, kvtest.Tmux(cwd=d, height=26) as t:
        link = os.path.join(d, "ttyUSB0")
        master = plugged(link)
        try:
            t.run(f"{KV} --com1 {link}")
            t.wait_for("KORVETUN")
            pulled(master, link)
            t.wait_for(f"COM1: device lost: {link}")
            master = plugged(link)
            t.wait_for(f"COM1: {link} back", timeout=10)
        finally:
            os.close(master)


def fake_machine(root):
    dev = os.path.join(root, "dev")
    os.makedirs(os.path.join(dev, "serial", "by-id"))
    for name in ("ttyS0", "ttyS1", "ttyUSB10", "ttyUSB2", "ttyACM0", "ttyUSB0", "tty0", "ttySx"):
        open(os.path.join(dev, name), "w").close()
    os.symlink("../../ttyUSB0", os.path.join(dev, "serial", "by-id", "usb-Maker_Cable_A1-if00-port0"))
    os.symlink("../../ttyACM0", os.path.join(dev, "serial", "by-id", "usb-Maker_Board-if00"))
    drivers = os.path.join(root, "sys", "bus", "drivers")
    os.makedirs(drivers)
    for name, driver, port_type in (("ttyS0", "serial8250", "4"), ("ttyS1", "serial8250", "0"),
                                    ("ttyUSB0", "ftdi_sio", None), ("ttyUSB2", "cp210x", None),
                                    ("ttyACM0", "cdc_acm", None)):
        device = os.path.join(root, "sys", "class", "tty", name, "device")
        os.makedirs(device)
        os.symlink(os.path.join(drivers, driver), os.path.join(device, "driver"))
        if port_type is not None:
            with open(os.path.join(root, "sys", "class", "tty", name, "type"), "w") as f:
                f.write(port_type + "\n")


def test_the_devices_are_listed():
    r = subprocess.run([KV, "--list"], capture_output=True, text=True, timeout=20)
    kvtest.check(r.returncode == 0 and r.stdout, "--list on this machine", r.stdout, r.stderr)
    kvtest.check(all(l.startswith("/dev/") for l in r.stdout.splitlines())
                 or r.stdout == "No serial device found.\n", "--list on this machine", r.stdout)
    with tempfile.TemporaryDirectory() as root:
        env = dict(os.environ, KORVETUN_SYSROOT=root)
        r = subprocess.run([KV, "--list"], capture_output=True, text=True, timeout=20, env=env)
        kvtest.check(r.returncode == 0 and r.stdout == "No serial device found.\n", "an empty machine", r.stdout)
        fake_machine(root)
        r = subprocess.run([KV, "--list"], capture_output=True, text=True, timeout=20, env=env)
        expected = ("/dev/serial/by-id/usb-Maker_Board-if00 -> /dev/ttyACM0\n"
                    "/dev/serial/by-id/usb-Maker_Cable_A1-if00-port0 -> /dev/ttyUSB0\n"
                    "/dev/ttyS0      serial8250\n"
                    "/dev/ttyUSB0    ftdi_sio\n"
                    "/dev/ttyUSB2    cp210x\n"
                    "/dev/ttyUSB10\n"
                    "/dev/ttyACM0    cdc_acm\n")
        kvtest.check(r.returncode == 0 and r.stdout == expected, "the fake machine's devices", r.stdout)


if __name__ == "__main__":
    kvtest.main(test_line_settings_reach_the_device,
                test_the_rs232c_dialog_shows_the_settings_of_the_command_line,
                test_bad_line_values_are_refused_before_the_terminal_is_taken,
                test_a_device_is_held_by_one_program_at_a_time,
                test_a_device_pulled_and_plugged_back_carries_on_the_program,
                test_the_status_line_says_when_the_device_is_back,
                test_the_devices_are_listed)
