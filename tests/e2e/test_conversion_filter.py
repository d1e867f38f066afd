"""The conversion and filter commands in the real binary: a program picks a
number out of what a peer (this file, run with --peer on --com1 exec:) sends,
computes with it, tests and rebuilds the text, and answers the peer, which
records what it received."""

import os
import shlex
import sys

READING = b"\r\nreading: value=0041; unit=mV\r\n"


def peer(log_path):
    """Sends one reading, records the answer up to its CR, and says ok."""
    log = open(log_path, "ab", buffering=0)
    os.write(1, READING)
    while True:
        byte = os.read(0, 1)
        if not byte:
            return
        log.write(byte)
        if byte == b"\r":
            break
    os.write(1, b"\r\nok\r\n")
    while os.read(0, 1024):
        pass


if len(sys.argv) >= 3 and sys.argv[1] == "--peer":
    peer(sys.argv[2])
    sys.exit(0)

import kvtest  # noqa: E402  (the peer above runs without it)

KV = kvtest.binary()

PROGRAM = "\r\n".join([
    '; The value between "=" and ";", plus one, in five digits and in hex.',
    'WMEM "RCV"',
    'WMEM "OUT"',
    'MEM "NUM"',
    'WAITW "#5,mV"',
    'GOTO "GOT"',
    'END "0"',
    'LABEL "GOT"',
    'SETINWM "RCV,A"',
    "FILTC \"RCV,'=',';'\"",
    'FILTB "RCV"',
    'CNVWN "RCV,NUM"',
    'ADDM "NUM,#1"',
    'CNVNW "NUM,OUT,5"',
    # A match skips the END that follows.
    "TESTWM \"'%%%%%',OUT\"",
    'END "0"',
    'CNVNW "NUM,RCV,H"',
    'ADDWM "OUT,RCV"',
    "FILTF \"OUT,#5,'-',A\"",
    'SENDWM "OUT"',
    'SEND "#13_"',
    'WAITW "#5,ok"',
    'END "1"',
    'END "0"',
    "",
])


def test_a_number_picked_out_of_received_text_comes_back_rebuilt():
    with kvtest.workdir({"READING.PRG": PROGRAM}) as d:
        log = os.path.join(d, "peer.log")
        open(log, "wb").close()
        command = shlex.join([sys.executable, os.path.abspath(__file__), "--peer", log])
        r = kvtest.run_headless(KV, program="READING", cwd=d, args=["--com1", "exec:" + command],
                                timeout=30)
        with open(log, "rb") as f:
            got = f.read()
        kvtest.check(r.returncode == 0, "the program did not end by END", r)
        kvtest.check(got == b"00042-002A\r", f"the peer received {got!r}", r)
        kvtest.check(r.contains("Program operation end"), "the answer was not acknowledged", r)


if __name__ == "__main__":
    kvtest.main(test_a_number_picked_out_of_received_text_comes_back_rebuilt)
