#!/usr/bin/env python3
# quiet_losses.py - how often damage that gdbm's reads do not report gets
# past a plain tintab-dump: random directory entries pointed at another
# entry's bucket, and random single-bit flips anywhere in the .pag, each
# dumped by this build (and an earlier one, to compare). A "quiet loss" is
# a dump that ends with status 0 but prints other records than the healthy
# database holds.
#   bench/quiet_losses.py [BUILD_DIR] [EARLIER_BUILD_DIR|-] [TRIALS]
import random
import subprocess
import sys

from bench_common import help_asked, builds_named, scratch_folder, pag_fields


def main():
    if help_asked(__file__):  # the comment atop this file says what it measures and takes
        return
    builds = builds_named()
    build = builds[0][1]
    trials = int(sys.argv[3]) if len(sys.argv) > 3 else 250
    with scratch_folder():
        subprocess.run([f"{build}/bench/gen_colour_list", "31918", "db.txt", "records.bin", "7"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([f"{build}/pgms/utils/tintab", "out", "db.txt"], check=True)
        healthy_pag = open("db.pag", "rb").read()
        healthy_dir = open("db.dir", "rb").read()
        # Where the directory lies, as bench/pag_fields reads it through reader/gdbm_format.h.
        fields = pag_fields(build, "db.pag")
        directory, entries, width = int(fields["dir"]), int(fields["dir_entries"]), int(fields["dir_entry_bytes"])
        healthy = {name: subprocess.run([f"{b}/pgms/utils/tintab-dump", "--colour=never", "db"],
                                        capture_output=True).stdout for name, b in builds}
        rng = random.Random(5)
        counts = {(name, kind): [0, 0, 0] for name, _ in builds for kind in ("redirect", "flip")}
        for kind in ("redirect", "flip"):
            for _ in range(trials):
                pag = bytearray(healthy_pag)
                if kind == "redirect":
                    i, j = rng.randrange(entries), rng.randrange(entries)
                    pag[directory + width * i:directory + width * (i + 1)] = pag[directory + width * j:directory + width * (j + 1)]
                else:
                    pag[rng.randrange(len(pag))] ^= 1 << rng.randrange(8)
                open("d.pag", "wb").write(pag)
                open("d.dir", "wb").write(healthy_dir)
                for name, b in builds:
                    r = subprocess.run([f"{b}/pgms/utils/tintab-dump", "--colour=never", "d"], capture_output=True)
                    c = counts[(name, kind)]
                    c[0 if r.returncode == 0 and r.stdout != healthy[name] else 1 if r.returncode != 0 else 2] += 1
        print(f"{'build':8} {'damage':24} {'quiet loss':>10} {'reported':>9} {'healthy':>8}")
        for (name, kind), (quiet, reported, whole) in counts.items():
            what = "one entry redirected" if kind == "redirect" else "one bit flipped"
            print(f"{name:8} {what:24} {quiet:>10} {reported:>9} {whole:>8}")
        records = healthy[builds[0][0]].count(b"\n")
        print(f"{trials} trials of each on {records} records")


if __name__ == "__main__":
    main()
