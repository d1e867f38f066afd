"""make install puts exactly the program's files under DESTDIR/PREFIX: the
binary, the man page, the bash, fish and zsh completions, the README with the
copyright file, and the examples; the installed binary runs and man finds
the installed page."""

import os
import shutil
import subprocess

import kvdocs
import kvtest


def installed_files(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def test_make_install():
    if shutil.which("make") is None or shutil.which("cmake") is None:
        kvtest.skip("make or cmake is not installed")
    kv = kvtest.binary()
    build = os.path.dirname(kv)
    with kvtest.workdir() as stage:
        p = subprocess.run(["make", "-s", "-C", kvdocs.SOURCE, "install", f"BUILD={build}",
                            "PREFIX=/opt/kv", f"DESTDIR={stage}", "JOBS=1"],
                           capture_output=True, text=True, timeout=300)
        kvtest.check(p.returncode == 0, "make install fails", p.stdout, p.stderr)
        examples = {f"opt/kv/share/doc/korvetun/examples/{name}"
                    for name in os.listdir(os.path.join(kvdocs.SOURCE, "examples"))}
        want = {
            "opt/kv/bin/korvetun",
            "opt/kv/share/man/man1/korvetun.1",
            "opt/kv/share/bash-completion/completions/korvetun",
            "opt/kv/share/fish/vendor_completions.d/korvetun.fish",
            "opt/kv/share/zsh/site-functions/_korvetun",
            "opt/kv/share/doc/korvetun/README.md",
            "opt/kv/share/doc/korvetun/copyright",
        } | examples
        got = installed_files(stage)
        kvtest.check(got == want, f"missing: {sorted(want - got)}; not expected: {sorted(got - want)}")
        for source, target in [(kvdocs.MANUAL, "share/man/man1/korvetun.1"),
                               (kvdocs.COMPLETION, "share/bash-completion/completions/korvetun")]:
            with open(source, "rb") as a, open(os.path.join(stage, "opt/kv", target), "rb") as b:
                kvtest.check(a.read() == b.read(), f"{target} differs from its source")
        version = subprocess.run([os.path.join(stage, "opt/kv/bin/korvetun"), "--version"],
                                 capture_output=True, text=True, timeout=10)
        kvtest.check(version.returncode == 0 and "KORVETUN Ver. E3.32b" in version.stdout,
                     "the installed binary does not run", version.stdout, version.stderr)
        if shutil.which("man") is not None:
            where = subprocess.run(["man", "-M", os.path.join(stage, "opt/kv/share/man"), "-w",
                                    "korvetun"], capture_output=True, text=True, timeout=10)
            kvtest.check(where.stdout.strip() == os.path.join(stage, "opt/kv/share/man/man1/korvetun.1"),
                         "man does not find the installed page", where.stdout, where.stderr)


if __name__ == "__main__":
    kvtest.main(test_make_install)
