"""The build on a fresh machine: a configure that fails leaves nothing that
blocks the next one, a machine without GoogleTest still configures the
program (and not the tests), and `make test` there stops with the install
line. Only configure runs here; nothing is compiled."""

import os
import shutil
import subprocess
import tempfile

import kvtest

kvtest.binary()
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def make(build, *args, flags=""):
    if shutil.which("make") is None or shutil.which("cmake") is None:
        kvtest.skip("make or cmake is not installed")
    # A make of its own, not a sub-make of the one that may run these tests.
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    return subprocess.run(["make", "-C", SOURCE, f"BUILD={build}", f"CMAKE_FLAGS={flags}", *args],
                          capture_output=True, text=True, timeout=120, env=env)


def test_a_failed_configure_leaves_no_cache_behind():
    with tempfile.TemporaryDirectory(prefix="kvtest-build-") as d:
        build = os.path.join(d, "build")
        p = make(build, "build", flags="-DCMAKE_CXX_COMPILER=/nonexistent/c++")
        kvtest.check(p.returncode != 0, "a configure without a compiler succeeded", p.stdout)
        kvtest.check(not os.path.exists(os.path.join(build, "CMakeCache.txt")),
                     "the failed configure left its cache, which the next make would reuse")


def test_without_googletest_the_program_configures_and_make_test_names_the_packages():
    with tempfile.TemporaryDirectory(prefix="kvtest-build-") as d:
        build = os.path.join(d, "build")
        p = make(build, "test", flags="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON")
        kvtest.check(p.returncode != 0, "make test passed without GoogleTest", p.stdout)
        kvtest.check("apt-get install -y libgtest-dev libgmock-dev" in p.stdout,
                     "make test did not print the install line", p.stdout, p.stderr)
        targets = subprocess.run(["cmake", "--build", build, "--target", "help"],
                                 capture_output=True, text=True, timeout=60).stdout
        kvtest.check("korvetun" in targets.split(), "the program is no target", targets)
        kvtest.check("korvetun_tests" not in targets, "the tests are built without GoogleTest",
                     targets)


if __name__ == "__main__":
    kvtest.main(test_a_failed_configure_leaves_no_cache_behind,
                test_without_googletest_the_program_configures_and_make_test_names_the_packages)
