#!/usr/bin/env python3
# free_list_updates.py - how often an update commits damage from a damaged
# free list: one byte of an in-use free-list entry (the header's or a
# bucket's) is XORed with a random non-zero byte, then tintab stores 5,000
# new names, by this build (and an earlier one, to compare). Each update is
# "refused" (status 1, both files byte for byte), "whole" (status 0, and a
# dump then shows every old record and every new one, with status 0) or
# "damage committed" (status 0, but the dump fails or records are missing).
#   bench/free_list_updates.py [BUILD_DIR] [EARLIER_BUILD_DIR|-] [TRIALS] [RECORDS]
import random
import shutil
import subprocess
import sys

from bench_common import help_asked, builds_named, scratch_folder, pag_fields


def in_use_entries(build, pag):
    """The file offsets of every in-use free-list entry, the header's and
    each bucket's, and the offsets of the bytes of an entry's fields."""
    fields = pag_fields(build, pag)
    return [int(x) for x in fields["free_entries"].split(",")], [int(x) for x in fields["free_entry_fields"].split(",")]


def main():
    if help_asked(__file__):  # the comment atop this file says what it measures and takes
        return
    builds = builds_named()
    build = builds[0][1]
    trials = int(sys.argv[3]) if len(sys.argv) > 3 else 150
    records = int(sys.argv[4]) if len(sys.argv) > 4 else 31918
    with scratch_folder():
        gen = f"{build}/bench/gen_colour_list"
        subprocess.run([gen, str(records), "db.txt", "records.bin", "7"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([f"{build}/pgms/utils/tintab", "out", "db.txt"], check=True, stderr=subprocess.DEVNULL)
        subprocess.run([gen, "5000", "more.txt", "more.bin", "3"], check=True, stdout=subprocess.DEVNULL)
        healthy_pag = open("db.pag", "rb").read()
        healthy_dir = open("db.dir", "rb").read()
        shutil.copy("db.pag", "h.pag")
        shutil.copy("db.dir", "h.dir")
        shutil.copy("more.txt", "h.txt")
        subprocess.run([f"{build}/pgms/utils/tintab", "out", "h.txt"], check=True, stderr=subprocess.DEVNULL)
        want = subprocess.run([f"{build}/pgms/utils/tintab-dump", "--colour=never", "h"], capture_output=True).stdout
        entries, entry_bytes = in_use_entries(build, "db.pag")
        rng = random.Random(11)
        counts = {name: {"refused": 0, "whole": 0, "damage committed": 0} for name, _ in builds}
        for _ in range(trials):
            pag = bytearray(healthy_pag)
            at = rng.choice(entries) + rng.choice(entry_bytes)
            pag[at] ^= rng.randrange(1, 256)
            for name, b in builds:
                open("d.pag", "wb").write(pag)
                open("d.dir", "wb").write(healthy_dir)
                shutil.copy("more.txt", "d.txt")
                r = subprocess.run([f"{b}/pgms/utils/tintab", "out", "d.txt"], capture_output=True)
                if r.returncode != 0:
                    assert open("d.pag", "rb").read() == pag, "a refused update changed the .pag"
                    counts[name]["refused"] += 1
                    continue
                d = subprocess.run([f"{build}/pgms/utils/tintab-dump", "--colour=never", "d"], capture_output=True)
                counts[name]["whole" if d.returncode == 0 and d.stdout == want else "damage committed"] += 1
        print(f"{'build':8} {'refused':>8} {'whole':>6} {'damage committed':>17}")
        for name, c in counts.items():
            print(f"{name:8} {c['refused']:>8} {c['whole']:>6} {c['damage committed']:>17}")
        print(f"{trials} trials on {records} generated lines, 5,000 new names each, one byte of one of "
              f"{len(entries)} in-use free-list entries XORed")


if __name__ == "__main__":
    main()
