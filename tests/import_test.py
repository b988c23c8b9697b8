#!/usr/bin/env python3
"""import_test.py - tintab-import over a table of palette files of each
format: hostile names, quoting, CR LF and bad entries, each with the exact
list it writes, its messages and its status; the choice of format; and the
lists it writes built by tintab into the records they name.

    import_test.py TINTAB_IMPORT TINTAB TINTAB_DUMP
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

IMPORT, TINTAB, TINTAB_DUMP = (os.path.abspath(p) for p in sys.argv[1:4])
del sys.argv[1:4]
P = IMPORT.encode() + b":  "


def run(args, stdin=b"", cwd=None):
    r = subprocess.run([IMPORT] + args, input=stdin, capture_output=True, cwd=cwd, timeout=60)
    return r.stdout, r.stderr, r.returncode


# (file name, its bytes, list written, messages (each after "PROGRAM:  "), status)
CSV_CASES = [
    # The shape of a published name list: name, hex, and a column passed over; CR LF.
    ("names.csv", b"name,hex,good name\r\nKiln Ember,#d63b2b,x\r\nmoss deep,#4A7A3C,\r\n",
     b"214 59 43 Kiln Ember\n74 122 60 moss deep\n", [], 0),
    # Columns in another order, another case, with R, G and B instead of hex.
    ("rgb.csv", b"Blue,note,Red, NAME ,green\n3,x,1,tide pool,2\n",
     b"1 2 3 tide pool\n", [], 0),
    # RFC 4180 quoting: commas, doubled quotes, a line end inside quotes, a byte order mark.
    ("quoted.csv", b'\xef\xbb\xbfname,hex\r\n"moss, deep",#4a7a3c\r\n"say ""hi""",#abc\r\n"two\r\nlines",#000000\r\n'
                   b'after,#010203\r\n',
     b'74 122 60 moss, deep\n170 187 204 say "hi"\n1 2 3 after\n',
     [b'quoted.csv:4: name "two\\r\\nlines" cannot be a colour list\'s name: it holds a line end'], 1),
    # Hostile names: white space first, a zero byte, a lone CR, too long; kept: "!" first,
    # blanks after the first byte, a tab inside, bytes that are not UTF-8.
    ("hostile.csv", b'name,hex\n  lead,#010203\n"nul\x00x",#010203\n"cr\rx",#010203\n' + b"l" * 505 + b",#010203\n"
                    b"!bang,#ffffff\ntrail  ,#000001\n\"tab\tin\",#000002\ncaf\xe9,#000003\n",
     b"255 255 255 !bang\n0 0 1 trail  \n0 0 2 tab\tin\n0 0 3 caf\xe9\n",
     [b'hostile.csv:2: name "  lead" cannot be a colour list\'s name: it starts with white space',
      b'hostile.csv:3: name "nul\\x00x" cannot be a colour list\'s name: it holds a zero byte',
      b'hostile.csv:4: name "cr\\rx" cannot be a colour list\'s name: it holds a line end',
      b'hostile.csv:5: name "' + b"l" * 505 + b'" cannot be a colour list\'s name: its line would be longer than '
      b'tintab reads at once'], 1),
    # Bad entries are named; the rest is written.
    ("bad.csv", b'name,hex\nshort,#12\nwide,#1234567\nalpha,#00000080\nopaque,#000000ff\nnohex\n'
                b'sti"ck,#000000\n"closed"x,#000000\nfine,#fff\n"open,#000\n',
     b"0 0 0 opaque\n255 255 255 fine\n",
     [b'bad.csv:2 ("short"): colour "#12" is not 3 or 6 hex digits',
      b'bad.csv:3 ("wide"): colour "#1234567" is not 3 or 6 hex digits',
      b'bad.csv:4 ("alpha"): colour "#00000080" is a colour with alpha below 1, which a colour list cannot hold',
      b"bad.csv:6: it has 1 field, and the header's columns need 2",
      b"bad.csv:7: a quote inside a field that does not start with one",
      b"bad.csv:8: bytes after a closing quote, where a comma or the line's end belongs",
      b"bad.csv:10: a quoted field opened on line 10 is never closed"], 1),
    ("rgbbad.csv", b"name,r,g,b\nhot,256,0,0\nneg,-1,0,0\nok, 1 ,2,3\n",
     b"1 2 3 ok\n",
     [b'rgbbad.csv:2 ("hot"): intensity "256" is not a whole number from 0 to 255',
      b'rgbbad.csv:3 ("neg"): intensity "-1" is not a whole number from 0 to 255'], 1),
    ("noname.csv", b"title,hex\nx,#000000\n", b"",
     [b'noname.csv:1: its header names no "name" column with a "hex" column or "red", "green" and "blue" columns'], 1),
]


