"""Command programs as a test tool, in the real binary: --check statuses on
examples/ and on broken files; a demo-host login recorded with --record,
shown with --record-show and replayed with --com1 replay: on the virtual
clock (the same screen, in well under a second; a changed answer stops it
with status 4); long waits on the virtual clock taking the same branches as
a scaled-down run in real time; --tee; and recordings that are cut short or
not JSON refused before anything runs."""

import glob
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvtest  # noqa: E402

KV = kvtest.binary()
HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")
LOGIN = os.path.join(EXAMPLES, "LOGIN.PRG")


def run(args, cwd, timeout=30):
    return subprocess.run([KV] + args, cwd=cwd, capture_output=True, timeout=timeout,
                          stdin=subprocess.DEVNULL)


def test_check_statuses():
    with kvtest.workdir({"GOOD.PRG": 'SEND "a"\r\nEND "0"\r\n',
                         "BAD.PRG": 'SEND "a"\r\nWAIT "999"\r\nEND "0"\r\n'}) as d:
        examples = sorted(glob.glob(os.path.join(EXAMPLES, "*.PRG")))
        r = run(["--check"] + examples, d)
        kvtest.check(r.returncode == 0 and r.stdout == b"", "examples/ are clean", r)
        r = run(["--check", "GOOD.PRG", "BAD.PRG"], d)
        kvtest.check(r.returncode == 1, "an error gives status 1", r)
        kvtest.check(r.stdout.startswith(b"BAD.PRG:2: WAIT: "), "FILE:LINE: KEYWORD:", r)
        r = run(["--check", "GOOD.PRG", "MISSING.PRG"], d)
        kvtest.check(r.returncode == 2 and b"MISSING.PRG" in r.stderr, "unreadable: status 2", r)
        r = run(["--check"], d)
        kvtest.check(r.returncode == 2, "no file: a usage error", r)


def test_record_then_replay():
    with kvtest.workdir() as d:
        shutil.copy(LOGIN, os.path.join(d, "LOGIN.PRG"))
        live = kvtest.run_headless(KV, program="LOGIN", cwd=d,
                                   args=["--record", "login.jsonl"])
        kvtest.check(live.returncode == 0 and live.contains("Program operation end"),
                     "the live login succeeds", live)
        lines = open(os.path.join(d, "login.jsonl")).read().splitlines()
        records = [json.loads(line) for line in lines]
        kvtest.check(all(r["port"] in (1, 2) and r["t"] >= 0 for r in records), "objects", lines[:5])
        rx = bytes.fromhex("".join(r["hex"] for r in records if r.get("dir") == "rx"))
        tx = bytes.fromhex("".join(r["hex"] for r in records if r.get("dir") == "tx"))
        kvtest.check(b"login: " in rx and tx == b"guest\rguest\r", "both directions", rx, tx)
        kvtest.check(any(r.get("event") == "dtr" and r["value"] == 1 for r in records),
                     "modem line changes", lines[:10])
        times = [r["t"] for r in records]
        kvtest.check(times == sorted(times), "times in order", times[:20])

        r = run(["--record-show", "login.jsonl"], d)
        kvtest.check(r.returncode == 0 and b"COM1  tx   67" in r.stdout and b"login: " in r.stdout,
                     "the listing: time, port, direction, hex and text", r)

        start = time.monotonic()
        replay = kvtest.run_headless(KV, program="LOGIN", cwd=d,
                                     args=["--virtual-clock", "--com1", "replay:login.jsonl"])
        wall = time.monotonic() - start
        kvtest.check(replay.returncode == 0, "the replayed login succeeds", replay)
        kvtest.check(replay.rows == live.rows, "the same screen as the live run", replay, live)
        kvtest.check(wall < 1.0, f"under a second of wall time ({wall:.2f} s)")

        with open(os.path.join(d, "LOGIN.PRG"), "rb") as f:
            text = f.read()
        with open(os.path.join(d, "OTHER.PRG"), "wb") as f:
            f.write(text.replace(b'SEND "guest#13_"', b'SEND "gueXt#13_"', 1))
        other = kvtest.run_headless(KV, program="OTHER", cwd=d,
                                    args=["--virtual-clock", "--com1", "replay:login.jsonl"])
        kvtest.check(other.returncode == 4, "a replay the program leaves: status 4", other)
        kvtest.check("sent 0x58 'X' where the recording has 0x73 's' (byte 4" in other.stderr,
                     "the first differing byte named", other)


