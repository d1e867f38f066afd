"""The file management commands in the real binary, headless, on the host's
own file system: a program lists a directory with FINDFF and FINDNF (names
folded to DOS form, sizes, dates, a directory with D), copies, renames and
deletes files, asks for the free space, writes what it learned into a file,
and uploads a text file with UPLD to a peer that keeps what it receives."""

import os
import time

import kvtest

KV = kvtest.binary()
PROGRAM = "\r\n".join([
    'WMEM "ENT1"',
    'WMEM "ENT2"',
    'WMEM "ENT3"',
    'WMEM "ENT4"',
    'WMEM "FREE"',
    'FINDFF "*.TXT,ENT1"',
    'FINDNF "ENT2"',
    'FINDNF "ENT3"',
    'FINDFF "S*,ENT4,D"',
    'FILCOPY "a.txt COPY.TXT"',
    'FILREN "COPY.TXT MOVED.TXT"',
    'FILDEL "GONE.PRG"',
    'DSKFREE "FREE"',
    'FILDNSTB "C,OUT.LST"',
    'FILWRTWMB "C,ENT1"',
    'FILWRTWMB "C,ENT2"',
    'FILWRTWMB "C,ENT3"',
    'FILWRTWMB "C,ENT4"',
    'FILWRTWMB "C,FREE"',
    'FILDNENDB "C"',
    'UPLD "UP.IN"',
    'END "1"',
]) + "\r\n"


def stamp(t):
    return time.strftime("%y-%m-%d %H:%M", time.localtime(t))


def test_files_and_directories():
    text = b"abc\x00\xff\r\n"
    with kvtest.workdir({"FM.PRG": PROGRAM, "a.txt": text, "Notes.txt": b"", "GONE.PRG": "x",
                         "sub/inner.txt": "i", "UP.IN": "one\r\ntwo\r\n"}) as d:
        # Local times of the last change that the entries must show.
        a_time = time.mktime((2020, 3, 4, 5, 6, 7, 0, 0, -1))
        notes_time = time.mktime((1999, 12, 31, 23, 59, 58, 0, 0, -1))
        sub_time = time.mktime((2026, 1, 2, 3, 4, 0, 0, 0, -1))
        os.utime(os.path.join(d, "a.txt"), (a_time, a_time))
        os.utime(os.path.join(d, "Notes.txt"), (notes_time, notes_time))
        os.utime(os.path.join(d, "sub"), (sub_time, sub_time))
        r = kvtest.run_headless(KV, program="FM", cwd=d, timeout=60,
                                args=["--com1", "exec:cat > RECEIVED.OUT"])
        kvtest.check(r.returncode == 0, "the program ran to its END", r)
        with open(os.path.join(d, "OUT.LST"), "rb") as f:
            lines = f.read().split(b"\r\n")
        kvtest.check(lines[0] == ("A.TXT        7         " + stamp(a_time)).encode(),
                     "the first entry", lines)
        kvtest.check(lines[1] == ("NOTES.TXT    0         " + stamp(notes_time)).encode(),
                     "the second entry, empty", lines)
        kvtest.check(lines[2] == b"E", "no third entry", lines)
        kvtest.check(lines[3] == ("SUB          <DIR>     " + stamp(sub_time)).encode(),
                     "the directory with D", lines)
        kvtest.check(lines[4].isdigit() and int(lines[4]) > 0, "free bytes in decimal", lines)
        with open(os.path.join(d, "MOVED.TXT"), "rb") as f:
            kvtest.check(f.read() == text, "the copy, renamed, holds every byte")
        kvtest.check(not os.path.exists(os.path.join(d, "COPY.TXT")), "the copy was renamed")
        kvtest.check(not os.path.exists(os.path.join(d, "GONE.PRG")), "the file was deleted")
        with open(os.path.join(d, "RECEIVED.OUT"), "rb") as f:
            kvtest.check(f.read() == b"one\rtwo\r", "the upload went out with CR line ends")
        kvtest.check(r.contains(" file was Transmission"), "the upload's closing message", r)


if __name__ == "__main__":
    kvtest.main(test_files_and_directories)
