#!/usr/bin/env python3
"""import_test.py - tintab-import over a table of palette files of each
format: hostile names, quoting, CR LF and bad entries, each with the exact
list it writes, its messages and its status; the choice of format; and the
lists it writes built by tintab into the records they name.

    import_test.py TINTAB_IMPORT TINTAB TINTAB_DUMP
"""
import os
import shutil
import struct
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

JSON_CASES = [
    # The shape of a published name list: an array of {name, hex}, other members passed over.
    ("names.json", b'[\r\n  {"name": "Kiln Ember", "hex": "#d63b2b", "good": true},\r\n'
                   b'  {"hex": "#4a7a3c", "name": "moss \\"deep\\""}\r\n]\r\n',
     b'214 59 43 Kiln Ember\n74 122 60 moss "deep"\n', [], 0),
    # Escapes undone: an accent, a pair of surrogates; refused: a zero byte, a line end.
    ("escapes.json", b'[{"name": "caf\\u00e9 \\ud83c\\udf75", "hex": "#010203"},\n'
                     b' {"name": "nul\\u0000x", "hex": "#000"},\n {"name": "two\\nlines", "hex": "#000"},\n'
                     b' {"name": "!bang", "hex": "FFF"}]',
     b"1 2 3 caf\xc3\xa9 \xf0\x9f\x8d\xb5\n255 255 255 !bang\n",
     [b'escapes.json:2: name "nul\\x00x" cannot be a colour list\'s name: it holds a zero byte',
      b'escapes.json:3: name "two\\nlines" cannot be a colour list\'s name: it holds a line end'], 1),
    ("bad.json", b'[{"name": "a", "hex": "#0000"},\n 7,\n {"name": "b"},\n {"hex": "#000"},\n'
                 b' {"name": "c", "hex": "#111"}]\n',
     b"17 17 17 c\n",
     [b'bad.json:1 ("a"): colour "#0000" is a colour with alpha below 1, which a colour list cannot hold',
      b'bad.json:2: an element of the array is not an object with a "name" and a "hex"',
      b'bad.json:3: an object has no "hex" string', b'bad.json:4: an object has no "name" string'], 1),
    # An object of name: hex members.
    ("object.json", b'{"kiln ember": "#d63b2b",\n "count": 3,\n "tide": "#0a1b2c"}',
     b"214 59 43 kiln ember\n10 27 44 tide\n", [b'object.json:2 ("count"): its value is not a hex colour string'], 1),
    # A syntax error: what came before it is written, and the error is named.
    ("broken.json", b'[{"name": "one", "hex": "#010101"},\n {"name": "two" "hex": "#020202"},\n'
                    b' {"name": "three", "hex": "#030303"}]',
     b"1 1 1 one\n", [b'broken.json:2: not JSON: expected "," or "}" in an object, found "\\""'], 1),
    ("cut.json", b'[{"name": "one", "hex": "#010101"}', b"1 1 1 one\n",
     [b'cut.json:1: not JSON: expected "," or "]" in an array, found the end of the text'], 1),
    ("string.json", b'"#d63b2b"', b"", [b"string.json:1: not JSON: it is neither an array nor an object"], 1),
    # A surrogate that is no half of a pair is valid JSON but no character: its entry alone is left out.
    ("lone.json", b'[{"name": "a\\ud800b", "hex": "#000"},\n {"name": "b", "hex": "#fff"}]',
     b"255 255 255 b\n",
     [b'lone.json:1 ("a\xef\xbf\xbdb"): it holds a \\u escape of a lone UTF-16 surrogate, which is no character'], 1),
]

GPL_CASES = [
    ("palette.gpl", b"GIMP Palette\r\nName: Kiln\r\nColumns: 4\r\n#\r\n# a comment\r\n"
                    b"214  59  43\tKiln Ember\r\n 74 122  60 moss deep\r\n\r\n  0   0   1\tUntitled\r\n",
     b"214 59 43 Kiln Ember\n74 122 60 moss deep\n0 0 1 Untitled\n", [], 0),
    # A colour with no name is reported and left out; so are bad lines.
    ("unnamed.gpl", b"GIMP Palette\nName: x\n10 20 30\n10 20 30 \t\n300 0 0 hot\n1 2 three\n1 2 3 kept\n",
     b"1 2 3 kept\n",
     [b"unnamed.gpl:3: the colour #0a141e has no name", b"unnamed.gpl:4: the colour #0a141e has no name",
      b"unnamed.gpl:5: an intensity is not from 0 to 255",
      b"unnamed.gpl:6: it is not three intensities and a name"], 1),
]

