"""Binary transfers against lrzsz, headless and unpaced: the program receives
what sz sends with XMODEM (checksum, CRC, 1K), YMODEM and YMODEM-G, and sends
to rz with XMODEM and YMODEM; the files are compared byte for byte. The
lrzsz child is the line (--com1 exec:)."""

import os
import random
import shutil
import subprocess
import time

import kvtest

KV = kvtest.binary()

# Every byte value, the flow-control and cancel bytes among them, and more
# than 255 blocks of 128 bytes so that the block number wraps.
_RNG = random.Random(5)
DATA = bytes(_RNG.randrange(256) for _ in range(70000)) + bytes(range(256))
XMODEM_FILL = 0x1A  # sz pads the last XMODEM block with ^Z


def need_lrzsz():
    if shutil.which("sz") is None or shutil.which("rz") is None:
        kvtest.skip("lrzsz (sz, rz) is not installed")


def run(d, keys, peer, timeout=60):
    return kvtest.run_headless(KV, keys=keys, cwd=d, timeout=timeout, exit_after_program=False,
                               args=["--unpaced", "--com1", f"exec:{peer} 2>/dev/null"])


def read(path):
    with open(path, "rb") as f:
        return f.read()


def test_xmodem_receive_from_sz():
    need_lrzsz()
    for protocol, flags in [("1", "--xmodem"), ("2", "--xmodem"), ("3", "--xmodem -k")]:
        with kvtest.workdir() as d:
            src = os.path.join(d, "src.dat")
            with open(src, "wb") as f:
                f.write(DATA)
            keys = (f"{{F6}}{{SCREEN Binary download}}{protocol}"
                    "{SCREEN Please input the file name}DL.BIN{ENTER}")
            r = run(d, keys, f"sz {flags} {src}")
            kvtest.check(r.returncode == 0, f"protocol {protocol}: clean exit", r)
            got = read(os.path.join(d, "DL.BIN"))
            kvtest.check(got[:len(DATA)] == DATA, f"protocol {protocol}: the data", r)
            # sz -k sends the tail in 128-byte blocks: the receiver takes both.
            block = 1024 if protocol == "3" else 128
            kvtest.check(len(got) % 128 == 0 and len(got) - len(DATA) < block and
                         all(b == XMODEM_FILL for b in got[len(DATA):]),
                         f"protocol {protocol}: whole blocks, the fill {len(got)}", r)


def test_ymodem_receive_from_sz_takes_name_and_exact_length():
    need_lrzsz()
    for protocol in ["4", "5"]:
        with kvtest.workdir() as d:
            os.mkdir(os.path.join(d, "out"))
            src = os.path.join(d, "y.dat")
            with open(src, "wb") as f:
                f.write(DATA)
            # An older file of that name is kept as its backup.
            with open(os.path.join(d, "out", "y.dat"), "wb") as f:
                f.write(b"older")
            r = kvtest.run_headless(KV, keys=f"{{F6}}{{SCREEN Binary download}}{protocol}",
                                    cwd=os.path.join(d, "out"), timeout=60,
                                    exit_after_program=False,
                                    args=["--unpaced", "--com1", f"exec:sz --ymodem {src} 2>/dev/null"])
            kvtest.check(r.returncode == 0, f"protocol {protocol}: clean exit", r)
            kvtest.check(read(os.path.join(d, "out", "y.dat")) == DATA,
                         f"protocol {protocol}: the file, exactly", r)
            kvtest.check(read(os.path.join(d, "out", "y.HBK")) == b"older",
                         f"protocol {protocol}: the backup", r)


def upload_keys(protocol, name):
    # The upload prompt starts from the name pattern: Home clears it.
    return (f"{{F7}}{{SCREEN Binary upload}}{protocol}"
            f"{{SCREEN Please input the file name}}{{HOME}}{name}{{ENTER}}")


def test_xmodem_send_to_rz():
    need_lrzsz()
    for protocol, flags in [("1", ""), ("2", "-c"), ("3", "-c")]:
        with kvtest.workdir({"UP.BIN": DATA}) as d:
            os.mkdir(os.path.join(d, "out"))
            r = run(d, upload_keys(protocol, "UP.BIN"), f"cd out && rz --xmodem {flags} X.BIN")
            kvtest.check(r.returncode == 0, f"protocol {protocol}: clean exit", r)
            got = read(os.path.join(d, "out", "X.BIN"))
            block = 1024 if protocol == "3" else 128
            kvtest.check(got[:len(DATA)] == DATA, f"protocol {protocol}: the data", r)
            # The last block is filled with zeros, which XMODEM keeps.
            kvtest.check(len(got) % block == 0 and len(got) - len(DATA) < block and
                         not any(got[len(DATA):]), f"protocol {protocol}: the fill {len(got)}", r)


def test_ymodem_send_to_rz_gives_name_and_exact_length():
    need_lrzsz()
    with kvtest.workdir({"UP.BIN": DATA, "EMPTY.BIN": b""}) as d:
        os.mkdir(os.path.join(d, "out"))
        for name in ["UP.BIN", "EMPTY.BIN"]:
            r = run(d, upload_keys("4", name), "cd out && rz --ymodem --keep-uppercase")
            kvtest.check(r.returncode == 0, f"{name}: clean exit", r)
        kvtest.check(read(os.path.join(d, "out", "UP.BIN")) == DATA, "the file, exactly")
        kvtest.check(read(os.path.join(d, "out", "EMPTY.BIN")) == b"", "the empty file")


def test_ymodem_g_between_two_programs():
    # rz has no YMODEM-G: the program's own receive is the peer, over a pty
    # that the sending program opens as its serial device.
    with kvtest.workdir({"tx/UP.BIN": DATA, "rx/.keep": ""}) as d:
        link = os.path.join(d, "link")
        with open(os.path.join(d, "rx", ".keys"), "w") as f:
            f.write("{F6}{SCREEN Binary download}5")
        receiver = subprocess.Popen([KV, "--headless", "--unpaced", "--keys",
                                     os.path.join(d, "rx", ".keys"), "--com1", f"pty:{link}"],
                                    cwd=os.path.join(d, "rx"), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            end = time.monotonic() + 10
            while not os.path.lexists(link) and time.monotonic() < end:
                time.sleep(0.05)
            kvtest.check(os.path.lexists(link), "the receiver's pty was linked")
            r = kvtest.run_headless(KV, keys=upload_keys("5", "UP.BIN"), cwd=os.path.join(d, "tx"),
                                    timeout=60, exit_after_program=False,
                                    args=["--unpaced", "--com1", link])
            kvtest.check(r.returncode == 0, "the sender's clean exit", r)
            # The receiver waits a while for a next file that does not come.
            kvtest.check(receiver.wait(timeout=60) == 0, "the receiver's clean exit")
        finally:
            if receiver.poll() is None:
                receiver.kill()
        kvtest.check(read(os.path.join(d, "rx", "UP.BIN")) == DATA, "the file, exactly")


if __name__ == "__main__":
    kvtest.main(test_xmodem_receive_from_sz, test_ymodem_receive_from_sz_takes_name_and_exact_length,
                test_xmodem_send_to_rz, test_ymodem_send_to_rz_gives_name_and_exact_length,
                test_ymodem_g_between_two_programs)
