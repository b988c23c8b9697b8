"""bench_common.py - what the Python damage benches share: their --help
(the comment atop the script), the builds named on the command line, a
scratch folder to work in, and the fields of a .pag as bench/pag_fields
reads them through reader/gdbm_format.h."""
import contextlib
import itertools
import os
import shutil
import subprocess
import sys
import tempfile


def help_asked(script):
    """True, the comment atop `script` printed, when --help is the first argument."""
    if sys.argv[1:2] != ["--help"]:
        return False
    with open(script, encoding="utf-8") as f:
        print("".join(line[2:] for line in itertools.takewhile(lambda l: l.startswith("#"), f.readlines()[1:])), end="")
    return True


def builds_named():
    """[("this", BUILD_DIR)] from the first argument ("build" when there is
    none), and ("earlier", EARLIER_BUILD_DIR) after it unless the second is
    "-" or missing."""
    builds = [("this", os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build"))]
    earlier = sys.argv[2] if len(sys.argv) > 2 else "-"
    if earlier != "-":
        builds.append(("earlier", os.path.abspath(earlier)))
    return builds


@contextlib.contextmanager
def scratch_folder():
    """A new folder, the current one while the block runs, removed after it."""
    work = tempfile.mkdtemp(prefix="tintab-bench-")
    before = os.getcwd()
    try:
        os.chdir(work)
        yield work
    finally:
        os.chdir(before)
        shutil.rmtree(work, ignore_errors=True)


def pag_fields(build, pag):
    """Where the parts of `pag` lie, NAME -> VALUE (text), as BUILD's
    bench/pag_fields reads them."""
    out = subprocess.run([f"{build}/bench/pag_fields", pag], check=True, capture_output=True, text=True).stdout
    return dict(line.split("=", 1) for line in out.splitlines())
