"""The file commands of a command program in the real binary, headless:
a program logs in to the built-in demo host, captures what the host answers
to "help" into a file, then searches that file, reads on after the line it
found, and writes both lines into a file of its own."""

import os

import kvtest

KV = kvtest.binary()
CAPTURE = "\r\n".join([
    'WMEM "LINE"',
    'WAITW "#5,login: "',
    'GOTO "USER"',
    'END "0"',
    'LABEL "USER"',
    'SEND "guest#13_"',
    'WAITW "#5,Password: "',
    'GOTO "PASS"',
    'END "0"',
    'LABEL "PASS"',
    'SEND "guest#13_"',
    'WAITW "#5,guest@demo> "',
    'GOTO "LOGGED"',
    'END "0"',
    'LABEL "LOGGED"',
    '; Everything the host says from here on goes into HELP.TXT.',
    'FILDNST "HELP.TXT"',
    'INRST',
    'SEND "help#13_"',
    'WAITW "#5,guest@demo> "',
    'GOTO "CAUGHT"',
    'END "0"',
    'LABEL "CAUGHT"',
    'FILDNEND',
    'FILUPST "HELP.TXT"',
    'FILSC "LINE,bye"',
    'FILDNSTB "C,RESULT.TXT"',
    'FILWRTWMB "C,LINE"',
    'FILRDWM "LINE"',
    'FILWRTWMB "C,LINE"',
    'FILDNENDB "C"',
    'END "1"',
]) + "\r\n"


def test_a_capture_read_back():
    with kvtest.workdir({"CAPTURE.PRG": CAPTURE}) as d:
        r = kvtest.run_headless(KV, program="CAPTURE", cwd=d, timeout=30, args=["--com1", "demo"])
        kvtest.check(r.returncode == 0, "the program ran to its END", r)
        kvtest.check(r.contains("Program operation end"), "END \"1\" announced its end", r)
        with open(os.path.join(d, "HELP.TXT"), "rb") as f:
            helped = f.read()
        kvtest.check(helped.startswith(b"help\r\nCommands:\r\n"), "the capture begins with the echo",
                     helped)
        kvtest.check(helped.endswith(b"hangs up\r\nguest@demo> "), "and ends with the prompt",
                     helped)
        with open(os.path.join(d, "RESULT.TXT"), "rb") as f:
            result = f.read()
        kvtest.check(result == b"  bye         says goodbye and hangs up\r\nguest@demo> \r\n",
                     "the line found and the line after it", result)


if __name__ == "__main__":
    kvtest.main(test_a_capture_read_back)
