#!/usr/bin/env python3
# rolled_back_salvage.py - what `tintab-dump --salvage` rescues from a
# database whose bucket directory was rolled back to a freed parent: for
# each of SEEDS lists of 3,000 generated names and 3,000 more, built by
# tintab in two runs, the whole aligned run of directory entries of the
# first bucket that the second run split (in directory order) is pointed
# back at it, as in tests/layout_test.cc, and --salvage of this build (and
# of an earlier one, to compare) is counted: records rescued of 6,000,
# whether they are the healthy database's lines exactly, and lines given
# apart as comments. The files are read and damaged through
# bench/pag_fields (reader/gdbm_format.h).
#   bench/rolled_back_salvage.py [BUILD_DIR] [EARLIER_BUILD_DIR|-] [SEEDS]
import itertools
import os
import shutil
import subprocess
import sys
import tempfile

WORDS = ["tidal", "ember", "linen", "quarry", "fennel", "smoke", "harbour", "copper"]


def line_for(i):
    return f"{i * 37 % 256} {i * 101 % 256} {i * 53 % 256} {WORDS[i % 8]} {WORDS[(i // 8) % 8]} {i}\n"


def fields(build, pag):
    out = subprocess.run([f"{build}/bench/pag_fields", pag], check=True, capture_output=True, text=True).stdout
    f = dict(line.split("=", 1) for line in out.splitlines())
    f["entries"] = [int(x) for x in f["entries"].split(",")]
    f["entry_depths"] = [int(x) for x in f["entry_depths"].split(",")]
    return f


def main():
    if sys.argv[1:2] == ["--help"]:  # the comment atop this file says what it measures and takes
        with open(__file__, encoding="utf-8") as f:
            print("".join(line[2:] for line in itertools.takewhile(lambda l: l.startswith("#"), f.readlines()[1:])), end="")
        return
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    earlier = sys.argv[2] if len(sys.argv) > 2 else "-"
    seeds = int(sys.argv[3]) if len(sys.argv) > 3 else 12
    builds = [("this", build)]
    if earlier != "-":
        builds.append(("earlier", os.path.abspath(earlier)))
    work = tempfile.mkdtemp(prefix="tintab-bench-")
    try:
        os.chdir(work)
        print(f"{'seed':>4} {'parent':>8} " +
              " ".join(f"{name + ' rescued':>14} {'exact':>5} {'apart':>5}" for name, _ in builds))
        for seed in range(seeds):
            for f in ("g.dir", "g.pag"):
                if os.path.exists(f):
                    os.remove(f)
            start = seed * 6000
            with open("g.txt", "w") as out:
                out.writelines(line_for(start + i) for i in range(3000))
            subprocess.run([f"{build}/pgms/utils/tintab", "out", "g.txt"], check=True)
            before = fields(build, "g.pag")
            with open("g.txt", "w") as out:
                out.writelines(line_for(start + i) for i in range(3000, 6000))
            subprocess.run([f"{build}/pgms/utils/tintab", "out", "g.txt"], check=True)
            now = fields(build, "g.pag")
            healthy = subprocess.run([f"{build}/pgms/utils/tintab-dump", "g"], capture_output=True, text=True).stdout
            live = set(now["entries"])
            parent = next(b for b in dict.fromkeys(before["entries"]) if b not in live)
            first = before["entries"].index(parent)
            run = 1 << (int(before["dir_depth"]) - before["entry_depths"][first])
            grown = int(now["dir_depth"]) - int(before["dir_depth"])
            shutil.copy("g.pag", "u.pag")
            shutil.copy("g.dir", "u.dir")
            subprocess.run([f"{build}/bench/pag_fields", "--point-entries", str(first << grown),
                            str(((first + run) << grown) - 1), str(parent), "u.pag"], check=True)
            cells = []
            for _, b in builds:
                r = subprocess.run([f"{b}/pgms/utils/tintab-dump", "--salvage", "u"], capture_output=True, text=True)
                lines = r.stdout.splitlines()
                apart = sum(1 for line in lines if line.startswith("! "))
                exact = "yes" if [line for line in lines if not line.startswith("! ")] == healthy.splitlines() else "no"
                cells.append(f"{len(lines) - apart:>14} {exact:>5} {apart:>5}")
            print(f"{seed:>4} {parent:>8} " + " ".join(cells))
        print(f"{seeds} seeds of 6,000 records")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