WAITS = ('INRST\r\nWAIT "{wait}"\r\nGOTO "PAUSE"\r\nDISP "wait timed out#13_#10_"\r\n'
         'LABEL "AFTER"\r\nWAITW "#{waitw},never-comes"\r\nGOTO "FOUND"\r\n'
         'DISP "waitw timed out#13_#10_"\r\nEND "0"\r\n'
         'LABEL "PAUSE"\r\nDISP "pause#13_#10_"\r\nGOTO "AFTER"\r\n'
         'LABEL "FOUND"\r\nDISP "found#13_#10_"\r\nEND "1"\r\n')


def test_virtual_clock_waits():
    with kvtest.workdir({"LONG.PRG": WAITS.format(wait=120, waitw=200),
                         "SHORT.PRG": WAITS.format(wait=2, waitw=2)}) as d:
        start = time.monotonic()
        virtual = kvtest.run_headless(KV, program="LONG", cwd=d,
                                      args=["--virtual-clock", "--com1", "none",
                                            "--trace", "long.trace"])
        wall = time.monotonic() - start
        real = kvtest.run_headless(KV, program="SHORT", cwd=d, args=["--com1", "none"])
        # Less than the first wait alone could take in real time: the clock
        # jumped (it takes some milliseconds; the bound is only what proves it).
        kvtest.check(wall < 60.0, f"WAIT 120 and a 200 s WAITW in less than a minute ({wall:.2f} s)")
        kvtest.check(virtual.rows == real.rows and real.contains("waitw timed out"),
                     "the same branches as in real time", virtual, real)
        trace = open(os.path.join(d, "long.trace")).read().splitlines()
        waited = [line for line in trace if "timed out, skipped" in line]
        # n seconds of a timed wait are n - 1 to n changes of the seconds, seen
        # at the clock's ticks of 55 ms.
        ms = [int(line.split("\twaited ")[1].split(" ms")[0]) for line in waited]
        kvtest.check(len(ms) == 2 and 119000 <= ms[0] <= 120100 and 199000 <= ms[1] <= 200100,
                     "the waits took their virtual time", trace)
        r = run(["--virtual-clock", "LONG"], d)
        kvtest.check(r.returncode == 2 and b"--headless" in r.stderr,
                     "--virtual-clock without --headless is refused", r)


def test_trace_file_that_cannot_be_written():
    with kvtest.workdir() as d:
        shutil.copy(LOGIN, os.path.join(d, "LOGIN.PRG"))
        for path, said in (("no/such/dir/t.txt", "cannot write the trace"),
                           ("/dev/full", "writing the trace /dev/full failed")):
            r = kvtest.run_headless(KV, program="LOGIN", cwd=d, args=["--trace", path])
            kvtest.check(r.returncode == 0 and r.contains("Program operation end"),
                         "the run goes on without the trace", r)
            kvtest.check(said in r.stderr, "and says so on standard error", r)


def test_tee():
    with kvtest.workdir() as d:
        shutil.copy(LOGIN, os.path.join(d, "LOGIN.PRG"))
        r = kvtest.run_headless(KV, program="LOGIN", cwd=d, args=["--tee"])
        kvtest.check(r.returncode == 0 and "Welcome to the demo host." in r.stdout and
                     "guest@demo>" in r.stdout, "COM1's text on standard output", r)


