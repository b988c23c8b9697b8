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
import os
import shutil
import subprocess
import sys

from bench_common import help_asked, builds_named, scratch_folder, pag_fields

WORDS = ["tidal", "ember", "linen", "quarry", "fennel", "smoke", "harbour", "copper"]


def line_for(i):
    return f"{i * 37 % 256} {i * 101 % 256} {i * 53 % 256} {WORDS[i % 8]} {WORDS[(i // 8) % 8]} {i}\n"


def fields(build, pag):
    f = pag_fields(build, pag)
    f["entries"] = [int(x) for x in f["entries"].split(",")]
    f["entry_depths"] = [int(x) for x in f["entry_depths"].split(",")]
    return f


def main():
    if help_asked(__file__):  # the comment atop this file says what it measures and takes
        return
    builds = builds_named()
    build = builds[0][1]
    seeds = int(sys.argv[3]) if len(sys.argv) > 3 else 12
    with scratch_folder():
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


if __name__ == "__main__":
    main()
