"""Terminal mode through the whole program in a real terminal: typed keys go
out on COM1 and what comes back is shown, over the demo host at its paced
9600 baud and over a pseudo-terminal at full speed with hardware flow
control set by "HPRI"."""

import fcntl
import os
import time

import kvtest

KV = kvtest.binary()


def test_a_login_to_the_demo_host():
    with kvtest.workdir() as d, kvtest.Tmux(cwd=d) as t:
        t.run(KV)
        t.wait_for("login:")
        t.send_text("guest")
        t.send_keys("Enter")
        t.wait_for("Password:")
        t.send_text("guest")
        t.send_keys("Enter")
        t.wait_for("guest@demo>")
        t.send_text("echo over the line")
        t.send_keys("Enter")
        end = time.monotonic() + 10
        while not any(row.rstrip() == "over the line" for row in t.rows()):
            kvtest.check(time.monotonic() < end, "no answer from the host", t.screen())
            time.sleep(0.05)
        kvtest.check("guest@demo> echo over the line" in t.screen(), "the command was not echoed",
                     t.screen())
        kvtest.check("guest@demo> guest" not in t.screen(), "the password was shown", t.screen())


def read_until(fd, wanted, timeout):
    got = b""
    end = time.monotonic() + timeout
    while wanted not in got and time.monotonic() < end:
        try:
            got += os.read(fd, 4096)
        except BlockingIOError:
            time.sleep(0.01)
    return got


def write_all(fd, data, timeout):
    end = time.monotonic() + timeout
    while data and time.monotonic() < end:
        try:
            data = data[os.write(fd, data):]
        except BlockingIOError:
            time.sleep(0.002)
    return not data


def test_a_flood_over_an_unpaced_pty_with_hardware_flow():
    lines = 20000
    with kvtest.workdir({"HPRI": "*R\r\nB11520,XH\r\n"}) as d, kvtest.Tmux(cwd=d) as t:
        link = os.path.join(d, "ttyKV")
        t.run(f"{KV} --unpaced --com1 pty:{link} 2>/dev/null")
        t.wait_for("KORVETUN")
        end = time.monotonic() + 10
        while not os.path.lexists(link):
            kvtest.check(time.monotonic() < end, "the pty was not linked", t.screen())
            time.sleep(0.05)
        fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
        try:
            fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)
            t.send_text("ping")
            t.send_keys("Enter")
            got = read_until(fd, b"ping\r", 10)
            kvtest.check(got.endswith(b"ping\r"), "the typed keys did not reach the line", got)
            flood = b"".join(b"\r\nline %05d" % i for i in range(lines)) + b"\r\nDONE"
            kvtest.check(write_all(fd, flood, 60), "the program stopped taking the flood")
            t.wait_for("DONE", timeout=30)
            rows = [row.rstrip() for row in t.rows()[:24]]
        finally:
            os.close(fd)
        # The rows above the end are the last lines, whole and in order.
        kvtest.check(rows[-1] == "DONE", "the end of the flood is not on the last row", "\n".join(rows))
        expected = ["line %05d" % i for i in range(lines - 23, lines)]
        kvtest.check(rows[:-1] == expected, "lines were lost or out of order", "\n".join(rows))


if __name__ == "__main__":
    kvtest.main(test_a_login_to_the_demo_host, test_a_flood_over_an_unpaced_pty_with_hardware_flow)
