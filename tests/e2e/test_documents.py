"""The documents a user reads agree with the program: --help, the README's
Options table and the man page name the same options; the man page renders
without a warning; its example settings file and command program work."""

import os
import shutil
import subprocess

import kvdocs
import kvtest


def test_option_lists_agree():
    kv = kvtest.binary()
    helped = set(kvdocs.help_options(kv))
    places = {
        "the README's Options table (README.md)": kvdocs.readme_options(),
        "the man page's OPTIONS section (doc/korvetun.1, one .TP entry each)":
            kvdocs.manual_options(),
    }
    problems = []
    for place, names in places.items():
        problems += [f"{n} is in --help but missing from {place}" for n in sorted(helped - names)]
        problems += [f"{n} is in {place} but not in --help" for n in sorted(names - helped)]
    kvtest.check(not problems, "\n".join(problems))


def test_manual_carries_the_version():
    kv = kvtest.binary()
    version = subprocess.run([kv, "--version"], capture_output=True, text=True).stdout
    build = version.split("Unix build ")[1].split()[0]
    with open(kvdocs.MANUAL, encoding="utf-8") as f:
        title = next(line for line in f if line.startswith(".TH "))
    kvtest.check(f'"korvetun {build}"' in title,
                 f"the man page's .TH line names another version than {build}: {title}")


def test_manual_renders_cleanly():
    if shutil.which("groff") is None:
        kvtest.skip("groff is not installed")
    lint = subprocess.run(["groff", "-man", "-ww", "-z", kvdocs.MANUAL],
                          capture_output=True, text=True)
    kvtest.check(lint.returncode == 0 and lint.stderr == "", "groff warns", lint.stderr)
    if shutil.which("man") is None:
        kvtest.skip("man is not installed")
    env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LANG="C.UTF-8")
    shown = subprocess.run(["man", "-l", kvdocs.MANUAL], capture_output=True, text=True, env=env)
    kvtest.check(shown.returncode == 0 and shown.stderr == "", "man -l fails", shown.stderr)
    for title in ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "BACKENDS", "KEYS", "FILES",
                  "COMMAND PROGRAMS", "KEY SCRIPTS", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES",
                  "SEE ALSO"]:
        kvtest.check(f"\n{title}\n" in shown.stdout, f"section {title} is not shown")
    # Every settings key of HPRI has its entry.
    for key in "PURCEDBAHLSMJV":
        kvtest.check(f"*{key} " in shown.stdout or f"*{key}," in shown.stdout,
                     f"settings key *{key} is missing from FILES")


def example(section, first_line):
    """The example text of a man page section that starts with first_line,
    as a file of DOS lines."""
    lines = kvdocs.manual_sections()[section]
    start = lines.index(first_line)
    end = lines.index(".EE", start)
    text = "\n".join(lines[start:end]).replace("\\-", "-").replace("\\e", "\\")
    return (text.replace("\n", "\r\n") + "\r\n").encode()


def test_settings_example_takes_effect_and_the_keys_leave():
    kv = kvtest.binary()
    with kvtest.workdir({"HPRI": example("FILES", "*R")}) as d, kvtest.Tmux(cwd=d) as t:
        t.run(kv)
        t.wait_for("login:")
        t.send_keys("F3")
        t.wait_for(" Port")
        t.send_text("1")
        t.wait_for("B11520C8-S1-PNO-XH")
        t.send_keys("Escape")
        t.wait_for("RS-232C Setting", gone=True)
        t.send_keys("F10")
        t.wait_for("make flash")
        kvtest.check("ls -l" in t.screen() and "date" in t.screen(), "*E", t.screen())
        t.send_keys("Escape")
        t.wait_for("make flash", gone=True)
        # The way out that --help and the man page give.
        t.send_keys("F1")
        t.wait_for("End of KORVETUN")
        t.send_text("Z")
        t.wait_for("KORVETUN end?")
        t.send_text("1")
        t.wait_for("END  of KORVETUN")


def test_program_example_runs():
    kv = kvtest.binary()
    program = example("COMMAND PROGRAMS", "; HELP.PRG: logs in to the demo host and keeps its help in HELP.TXT")
    with kvtest.workdir({"HELP.PRG": program}) as d:
        r = kvtest.run_headless(kv, program="HELP", cwd=d, timeout=60)
        kvtest.check(r.returncode == 0 and r.contains("Program operation end"),
                     "the example program failed", r)
        with open(os.path.join(d, "HELP.TXT"), "rb") as f:
            kvtest.check(b"bye" in f.read(), "HELP.TXT lacks the demo host's help")


if __name__ == "__main__":
    # The rendering last: it is skipped where groff or man is missing.
    kvtest.main(test_option_lists_agree, test_manual_carries_the_version,
                test_settings_example_takes_effect_and_the_keys_leave,
                test_program_example_runs, test_manual_renders_cleanly)