def test_bad_recordings():
    good = '{"t": 0.1, "port": 1, "dir": "rx", "hex": "6f6b"}\n'
    cases = {
        "cut.jsonl": (good + '{"t": 0.2, "port": 1, "dir": "r', "cut.jsonl:2:"),
        "nojson.jsonl": (good + good + "login: guest\n", "nojson.jsonl:3:"),
        "nonewline.jsonl": (good + good.strip(), "nonewline.jsonl:2:"),
        "badhex.jsonl": ('{"t": 0.1, "port": 1, "dir": "rx", "hex": "6g"}\n', "badhex.jsonl:1:"),
        "farfuture.jsonl": (good + '{"t": 1e300, "port": 1, "dir": "rx", "hex": "6f"}\n',
                            "farfuture.jsonl:2:"),
    }
    with kvtest.workdir({name: text for name, (text, _) in cases.items()}) as d:
        for name, (_, where) in cases.items():
            r = kvtest.run_headless(KV, cwd=d, args=["--com1", "replay:" + name])
            kvtest.check(r.returncode == 2 and where in r.stderr and r.rows == [],
                         f"{name} refused naming the line, before anything ran", r)
            r = run(["--record-show", name], d)
            kvtest.check(r.returncode == 2 and where.encode() in r.stderr, f"{name} not shown", r)


def read_cast(path):
    """The header and events of an asciicast v2 file, checked as players read it."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    header = json.loads(lines[0])
    kvtest.check(header.get("version") == 2 and isinstance(header.get("width"), int) and
                 isinstance(header.get("height"), int), "an asciicast v2 header", lines[0])
    events = [json.loads(line) for line in lines[1:]]
    kvtest.check(all(isinstance(e, list) and len(e) == 3 and isinstance(e[0], float) and
                     e[1] in ("o", "r") and isinstance(e[2], str) for e in events),
                 "event lines [time, code, text]", lines[1:4])
    times = [e[0] for e in events]
    kvtest.check(times == sorted(times) and times[0] >= 0, "times never go back", times[:10])
    return header, events


def test_cast_headless():
    with kvtest.workdir() as d:
        shutil.copy(LOGIN, os.path.join(d, "LOGIN.PRG"))
        r = kvtest.run_headless(KV, program="LOGIN", cwd=d, args=["--cast", "login.cast"])
        kvtest.check(r.returncode == 0, "the login runs", r)
        header, events = read_cast(os.path.join(d, "login.cast"))
        kvtest.check((header["width"], header["height"]) == (80, 25), "an 80 x 25 terminal", header)
        text = "".join(e[2] for e in events if e[1] == "o")
        kvtest.check("login: guest" in text, "the session is in it", text[:400])
        kvtest.check("Program operation end" in events[-1][2], "it ends with the last screen", events[-1])


def test_cast_in_a_terminal():
    with kvtest.workdir() as d:
        with kvtest.Tmux(cwd=d, width=100, height=30) as t:
            t.run(f"{KV} --cast term.cast; echo EXITED")
            t.wait_for("Welcome to the demo host.")
            t.send_text("guest")
            t.send_keys("Enter")
            t.wait_for("Password:")
            t.send_keys("F1")
            t.wait_for("Z")
            t.send_text("Z")
            t.wait_for("KORVETUN end?")
            t.send_text("1")
            t.wait_for("EXITED", timeout=10)
        header, events = read_cast(os.path.join(d, "term.cast"))
        kvtest.check((header["width"], header["height"]) == (100, 30), "the terminal's real size", header)
        text = "".join(e[2] for e in events if e[1] == "o")
        # The demo host's text comes a few characters a frame.
        kvtest.check("KORVETUN Ver. E3.32b" in text and "\x1b[" in text and len(events) > 20,
                     "what the terminal got", text[:300])


if __name__ == "__main__":
    kvtest.main(test_check_statuses, test_record_then_replay, test_virtual_clock_waits,
                test_trace_file_that_cannot_be_written, test_tee,
                test_bad_recordings, test_cast_headless, test_cast_in_a_terminal)