HEX_NAME_CASES = [
    ("survey.tsv", b"# name and colour\r\nkiln ember\t#d63b2b\r\n\r\ntab\there\t#ABCDEF\r\n#hash name\t#000\n",
     b"214 59 43 kiln ember\n171 205 239 tab\there\n0 0 0 #hash name\n", [], 0),
    ("bad.tsv", b"kiln ember\t#d63b2b\nno tab here\n lead\t#000000\nwrong\t#12345g\n\t#000000\n",
     b"214 59 43 kiln ember\n",
     [b"bad.tsv:2: it holds no tab between a name and a colour",
      b"bad.tsv:3: name \" lead\" cannot be a colour list's name: it starts with white space",
      b'bad.tsv:4 ("wrong"): colour "#12345g" is not a hex colour',
      b"bad.tsv:5: name \"\" cannot be a colour list's name: it is empty"], 1),
]

CSS_CASES = [
    ("theme.css", b"/* --fake: #000000; */\n:root {\n  --kiln-ember: #d63b2b;\n  --radius: 4px;\n"
                  b"  --moss: rgb(74, 122, 60) !important;\n  --tide: rgba(10 27 44 / 1)\n}\n"
                  b"@theme { --color-fern: #4A7; --font: 'a;b'; --shade: var(--moss) }\n",
     b"214 59 43 kiln-ember\n74 122 60 moss\n10 27 44 tide\n68 170 119 color-fern\n", [], 0),
    # Escapes in a property's name are undone; colours that are not are named.
    ("escaped.css", b":root{--\\31 23:#fff;--caf\\e9:#000;--a\\:b:#010101;--glass:rgba(0,0,0,0.5);--bad:#12345;"
                    b"--big:rgb(300,0,0)}",
     b"255 255 255 123\n0 0 0 caf\xc3\xa9\n1 1 1 a:b\n",
     [b'escaped.css:1 ("glass"): colour "rgba(0,0,0,0.5)" is a colour with alpha below 1, which a colour list '
      b"cannot hold",
      b'escaped.css:1 ("bad"): colour "#12345" is not 3 or 6 hex digits',
      b'escaped.css:1 ("big"): colour "rgb(300,0,0)" is not a colour that is rgb() of three intensities from 0 to 255'],
     1),
]


