"""The fish and zsh completions: options from --help, a backend after --com1
and a program name from the .PRG files of the current directory. Fish answers
`complete -C`; zsh completes a typed line with Tab in a real terminal."""

import os
import shutil
import subprocess
import time

import kvdocs
import kvtest

FILES = {"TEST.PRG": "END \"1\"\r\n", "login.prg": "END \"1\"\r\n", "NOTES.TXT": "", "keys/a.txt": ""}


def test_fish():
    kv = kvtest.binary()
    with kvtest.workdir(FILES) as d:
        env = dict(os.environ, HOME=d, XDG_CONFIG_HOME=d, XDG_DATA_HOME=d,
                   PATH=os.path.dirname(kv) + os.pathsep + os.environ.get("PATH", ""))

        def offers(line):
            script = f"source {kvdocs.FISH_COMPLETION}; complete -C'{line}'"
            p = subprocess.run(["fish", "-N", "-c", script], cwd=d, env=env, capture_output=True,
                               text=True, timeout=30)
            kvtest.check(p.returncode == 0 and p.stderr == "", "fish fails", p.stderr)
            return sorted(out.split("\t")[0] for out in p.stdout.splitlines())

        for line, want in [("korvetun --scr", ["--screen-dump"]), ("korvetun --com1 de", ["demo"]),
                           ("korvetun T", ["TEST"]), ("korvetun ", ["TEST", "login"]),
                           ("korvetun --keys keys/", ["keys/a.txt"])]:
            got = offers(line)
            kvtest.check(got == want, f"fish: {line!r} offers {got}, not {want}")
        options = sorted(kvdocs.help_options(kv))
        kvtest.check(offers("korvetun -") == options, f"fish offers {offers('korvetun -')}, --help has {options}")


def test_zsh():
    kv = kvtest.binary()
    with kvtest.workdir(FILES) as d, kvtest.Tmux(cwd=d, shell="zsh -f") as t:
        t.run(f"fpath=({kvdocs.ZSH_COMPLETIONS} $fpath); path=({os.path.dirname(kv)} $path); "
              "autoload -Uz compinit; compinit -u -D; PS1='zsh> '; echo READY")
        t.wait_for("READY")
        for typed, shown in [("korvetun --scr", "zsh> korvetun --screen-dump="),
                             ("korvetun --com1 de", "zsh> korvetun --com1 demo"),
                             ("korvetun T", "zsh> korvetun TEST"),
                             ("korvetun --drive D=k", "zsh> korvetun --drive D=keys/")]:
            t.send_text(typed)
            t.send_keys("Tab")
            t.wait_for(shown, timeout=10)
            t.send_keys("C-u")
            t.wait_for(shown, gone=True, timeout=10)


if __name__ == "__main__":
    missing = [shell for shell in ("fish", "zsh") if shutil.which(shell) is None]
    if missing:
        kvtest.skip(" and ".join(missing) + " not installed")
    kvtest.main(test_fish, test_zsh)
