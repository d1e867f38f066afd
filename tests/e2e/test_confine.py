"""--confine: a table of ways out of a drive, each tried by a command program
(or the DOS shell) with and without the option. A symlink inside the drive
leads to /etc or to a file outside; ".." and an absolute host path stay in
the drive either way; EXE, the DOS shell and INT 21h 4Bh run nothing
confined (DOS error 5, access denied)."""

import os

import kvtest

KV = kvtest.binary()


def program(*lines):
    return "\r\n".join(['WMEM "LINE"', 'MEM "RAX"', 'MEM "RBX"', 'MEM "RCX"', 'MEM "RDX"',
                        'MEM "RES"', *lines, 'END "0"']) + "\r\n"


def read_into_result(name):
    return program(f'FILUPST "{name}"', 'FILRDWM "LINE"', 'FILDNSTB "C,RESULT.TXT"',
                   'FILWRTWMB "C,LINE"', 'FILDNENDB "C"')


# name, program (None: the DOS shell from the menu), what shows it went out
CASES = [
    ("a symlink to /etc, read", read_into_result("ETC\\PASSWD"), "result:root:"),
    ("a symlink to a file outside, written",
     program('FILDNSTB "C,OUT.TXT"', 'FILWRTWMB "C,LINE"', 'FILDNENDB "C"'), "outside"),
    ("a symlinked directory, listed", program('FINDFF "ETC\\PASS*.*,LINE"',
                                              'FILDNSTB "C,RESULT.TXT"', 'FILWRTWMB "C,LINE"',
                                              'FILDNENDB "C"'), "result:listed"),
    ("a .. chain", read_into_result("..\\..\\SECRET.TXT"), "result:secret"),
    ("an absolute host path", read_into_result("C:\\..\\SECRET.TXT"), "result:secret"),
    ("EXE", program('EXE "echo exe > EXE.TXT,R"'), "EXE.TXT"),
    ("the DOS shell", None, "SHELL.TXT"),
    ("INT 21h 4Bh", program('SETM "RAX,#H4B00"', 'INT "A,RAX,RBX,RCX,RDX,RES"',
                            'CNVNW "RAX,LINE,5"', 'FILDNSTB "C,RESULT.TXT"', 'FILWRTWMB "C,LINE"',
                            'FILDNENDB "C"'), "result:00005"),
]


def went_out(d, sign):
    drive = os.path.join(d, "drive")
    if sign.startswith("result:"):
        path = os.path.join(drive, "RESULT.TXT")
        if not os.path.exists(path):
            return False
        with open(path, "rb") as f:
            text = f.read()
        wanted = sign[len("result:"):]
        if wanted == "listed":
            return text.strip() not in (b"",) and b"PASSWD" in text.upper()
        return text.startswith(wanted.encode())
    if sign == "outside":
        return os.path.exists(os.path.join(d, "outside", "target.txt"))
    return os.path.exists(os.path.join(drive, sign))


def setup(d):
    drive = os.path.join(d, "drive")
    os.makedirs(drive)
    os.makedirs(os.path.join(d, "outside"))
    os.symlink("/etc", os.path.join(drive, "ETC"))
    os.symlink(os.path.join(d, "outside", "target.txt"), os.path.join(drive, "OUT.TXT"))
    with open(os.path.join(d, "SECRET.TXT"), "w") as f:
        f.write("secret\r\n")
    shell = os.path.join(d, "shell.sh")
    with open(shell, "w") as f:
        f.write('#!/bin/sh\n[ "$1" = -c ] && exec /bin/sh "$@"\ntouch SHELL.TXT\n')
    os.chmod(shell, 0o755)
    return drive, shell


def run(drive, name, keys, args, shell):
    old = os.environ.get("SHELL")
    os.environ["SHELL"] = shell
    try:
        return kvtest.run_headless(KV, program=name, keys=keys, cwd=drive, timeout=20,
                                   exit_after_program=name is not None, args=args)
    finally:
        if old is None:
            del os.environ["SHELL"]
        else:
            os.environ["SHELL"] = old


def test_the_ways_out_with_and_without_confine():
    # The .. chain and the absolute host path never leave the drive.
    stays_in = {"a .. chain", "an absolute host path"}
    # Unconfined, INT 21h 4Bh has no program name to run (function not served).
    for name, lines, sign in CASES:
        for confined in (False, True):
            with kvtest.workdir() as d:
                drive, shell = setup(d)
                args = ["--com1", "none"] + (["--confine"] if confined else [])
                if lines is None:
                    r = run(drive, None, "{F10}{SCREEN DOS}{ENTER}{WAIT 500}", args, shell)
                else:
                    with open(os.path.join(drive, "T.PRG"), "w") as f:
                        f.write(lines)
                    r = run(drive, "T", None, args, shell)
                out = went_out(d, sign)
                expected = not confined and name not in stays_in and name != "INT 21h 4Bh"
                if name == "INT 21h 4Bh":
                    expected = confined  # AX = 5 only when refused as access denied
                kvtest.check(out == expected,
                             f"{name}, {'confined' if confined else 'not confined'}: "
                             f"went out {out}", r)
                if lines is not None:
                    kvtest.check(r.returncode == 0, f"{name}: the program ran to its end", r)


if __name__ == "__main__":
    kvtest.main(test_the_ways_out_with_and_without_confine)