# An ASE writer and reader of the test's own, from the format's published
# layout: big-endian; "ASEF", version 1.0, a block count; each block a
# 16-bit type (1 colour, 0xc001 group start, 0xc002 group end), a 32-bit
# length and a body; a name is a 16-bit count of UTF-16 units (the closing
# zero included) and the UTF-16BE units; a colour's body is its name, a
# 4-byte model, its float32 values and a 16-bit colour type.
def ase_name(text, units=None):
    data = text.encode("utf-16-be") + b"\0\0"
    return struct.pack(">H", len(data) // 2 if units is None else units) + data


def ase_colour(name, model=b"RGB ", values=(0, 0, 0), kind=2, raw_name=None):
    body = (raw_name if raw_name is not None else ase_name(name)) + model
    body += b"".join(struct.pack(">f", v) for v in values) + struct.pack(">H", kind)
    return struct.pack(">HI", 1, len(body)) + body


def ase_group(name):
    body = ase_name(name)
    return struct.pack(">HI", 0xC001, len(body)) + body


ASE_GROUP_END = struct.pack(">HI", 0xC002, 0)


def ase_file(*blocks, count=None, version=(1, 0)):
    return b"ASEF" + struct.pack(">HHI", *version, len(blocks) if count is None else count) + b"".join(blocks)


def read_ase(data):
    """Every block of an ASE file: ("colour", name, model, values, type),
    ("group", name) and ("end",)."""
    assert data[:4] == b"ASEF", data[:4]
    major, minor, count = struct.unpack(">HHI", data[4:12])
    assert (major, minor) == (1, 0)
    at, blocks = 12, []
    for _ in range(count):
        kind, length = struct.unpack(">HI", data[at:at + 6])
        body, at = data[at + 6:at + 6 + length], at + 6 + length
        assert len(body) == length
        if kind == 0xC002:
            blocks.append(("end",))
            continue
        (units,) = struct.unpack(">H", body[:2])
        raw = body[2:2 + 2 * units]
        assert raw[-2:] == b"\0\0"
        name = raw[:-2].decode("utf-16-be")
        if kind == 0xC001:
            blocks.append(("group", name))
            continue
        assert kind == 1, kind
        rest = body[2 + 2 * units:]
        model = rest[:4]
        n = {b"RGB ": 3, b"LAB ": 3, b"CMYK": 4, b"Gray": 1}[model]
        values = struct.unpack(">" + "f" * n, rest[4:4 + 4 * n])
        (colour_type,) = struct.unpack(">H", rest[4 + 4 * n:6 + 4 * n])
        blocks.append(("colour", name, model, values, colour_type))
    assert at == len(data), (at, len(data))
    return blocks


CMYK_SKIPPED = b"only RGB colours are read, since another model has no one sRGB colour without a colour profile"
ASE_CASES = [
    ("swatches.ase", ase_file(ase_group("Kiln"), ase_colour("Kiln Ember", values=(214 / 255, 59 / 255, 43 / 255)),
                              ase_colour("caf\u00e9 \U0001f375", values=(0.0, 0.5, 1.0), kind=0), ASE_GROUP_END,
                              ase_colour("press black", b"CMYK", (0, 0, 0, 1)), ase_colour("mist", b"Gray", (0.5,)),
                              ase_colour("clay", b"LAB ", (50, 10, 10)), ase_colour("!bang", values=(1, 1, 1))),
     b"214 59 43 Kiln Ember\n0 128 255 caf\xc3\xa9 \xf0\x9f\x8d\xb5\n255 255 255 !bang\n",
     [b'swatches.ase: entry 3 ("press black"): it is a CMYK colour; ' + CMYK_SKIPPED,
      b'swatches.ase: entry 4 ("mist"): it is a Gray colour; ' + CMYK_SKIPPED,
      b'swatches.ase: entry 5 ("clay"): it is a LAB colour; ' + CMYK_SKIPPED], 1),
    ("hostile.ase", ase_file(ase_colour("nul\0x", values=(0, 0, 0)), ase_colour("two\nlines"),
                             ase_colour("", raw_name=struct.pack(">HH", 2, 0xD800) + b"\0\0"),
                             ase_colour("hot", values=(1.5, 0, 0)), ase_colour("odd", b"HSV ", (0, 0, 0)),
                             ase_colour("fine", values=(0, 0, 1 / 255))),
     b"0 0 1 fine\n",
     [b"hostile.ase: entry 1: name \"nul\\x00x\" cannot be a colour list's name: it holds a zero byte",
      b"hostile.ase: entry 2: name \"two\\nlines\" cannot be a colour list's name: it holds a line end",
      b'hostile.ase: entry 3 ("\\xed\\xa0\\x80"): its name holds a lone UTF-16 surrogate, which is no character',
      b'hostile.ase: entry 4 ("hot"): its RGB values are not all from 0 to 1',
      b'hostile.ase: entry 5 ("odd"): its colour model "HSV" is not one ASE defines'], 1),
    # Cut short: what came before is written, and the rest is named.
    ("cut.ase", ase_file(ase_colour("one", values=(0, 0, 0)), ase_colour("two")[:-3]),
     b"0 0 0 one\n", [b"cut.ase: block 2 of 2 (at byte 46) is cut short by the end of the file"], 1),
    ("short.ase", ase_file(ase_colour("one", values=(0, 0, 0)), count=3),
     b"0 0 0 one\n", [b"short.ase: block 2 of 3 (at byte 46) is cut short by the end of the file"], 1),
    ("v2.ase", ase_file(version=(2, 0)), b"", [b"v2.ase: it is ASE version 2.0, not 1.x"], 1),
    ("fake.ase", b"ASEX", b"", [b'fake.ase: it does not start with "ASEF", so it is no ASE file'], 1),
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

    def test_json(self):
        self.check_cases(JSON_CASES)

    def test_gpl(self):
        self.check_cases(GPL_CASES)

    def test_hex_name(self):
        self.check_cases(HEX_NAME_CASES)

    def test_css(self):
        self.check_cases(CSS_CASES)

    def test_ase(self):
        self.check_cases(ASE_CASES)

    def test_formats_given(self):
        """--format reads a file as it says, whatever its content or name."""
        self.check_cases([("kiln.txt", b"name,hex\na,#000\n", b"",
                           [b'kiln.txt:1: it does not start with "GIMP Palette"'], 1)], args=["--format=gpl"])
        self.check_cases([("odd.css", b"a\t#010203\n", b"1 2 3 a\n", [], 0)], args=["--format=hex-name"])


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

    def test_choice_of_format(self):
        """By content first, then by the name's ending; --verbose says which."""
        cases = [
            ("list.txt", b"name,hex\na,#010101\n", b"csv, by its content"),
            ("palette.csv", b"GIMP Palette\n1 1 1 a\n", b"gpl, by its content"),
            ("x.dat", b"  [{\"name\": \"a\", \"hex\": \"#010101\"}]", b"json, by its content"),
            ("x.dat", b"a\t#010101\n", b"hex-name, by its content"),
            ("x.dat", b"@theme {\n  --a: #010101;\n}\n", b"css, by its content"),
            ("x.dat", b"--a: #010101;\n", b"css, by its content"),
            ("x", ase_file(ase_colour("a", values=(1 / 255, 1 / 255, 1 / 255))), b"ase, by its content"),
            ("x.json", b'"a"', b"json, by its name"),
            ("x.CSS", b"", b"css, by its name"),
            ("x.txt", b"", b"hex-name, by its name"),
        ]
        for name, data, said in cases:
            with self.subTest(name=name, data=data):
                self.write(name, data)
                out, err, _ = run(["--verbose", name], cwd=self.scratch)
                self.assertEqual(err.split(b"\n")[0], P + name.encode() + b": read as " + said)
                if data.strip() and name != "x.json":
                    self.assertEqual(out, b"1 1 1 a\n")
                self.assertTrue(err.endswith(b": 1 colour\n") or not data.strip() or name == "x.json", err)
        self.write("props.css", b":root { --a: #010101; --b: 1px; --c: 2px; }")
        self.assertEqual(run(["--verbose", "props.css"], cwd=self.scratch),
                         (b"1 1 1 a\n", P + b"props.css: read as css, by its content\n" +
                          P + b"props.css: 1 colour, 2 other properties passed over\n", 0))

    def test_terminal_and_failed_write(self):
        """On a terminal a name's control bytes are escaped; a write that fails is status 2."""
        import pty
        self.write("esc.json", b'[{"name": "red\\u001b[31m", "hex": "#ff0000"}]')
        leader, follower = pty.openpty()
        try:
            p = subprocess.run([IMPORT, "esc.json"], cwd=self.scratch, stdout=follower, stderr=subprocess.PIPE,
                               timeout=60)
            shown = os.read(leader, 4096)
        finally:
            os.close(follower)
            os.close(leader)
        self.assertEqual((shown, p.stderr, p.returncode), (b"255 0 0 red\\x1b[31m\r\n", b"", 0))
        self.assertEqual(run(["esc.json"], cwd=self.scratch), (b"255 0 0 red\x1b[31m\n", b"", 0))
        with open("/dev/full", "wb") as full:
            p = subprocess.run([IMPORT, "esc.json"], cwd=self.scratch, stdout=full, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((p.stderr, p.returncode), (P + b"error writing output (error 28, No space left on device)\n", 2))

    def test_usage(self):
        usage = b"Usage : tintab-import  [--format=auto|csv|json|gpl|hex-name|css|ase] [--verbose] <file>... \n"
        self.assertEqual(run([]), (b"", usage, 2))
        self.assertEqual(run(["--format=xml", "x"]),
                         (b"", P + b'bad format "xml": give auto, csv, json, gpl, hex-name, css or ase\n' + usage, 2))
        self.assertEqual(run(["--format", "csv", "x"]),
                         (b"", P + b'"--format" takes its value after "=", in one word: write --format=csv\n' + usage, 2))


# Keys that every list line carries: quotes, commas, "!" first, blanks after
# the first byte, a tab, accents and a character beyond the BMP; and one that
# is not UTF-8, which CSV keeps and ASE cannot name.
ROUND_TRIP_LIST = (b'214 59 43 Kiln Ember\n1 2 3 moss, "deep"\n255 255 255 !bang\n0 0 1 trail  \n'
                   b"0 0 2 tab\tin\n10 27 44 caf\xc3\xa9 \xf0\x9f\x8d\xb5\n7 8 9 caf\xe9\n")
NOT_UTF8 = b"caf\xe9"


class RoundTrip(unittest.TestCase):
    """dump -> import gives the same records; import -> dump -> import the same list."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def build(self, base, listed):
        for old in (base + ".dir", base + ".pag"):
            if os.path.exists(os.path.join(self.scratch, old)):
                os.remove(os.path.join(self.scratch, old))
        with open(os.path.join(self.scratch, base + ".txt"), "wb") as f:
            f.write(listed)
        r = subprocess.run([TINTAB, base, base + ".txt"], cwd=self.scratch, capture_output=True, timeout=60)
        self.assertEqual((r.returncode, r.stderr), (0, b""))

    def dump(self, args, stdin=b""):
        r = subprocess.run([TINTAB_DUMP] + args, input=stdin, cwd=self.scratch, capture_output=True, timeout=60)
        return r.stdout, r.stderr, r.returncode

    def write(self, name, data):
        with open(os.path.join(self.scratch, name), "wb") as f:
            f.write(data)

    def test_csv_dump_and_back(self):
        self.build("db", ROUND_TRIP_LIST)
        out, err, status = self.dump(["--format=csv", "db"])
        self.assertEqual((err, status), (b"", 0))
        self.assertEqual(out, b'name,hex,red,green,blue\r\n!bang,#ffffff,255,255,255\r\ncaf\xc3\xa9 \xf0\x9f\x8d\xb5,'
                              b'#0a1b2c,10,27,44\r\ncaf\xe9,#070809,7,8,9\r\nkiln ember,#d63b2b,214,59,43\r\n'
                              b'"moss, ""deep""",#010203,1,2,3\r\ntab\tin,#000002,0,0,2\r\n"trail  ",#000001,0,0,1\r\n')
        self.write("db.csv", out)
        listed, err, status = run(["db.csv"], cwd=self.scratch)
        self.assertEqual((err, status), (b"", 0))
        self.assertEqual(listed, self.dump(["db"])[0])
        # Names, and --near with a difference column (extra columns are passed over).
        out, _, _ = self.dump(["--format=csv", "db", "Kiln Ember", "!BANG"])
        self.assertEqual(out, b"name,hex,red,green,blue\r\nkiln ember,#d63b2b,214,59,43\r\n!bang,#ffffff,255,255,255\r\n")
        out, _, _ = self.dump(["--format=csv", "--near=#d63b2b", "--count=1", "db"])
        self.assertEqual(out, b"name,hex,red,green,blue,difference\r\nkiln ember,#d63b2b,214,59,43,0\r\n")
        out, _, _ = self.dump(["--format=csv", "--near=-", "--count=1", "db"], b"#d63b2b\n#010203\n")
        self.assertEqual(out, b"query,line,name,hex,red,green,blue,difference\r\n#d63b2b,1,kiln ember,#d63b2b,214,59,43,0\r\n"
                              b'#010203,2,"moss, ""deep""",#010203,1,2,3,0\r\n')
        self.write("near.csv", out)
        self.assertEqual(run(["near.csv"], cwd=self.scratch),
                         (b'214 59 43 kiln ember\n1 2 3 moss, "deep"\n', b"", 0))

    def test_ase_dump_read_by_another_reader_and_back(self):
        self.build("db", ROUND_TRIP_LIST)
        out, err, status = self.dump(["--format=ase", "db"])
        # A key that is not UTF-8 cannot name a swatch: said, and the status tells.
        self.assertEqual(err, IMPORT.replace("tintab-import", "tintab-dump").encode() +
                         b':  record "caf\\xe9" cannot be shown: its key is not valid UTF-8\n')
        self.assertEqual(status, 1)
        blocks = read_ase(out)
        want = []
        for line in self.dump(["db"])[0].splitlines():
            r, g, b, key = line.split(b" ", 3)
            if key != NOT_UTF8:
                want.append(("colour", key.decode(), b"RGB ",
                             tuple(struct.unpack(">f", struct.pack(">f", int(v) / 255))[0] for v in (r, g, b)), 2))
        self.assertEqual(blocks, want)
        self.write("db.ase", out)
        listed, err, status = run(["db.ase"], cwd=self.scratch)
        self.assertEqual((err, status), (b"", 0))
        self.assertEqual(listed, b"".join(l + b"\n" for l in self.dump(["db"])[0].splitlines() if not l.endswith(NOT_UTF8)))
        # --near=-: a group for each colour asked about.
        out, _, _ = self.dump(["--format=ase", "--near=-", "--count=1", "db"], b"#d63b2b\n#010203\n")
        self.assertEqual(read_ase(out), [
            ("group", "#d63b2b"), ("colour", "kiln ember", b"RGB ", tuple(struct.unpack(">3f", struct.pack(
                ">3f", 214 / 255, 59 / 255, 43 / 255))), 2), ("end",),
            ("group", "#010203"), ("colour", 'moss, "deep"', b"RGB ", tuple(struct.unpack(">3f", struct.pack(
                ">3f", 1 / 255, 2 / 255, 3 / 255))), 2), ("end",)])
        self.write("near.ase", out)
        self.assertEqual(run(["near.ase"], cwd=self.scratch), (b'214 59 43 kiln ember\n1 2 3 moss, "deep"\n', b"", 0))
        # Never to a terminal.
        import pty
        leader, follower = pty.openpty()
        try:
            r = subprocess.run([TINTAB_DUMP, "--format=ase", "db"], cwd=self.scratch, stdout=follower,
                               stderr=subprocess.PIPE, timeout=60)
        finally:
            os.close(follower)
            os.close(leader)
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.endswith(b":  --format=ase writes a binary file, which a terminal cannot show; send it "
                                          b"to a file or a pipe\n"), r.stderr)

    def test_import_dump_import(self):
        """A palette in each text format, imported, built, dumped in that format and imported again."""
        palettes = [
            ("csv", "p.csv", b'name,hex\r\n"moss, ""deep""",#4a7a3c\r\nkiln ember,#d63b2b\r\n!bang,#fff\r\n'),
            ("json", "p.json", b'[{"name": "moss \\"deep\\"", "hex": "#4a7a3c"}, {"name": "caf\\u00e9", "hex": "#d63b2b"}]'),
            ("gpl", "p.gpl", b"GIMP Palette\nName: p\n 74 122  60\tmoss deep\n214  59  43\tkiln ember  \n"),
            # The style sheets name a property by a slug of its key, so names that are slugs come back the same.
            ("css", "p.css", b":root {\n  --kiln-ember: #d63b2b;\n  --moss-2: rgb(74 122 60);\n  --gap: 4px;\n}\n"),
        ]
        for fmt, name, data in palettes:
            with self.subTest(format=fmt):
                self.write(name, data)
                first, err, status = run([name], cwd=self.scratch)
                self.assertEqual((err, status), (b"", 0))
                self.build("pal", first)
                out, err, status = self.dump(["--format=" + fmt, "pal"])
                self.assertEqual((err, status), (b"", 0))
                self.write("again." + fmt, out)
                again, err, status = run(["again." + fmt], cwd=self.scratch)
                self.assertEqual((err, status), (b"", 0))
                self.assertEqual(sorted(again.splitlines()), sorted(first.lower().splitlines()))


if __name__ == "__main__":
    unittest.main()