class ImportTable(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def check_cases(self, cases, args=()):
        for name, data, out, messages, status in cases:
            with self.subTest(file=name):
                with open(os.path.join(self.scratch, name), "wb") as f:
                    f.write(data)
                got_out, got_err, got_status = run(list(args) + [name], cwd=self.scratch)
                self.assertEqual(got_out, out)
                self.assertEqual(got_err, b"".join(P + m + b"\n" for m in messages))
                self.assertEqual(got_status, status)
                if out:
                    self.check_builds(out)

    def check_builds(self, listed):
        """The list builds into exactly the records it names."""
        for old in ("built.dir", "built.pag"):
            if os.path.exists(os.path.join(self.scratch, old)):
                os.remove(os.path.join(self.scratch, old))
        with open(os.path.join(self.scratch, "built.txt"), "wb") as f:
            f.write(listed)
        r = subprocess.run([TINTAB, "built", "built.txt"], cwd=self.scratch, capture_output=True, timeout=60)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        r = subprocess.run([TINTAB_DUMP, "built"], cwd=self.scratch, capture_output=True, timeout=60)
        want = sorted(line.split(b" ", 3)[:3] + [line.split(b" ", 3)[3].lower()] for line in listed.splitlines())
        got = sorted(line.split(b" ", 3) for line in r.stdout.splitlines())
        self.assertEqual(got, want)

    def test_csv(self):
        self.check_cases(CSV_CASES)


class ImportCommand(unittest.TestCase):
    """Files, standard input, statuses and the choice of format."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def write(self, name, data):
        with open(os.path.join(self.scratch, name), "wb") as f:
            f.write(data)

    def test_files_in_order_and_statuses(self):
        self.write("a.csv", b"name,hex\none,#010101\n")
        self.write("b.csv", b"name,hex\ntwo,#020202\nbad,#zz\n")
        os.mkdir(os.path.join(self.scratch, "folder"))
        cases = [
            (["a.csv", "-"], b"name,hex\nthree,#030303\n", b"1 1 1 one\n3 3 3 three\n", b"", 0),
            (["b.csv", "a.csv"], b"", b"2 2 2 two\n1 1 1 one\n", P + b'b.csv:3 ("bad"): colour "#zz" is not a hex colour\n', 1),
            # A file that cannot be read: status 2, and the others are still written.
            (["gone.csv", "b.csv"], b"", b"2 2 2 two\n",
             P + b"unable to open gone.csv (error 2, No such file or directory)\n" +
             P + b'b.csv:3 ("bad"): colour "#zz" is not a hex colour\n', 2),
            (["folder"], b"", b"", P + b"error reading folder (error 21, Is a directory)\n", 2),
            (["-"], b"just words\n", b"",
             P + b"(standard input): its format cannot be told from its content or its name; give --format\n", 2),
        ]
        for args, stdin, out, err, status in cases:
            with self.subTest(args=args):
                self.assertEqual(run(args, stdin, cwd=self.scratch), (out, err, status))

    def test_usage(self):
        usage = b"Usage : tintab-import  [--format=auto|csv] [--verbose] <file>... \n"
        self.assertEqual(run([]), (b"", usage, 2))
        self.assertEqual(run(["--format=xml", "x"]),
                         (b"", P + b'bad format "xml": give auto or csv\n' + usage, 2))
        self.assertEqual(run(["--format", "csv", "x"]),
                         (b"", P + b'"--format" takes its value after "=", in one word: write --format=csv\n' + usage, 2))


if __name__ == "__main__":
    unittest.main()
