"""The bash completion, driven as bash drives it (COMP_LINE, COMP_POINT,
COMP_WORDS, COMP_CWORD): options from --help, backends after --com1 and
--com2, files and directories for the values that name them, and program
names from the .PRG files of the current directory."""

import os
import shlex
import shutil
import subprocess

import kvdocs
import kvtest

# What bash itself would split the line into, with the default word breaks.
SCRIPT = r"""
source "$COMPLETION" || exit 9
complete -p korvetun || exit 9
compopt() { printf 'compopt %s\n' "$*" >>"$OPTS"; }
ask() {
  COMP_LINE=$1 COMP_POINT=${#1}
  COMP_WORDS=()
  local rest=$1 word
  # Words as bash splits them: blanks, and = and : on their own.
  while [[ -n $rest ]]; do
    if [[ $rest =~ ^[[:space:]]+ ]]; then rest=${rest:${#BASH_REMATCH}}; continue; fi
    if [[ $rest =~ ^[=:] ]]; then COMP_WORDS+=("${rest:0:1}"); rest=${rest:1}; continue; fi
    [[ $rest =~ ^[^[:space:]=:]+ ]]; COMP_WORDS+=("$BASH_REMATCH"); rest=${rest:${#BASH_REMATCH}}
  done
  [[ $1 == *[[:space:]=:] ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  : >"$OPTS"
  COMPREPLY=()
  _korvetun korvetun "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  printf '%s\n' "=== $1" "${COMPREPLY[@]}"
  sed 's/^/+ /' "$OPTS"
}
"""


def complete(kv, lines, cwd):
    script = SCRIPT + "".join(f"ask {shlex.quote(line)}\n" for line in lines)
    env = dict(os.environ, COMPLETION=kvdocs.COMPLETION, OPTS=os.path.join(cwd, ".opts"),
               PATH=os.path.dirname(kv) + os.pathsep + os.environ.get("PATH", ""))
    p = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], cwd=cwd, env=env,
                       capture_output=True, text=True, timeout=30)
    kvtest.check(p.returncode == 0, "the completion script fails", p.stdout, p.stderr)
    answers, line = {}, None
    for out in p.stdout.splitlines():
        if out.startswith("=== "):
            line = out[4:]
            answers[line] = ([], [])
        elif line is not None and out.startswith("+ "):
            answers[line][1].append(out[2:])
        elif line is not None:
            answers[line][0].append(out)
    return answers


def test_completion():
    if shutil.which("bash") is None:
        kvtest.skip("bash is not installed")
    kv = kvtest.binary()
    files = {"TEST.PRG": "END \"1\"\r\n", "login.prg": "END \"1\"\r\n", "NOTES.TXT": "",
             "keys/a.txt": ""}
    with kvtest.workdir(files) as d:
        got = complete(kv, ["korvetun --scr", "korvetun -", "korvetun --com1 ", "korvetun --com1 de",
                            "korvetun --com2=lo", "korvetun --com1 tc", "korvetun --com1 tcp:",
                            "korvetun ", "korvetun T", "korvetun --unpaced lo",
                            "korvetun --keys keys/", "korvetun --drive D=k", "korvetun -- T"], d)
        expect = {
            "korvetun --scr": ["--screen-dump"],
            "korvetun --com1 de": ["demo"],
            "korvetun --com2=lo": ["loop"],
            "korvetun --com1 tc": ["tcp:"],
            "korvetun ": ["TEST", "login"],
            "korvetun T": ["TEST"],
            "korvetun --unpaced lo": ["login"],
            "korvetun --keys keys/": ["keys/a.txt"],
            "korvetun --drive D=k": ["keys"],  # bash keeps "D=", a word of its own
            "korvetun -- T": ["TEST"],
        }
        for line, want in expect.items():
            kvtest.check(sorted(got[line][0]) == sorted(want),
                         f"{line!r} offers {got[line][0]}, not {want}")
        options = set(kvdocs.help_options(kv))
        kvtest.check(set(got["korvetun -"][0]) == options,
                     f"options offered {sorted(got['korvetun -'][0])}, --help has {sorted(options)}")
        backends = set(got["korvetun --com1 "][0])
        kvtest.check({"pty", "pty:", "tcp:", "listen:", "exec:", "loop", "demo", "none"} <= backends,
                     f"backends offered: {sorted(backends)}")
        kvtest.check("compopt -o nospace" in got["korvetun --com1 tc"][1], f"tcp: is followed by a blank: {got['korvetun --com1 tc']}")
        # After "tcp:" bash replaces only what follows the colon: nothing to add.
        kvtest.check(got["korvetun --com1 tcp:"][0] == [], f"{got['korvetun --com1 tcp:']}")


if __name__ == "__main__":
    kvtest.main(test_completion)
