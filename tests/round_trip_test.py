#!/usr/bin/env python3
"""round_trip_test.py - the records that tintab stores, shown by every format
that can carry them and read back by a reader of each: the list by tintab
itself, JSON by Python's parser, the palette by a parser that keeps GIMP's
rules, and the chart's data block as its script reads it.

    round_trip_test.py TINTAB TINTAB_DUMP
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

TINTAB, TINTAB_DUMP = (os.path.abspath(p) for p in sys.argv[1:3])
del sys.argv[1:3]

LONG = b"n" * 505  # the first piece of a longer line: 6 + 505 = 511 bytes
MEND = b"the list had CR LF line ends; run sed 's/\\r$//' on the list, then build the database again"

# Each record the list below gives, and the formats that must show it.
RECORDS = [
    # key bytes,        colour,        list, json, gpl, html
    (b"moss\r",         (40, 92, 51),  True, True, False, True),
    (LONG,              (1, 2, 3),     False, True, True, True),
    (b"caf\xe9",        (4, 5, 6),     True, False, False, False),
    (b"fr\xc3\xada",    (7, 8, 9),     True, True, True, True),
    (b"plain name",     (10, 11, 12),  True, True, True, True),
]
LIST = (b"40 92 51 Moss\r\n1 2 3 " + LONG + b"tail\n4 5 6 Caf\xe9\n7 8 9 Fr\xc3\xada\n10 11 12 plain name\n")
BASE = b"caf\xe9db"  # a base name that is not UTF-8 either


def gpl_records(text):
    """The colours of a GIMP palette, read as GIMP reads one: a "GIMP Palette"
    line, a "Name:" line, an optional "Columns:" line, "#" comments, then
    "R G B" and the rest of the line (after white space) as the name."""
    lines = text.decode("utf-8").split("\n")
    assert lines[0] == "GIMP Palette", lines[0]
    assert lines[1].startswith("Name: "), lines[1]
    name, records = lines[1][6:], []
    for line in lines[2:]:
        if not line or line.startswith("#") or line.startswith("Columns:"):
            continue
        m = re.fullmatch(r"\s*(\d+)\s+(\d+)\s+(\d+)\s+(.*)", line)
        assert m, line
        records.append((m.group(4), tuple(int(m.group(i)) for i in (1, 2, 3))))
    return name, records


class RoundTrip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp()
        with open(os.path.join(cls.scratch.encode(), BASE + b".txt"), "wb") as f:
            f.write(LIST)
        r = subprocess.run([TINTAB, "out", BASE + b".txt"], cwd=cls.scratch, capture_output=True)
        assert r.returncode == 0, r.stderr
        # The rest of the long line is a line of its own, and not a colour.
        assert r.stderr == b"syntax error on line 3\n", r.stderr

    def dump(self, *args):
        return subprocess.run([TINTAB_DUMP, *args, BASE], cwd=self.scratch, capture_output=True)

    def expected(self, column):
        return [(k, c) for k, c, *shown in RECORDS if shown[column]]

    def check_refusals(self, r, column):
        refused = [k for k, c, *shown in RECORDS if not shown[column]]
        self.assertEqual(r.returncode, 1 if refused else 0, r.stderr)
        lines = r.stderr.split(b"\n")[:-1]
        for key in refused:
            self.assertTrue(any(b"cannot be shown" in l for l in lines), (key, r.stderr))
        with_cr = [k for k in refused if k.endswith(b"\r")]
        hints = [l for l in lines if l.endswith(MEND)]
        self.assertEqual(len(hints), 1 if with_cr else 0, r.stderr)
        if with_cr:
            self.assertEqual(lines[-1], hints[0], "the hint comes after the records' messages")
        # Messages are text: bytes that are not UTF-8 are escaped.
        r.stderr.decode("utf-8")
        if b"caf" in b"".join(refused):
            self.assertIn(b'"caf\\xe9"', r.stderr)

    def test_list_lines_read_back_through_tintab(self):
        r = self.dump()
        self.check_refusals(r, 0)
        self.assertIn(b"its line would be longer than tintab reads at once", r.stderr)
        with open(os.path.join(self.scratch, "again.txt"), "wb") as f:
            f.write(r.stdout)
        back = subprocess.run([TINTAB, "out", "again.txt"], cwd=self.scratch, capture_output=True)
        self.assertEqual(back.returncode, 0, back.stderr)
        again = subprocess.run([TINTAB_DUMP, "again"], cwd=self.scratch, capture_output=True)
        self.assertEqual(again.stdout, r.stdout)
        want = b"".join(b"%d %d %d %s\n" % (*c, k) for k, c in sorted(self.expected(0)))
        self.assertEqual(r.stdout, want)

    def test_json_parses_with_every_name_it_can_carry(self):
        r = self.dump("--format=json")
        self.check_refusals(r, 1)
        got = [(o["name"].encode("utf-8"), tuple(o["rgb"])) for o in json.loads(r.stdout)]
        self.assertEqual(got, sorted(self.expected(1)))

    def test_palette_reads_as_gimp_reads_it(self):
        r = self.dump("--format=gpl")
        self.check_refusals(r, 2)
        name, got = gpl_records(r.stdout)
        self.assertEqual(name, "caf\ufffddb")
        self.assertEqual([(k.encode("utf-8"), c) for k, c in got], sorted(self.expected(2)))
        near = self.dump("--format=gpl", "--near=#010203", "--count=1")
        self.assertEqual(gpl_records(near.stdout)[0], "caf\ufffddb near #010203")

    def test_chart_data_block_holds_every_name_it_can_carry(self):
        r = self.dump("--format=html")
        self.check_refusals(r, 3)
        page = r.stdout.decode("utf-8")
        self.assertIn("<title>caf\ufffddb", page)
        block = re.search(r'<script type="application/json" id="colours">(.*?)</script>', page, re.S)
        self.assertTrue(block, "no data block")
        data = json.loads(block.group(1))
        names = data["names"].split("\n")
        self.assertEqual(names[-1], "", "the last name has no line end")
        got = [(name.encode("utf-8"), "#" + data["colours"][6 * i:6 * i + 6]) for i, name in enumerate(names[:-1])]
        self.assertEqual(got, [(k, "#%02x%02x%02x" % c) for k, c in sorted(self.expected(3))])
        self.assertEqual(len(data["colours"]), 6 * len(got))


if __name__ == "__main__":
    unittest.main()
