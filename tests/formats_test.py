#!/usr/bin/env python3
"""formats_test.py - tintab-dump's --format=json, gpl and html, read back by
real readers: Python's JSON parser, a palette line reader, and one headless
Chromium session for the chart page (its tiles, filter, nearest colours,
fragment, CIEDE2000, escaping and screenshot), driven with a user's keys
and mouse; and tintab-diff's release page (--format=html) in the same
browser: its counts, swatches, names, schemes, filter, keys and the guide's
screenshots of it. Nothing here is timed: bench/page_timings.py measures
the pages.

    formats_test.py TINTAB TINTAB_DUMP SOURCE_DIR CIEDE2000_TABLE [--group=NAME]

With --group, only that group's tests run (GROUPS below), each group with a
browser of its own, so that CTest can run the groups side by side.

The browser tests need Chromium (Debian's package chromium, which
scripts/setup installs; or name one in TINTAB_CHROMIUM); without it they
fail and say so.
"""
import json
import math
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unicodedata
import unittest
import urllib.parse
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
import browser_session  # noqa: E402

TINTAB, TINTAB_DUMP, SOURCE_DIR, SHARMA_TABLE = (os.path.abspath(p) for p in sys.argv[1:5])
del sys.argv[1:5]
# tintab-diff is built beside tintab-dump.
TINTAB_DIFF = os.path.join(os.path.dirname(TINTAB_DUMP), "tintab-diff")
GROUP = None
if len(sys.argv) > 1 and sys.argv[1].startswith("--group="):
    GROUP = sys.argv.pop(1)[len("--group="):]

# The tests that take longest, in groups of about the same time; every test
# named in no group is in the group "other", so that none is ever left out.
GROUPS = {
    "legibility": ["test_every_tile_text_is_legible_light_and_dark", "test_a_page_for_every_eye",
                   "test_copy_by_click_and_by_keyboard", "test_typing_updates_the_view_and_the_fragment"],
    "tiles": ["test_long_scrolls_keep_a_screenful_or_two_of_tiles", "test_end_and_home_keep_a_screenful_or_two_of_tiles",
              "test_tiles_and_filter_in_the_browser"],
    "colours": ["test_colours_as_people_write_them", "test_nearest_colours_in_the_browser_match_the_dump",
                "test_names_are_text_in_the_browser"],
    "release": ["test_release_page_counts_and_swatches", "test_release_page_names_are_text",
                "test_release_page_is_legible_light_and_dark", "test_release_page_filter_keys_and_copy",
                "test_release_screenshots_show_the_page"],
}


def group_of(test_name):
    return next((g for g, names in GROUPS.items() if test_name in names), "other")


def load_tests(loader, tests, pattern):
    """Keeps the tests of --group, or all of them without it."""
    if GROUP is None:
        return tests
    if GROUP != "other" and GROUP not in GROUPS:
        raise SystemExit("formats_test.py: no group %r" % GROUP)
    chosen = unittest.TestSuite()
    for case in loader.loadTestsFromTestCase(Formats):
        if group_of(case._testMethodName) == GROUP:
            chosen.addTest(case)
    return chosen

HOSTILE_NAMES = [
    '<script>alert("boom")</script> & \'quoted\'',
    '</script><img src=x onerror=alert(1)>',
    'ampersand &amp; "double" & <b>bold</b>',
    'caf\u00e9 cr\u00e8me \u2014 \u00fcber',
    'line\u2028separator {{data}}',
    '\u202eturned right to left',
]
# A name longer than two lines of a tile.
LONG_NAME = "the long and winding colour of an old harbour wall after the rain has stopped and the sun comes out"


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, **kwargs)


def build(folder, name, text):
    """Builds the database folder/name from a colour list given as bytes."""
    with open(os.path.join(folder, name + ".txt"), "wb") as f:
        f.write(text)
    r = run([TINTAB, os.devnull, name + ".txt"], cwd=folder)
    assert r.returncode == 0, r.stderr
    return os.path.join(folder, name)


def generated_list(count):
    """count distinct generated names (with the hostile ones among them)."""
    rng = random.Random(20261221)
    first = ["quiet", "rough", "glossy", "early", "faint", "bold", "worn", "clear", "misty", "deep", "pale", "bright"]
    second = ["slate", "meadow", "pebble", "lantern", "orchard", "canal", "kelp", "dune", "ember", "harbour", "moss"]
    lines, seen = [], set()
    for name in HOSTILE_NAMES + [LONG_NAME]:
        lines.append("%d %d %d %s" % (rng.randrange(256), rng.randrange(256), rng.randrange(256), name))
        seen.add(name)
    i = 0
    while len(seen) < count:
        name = "%s %s %d" % (first[i % len(first)], second[(i // len(first)) % len(second)], i)
        i += 1
        if name in seen:
            continue
        seen.add(name)
        lines.append("%d %d %d %s" % (rng.randrange(256), rng.randrange(256), rng.randrange(256), name))
    return ("\n".join(lines) + "\n").encode("utf-8")


def dump_lines(base, *args):
    r = run([TINTAB_DUMP, "--colour=never", *args, base])
    assert r.returncode == 0, r.stderr
    out = []
    for line in r.stdout.decode("utf-8").split("\n")[:-1]:  # not splitlines(): U+2028 is no line end here
        red, green, blue, key = line.split(" ", 3)
        out.append((key, int(red), int(green), int(blue)))
    return out


def hex_of(r, g, b):
    return "#%02x%02x%02x" % (r, g, b)


def read_png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG kind"
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = prev[x]
            corner = prev[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(line)
        prev = line
    return width, height, [[tuple(r[x * channels:x * channels + 3]) for x in range(width)] for r in rows]


def file_url(path, fragment=""):
    return "file://" + urllib.parse.quote(os.path.abspath(path)) + fragment


# The colour order the page promises, worked out from its data block.
def colour_order(rows):
    def key(item):
        i, (name, hexcode, L, a, b) = item
        if math.hypot(a, b) < 6:
            return (-1, -L, i)
        h = math.degrees(math.atan2(b, a))
        return (int(((h - 15) % 360) // 30), -L, i)
    return [i for i, _ in sorted(enumerate(rows), key=key)]


def data_block(page):
    """The records of a chart page as rows [name, hex, L, a, b]: the block holds the names (each ended by a
    line end) and six hex digits a record; CIELAB comes from the page's conversion constants, as the page
    and tintab-dump work it out."""
    m = re.search(r'<script type="application/json" id="colours">(.*?)</script>', page, re.S)
    assert m, "no data block"
    block = json.loads(m.group(1))
    assert sorted(block) == ["colours", "names"], sorted(block)
    names, colours = block["names"], block["colours"]
    assert names == "" or names.endswith("\n"), "a name not ended by a line end"
    names = names.split("\n")[:-1]
    assert len(colours) == 6 * len(names), (len(colours), len(names))
    m = re.search(r'<script type="application/json" id="conversion">(.*?)</script>', page, re.S)
    conversion = json.loads(m.group(1))
    rows = []
    for i, name in enumerate(names):
        hexcode = "#" + colours[6 * i:6 * i + 6]
        rows.append([name, hexcode, *lab_of(hexcode, conversion)])
    return rows


def lab_of(hexcode, conversion):
    """CIELAB of a hex colour with the page's conversion constants."""
    rgb = [conversion["linear"][int(hexcode[k:k + 2], 16)] for k in (1, 3, 5)]
    f = []
    for row, white in zip(conversion["matrix"], conversion["white"]):
        t = (row[0] * rgb[0] + row[1] * rgb[1] + row[2] * rgb[2]) / white
        f.append(math.cbrt(t) if t > 216 / 24389 else (24389 / 27 * t + 16) / 116)
    return 116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])


# Default-ignorable code points (Unicode's DerivedCoreProperties), which Python's tables do not name.
DEFAULT_IGNORABLE = re.compile("[\u00ad\u034f\u061c\u115f\u1160\u17b4\u17b5\u180b-\u180f\u200b-\u200f\u202a-\u202e"
                               "\u2060-\u206f\u3164\ufe00-\ufe0f\ufeff\uffa0\ufff0-\ufff8\U0001bca0-\U0001bca3"
                               "\U0001d173-\U0001d17a\U000e0000-\U000e0fff]+")


def fold(text):
    """The filter's folding: full case folding, the compatibility decomposition, combining marks and
    default-ignorable characters dropped, then NFC; spacing and punctuation stay. (Python folds a lone
    U+0345 to iota where the filter drops it as a mark; no name here holds one.)"""
    decomposed = unicodedata.normalize("NFKD", unicodedata.normalize("NFKD", text).casefold())
    kept = "".join(c for c in DEFAULT_IGNORABLE.sub("", decomposed) if not unicodedata.category(c).startswith("M"))
    return unicodedata.normalize("NFC", kept)


def fixture(path):
    """The bytes of a file the tests need; a missing one fails the test that needs it, by its path."""
    if not os.path.isfile(path):
        raise AssertionError("the fixture %s is missing" % path)
    with open(path, "rb") as f:
        return f.read()


class Formats(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="tintab-formats-")
        cls.bases, cls.pages = {}, {}
        cls.generated = cls.base("generated")
        # Keys that JSON and a palette cannot carry.
        cls.awkward = build(cls.scratch, "awkward", b"1 2 3 caf\xe9 latin-1\n4 5 6 fine\n7 8 9 tab\tinside\n")
        # One browser for every test; a test that needs it fails if it did not start.
        cls.browser, cls.browser_error, cls._tab = None, None, None
        try:
            cls.browser = browser_session.Browser()
        except browser_session.BrowserError as e:
            cls.browser_error = str(e)

    @classmethod
    def tearDownClass(cls):
        if cls.browser:
            cls.browser.close()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    @classmethod
    def base(cls, name):
        """The database of the sample list or of the generated one, built on first use."""
        if name not in cls.bases:
            text = generated_list(31918) if name == "generated" else fixture(os.path.join(SOURCE_DIR, "sample", "colours.txt"))
            cls.bases[name] = build(cls.scratch, name, text)
        return cls.bases[name]

    @property
    def sample(self):
        return self.base("sample")

    def page(self, name):
        """The chart page of a database, written on first use."""
        if name not in self.pages:
            r = run([TINTAB_DUMP, "--format=html", self.base(name)])
            assert r.returncode == 0, r.stderr
            self.pages[name] = os.path.join(self.scratch, name + ".html")
            with open(self.pages[name], "wb") as f:
                f.write(r.stdout)
        return self.pages[name]

    def test_json_is_valid_and_holds_what_the_dump_shows(self):
        for base in (self.sample, self.generated):
            want = dump_lines(base)
            r = run([TINTAB_DUMP, "--format=json", base])
            self.assertEqual(r.returncode, 0, r.stderr)
            got = json.loads(r.stdout.decode("utf-8", errors="strict"))
            self.assertEqual([o["name"] for o in got], [w[0] for w in want])
            for o, (key, red, green, blue) in zip(got, want):
                self.assertEqual(o["rgb"], [red, green, blue])
                self.assertEqual(o["hex"], hex_of(red, green, blue))
                self.assertNotIn("difference", o)
        near = json.loads(run([TINTAB_DUMP, "--format=json", "--near=#4a7a3c", "--count=7", self.sample]).stdout)
        want = run([TINTAB_DUMP, "--near=#4a7a3c", "--count=7", self.sample]).stdout.decode().splitlines()
        self.assertEqual([o["name"] for o in near], [w.split("\t")[1].split(" ", 3)[3] for w in want])
        self.assertEqual(["%.2f" % o["difference"] for o in near], [w.split("\t")[0] for w in want])
        named = json.loads(run([TINTAB_DUMP, "--format=json", self.sample, "MOSS", "chalk"]).stdout)
        self.assertEqual([o["name"] for o in named], ["moss", "chalk"])
        empty = run([TINTAB_DUMP, "--format=json", self.sample, "no such colour"])
        self.assertEqual(empty.returncode, 1)
        self.assertEqual(json.loads(empty.stdout), [])

    def test_keys_that_are_not_utf8_are_reported_not_dropped(self):
        for fmt in ("json", "html", "gpl"):
            r = run([TINTAB_DUMP, "--format=" + fmt, self.awkward])
            self.assertEqual(r.returncode, 1, fmt)
            self.assertIn(b'record "caf\\xe9 latin-1" cannot be shown: its key is not valid UTF-8', r.stderr, fmt)
            text = r.stdout.decode("utf-8", errors="strict")
            self.assertIn("fine", text)
        self.assertEqual([o["name"] for o in json.loads(run([TINTAB_DUMP, "--format=json", self.awkward]).stdout)],
                         ["fine", "tab\tinside"])
        gpl = run([TINTAB_DUMP, "--format=gpl", self.awkward])
        self.assertIn(b'record "tab\\tinside" cannot be shown: its key holds a control byte', gpl.stderr)

    def test_gpl_reads_back(self):
        for base in (self.sample, self.generated):
            r = run([TINTAB_DUMP, "--format=gpl", base])
            self.assertEqual(r.returncode, 0, r.stderr)
            lines = r.stdout.decode("utf-8").split("\n")
            self.assertEqual(lines[0], "GIMP Palette")
            self.assertEqual(lines[1], "Name: " + os.path.basename(base))
            self.assertRegex(lines[2], r"^Columns: \d+$")
            self.assertEqual(lines[3], "#")
            self.assertEqual(lines[-1], "")
            got = []
            for line in lines[4:-1]:
                m = re.fullmatch(r"([ \d]{3}) ([ \d]{3}) ([ \d]{3})\t(.*)", line)
                self.assertIsNotNone(m, line)
                got.append((m.group(4), int(m.group(1)), int(m.group(2)), int(m.group(3))))
            self.assertEqual(got, dump_lines(base))

    def test_html_is_one_reproducible_self_contained_page(self):
        with open(self.page("generated"), encoding="utf-8") as f:
            page = f.read()
        self.assertLessEqual(len(page.encode("utf-8")), 4_000_000, "the page weighs too much")
        again = run([TINTAB_DUMP, "--format=html", self.generated]).stdout
        self.assertEqual(again, page.encode("utf-8"), "two pages of one database differ")
        self.assertTrue(page.startswith("<!DOCTYPE html>\n"))
        self.assertIn('<html lang="en">', page)
        self.assertIn('<meta charset="utf-8">', page)
        code = re.sub(r'<script type="application/json" id="colours">.*?</script>', "", page, flags=re.S)
        reach = re.search(r"(src|href)\s*=|@import|url\(|https?:", code)
        self.assertIsNone(reach, "the page reaches outside itself: %r" % (reach and code[reach.start() - 40:reach.end() + 40]))
        self.assertEqual(page.count("<script"), 5, "a name opened a script")
        rows = data_block(page)
        want = dump_lines(self.generated)
        self.assertEqual([r[0] for r in rows], [w[0] for w in want])
        for row, (key, red, green, blue) in zip(rows, want):
            self.assertEqual(row[1], hex_of(red, green, blue))
            self.assertEqual(len(row), 5)
        for name in HOSTILE_NAMES:
            self.assertIn(name, [r[0] for r in rows])

    # The browser tests, all in the one browser.
    def tab(self, width=1200, height=900):
        """The browser's one tab, at a desktop size in the light scheme."""
        if self.browser is None:
            self.fail(self.browser_error)
        cls = type(self)
        if cls._tab is None:
            cls._tab = self.browser.tab(width, height)
        cls._tab.viewport(width, height)
        cls._tab.colour_scheme("light")
        return cls._tab

    def chart(self, name, fragment=""):
        """The tab with the chart of `name` freshly loaded."""
        tab = self.tab()
        tab.open(file_url(self.page(name), fragment))
        return tab

    def rows(self, name):
        """The data block of a chart page, read once."""
        cache = type(self).__dict__.get("_rows") or {}
        type(self)._rows = cache
        if name not in cache:
            with open(self.page(name), encoding="utf-8") as f:
                cache[name] = data_block(f.read())
        return cache[name]

    def view(self, tab):
        """What the page shows: the count, the fragment, every drawn tile and the nearest answers."""
        return tab.evaluate(PAGE_VIEW)

    def fill(self, tab, selector, text):
        """Clicks into a field, selects what it holds with Ctrl+A and types text over it, key by key
        (or deletes it with Backspace, for no text)."""
        tab.click_on(selector)
        tab.select_all()
        if text:
            tab.type(text)
        else:
            tab.press("Backspace")
        self.assertEqual(tab.evaluate("document.querySelector(%s).value" % json.dumps(selector)), text)

    def check_tiles(self, name, text, view):
        """The tiles for a filter text are the matching records in colour order, the view's rows drawn:
        a name holding the text (both folded, blanks at its ends dropped), or a hex starting with it."""
        rows = self.rows(name)
        keys = [r[0] for r in rows]
        folded = [fold(k) for k in keys]
        look = fold(text).strip(" \t")
        hex_start = ("#" + look.lstrip("#")) if re.fullmatch(r"#?[0-9a-f]{1,6}", look) else None
        matching = [i for i in colour_order(rows)
                    if look in folded[i] or (hex_start is not None and rows[i][1].startswith(hex_start))]
        if hex_start is None:
            grep = run(["grep", "-F", "-c", "--", look], input="\n".join(folded).encode() + b"\n")
            self.assertEqual(int(view["shown"]), int(grep.stdout or 0), (name, text))
        self.assertEqual(int(view["shown"]), len(matching), (name, text))
        shown = [t for t in view["tiles"] if not t["hidden"]]
        self.assertEqual([t["name"] for t in shown], [keys[i] for i in matching[:len(shown)]], (name, text))
        self.assertTrue(len(shown) == len(matching) or view["bottom"] >= view["height"], (name, text, "the view has no tiles at its foot"))
        for t in shown[:50]:
            i = keys.index(t["name"])
            self.assertEqual(t["hex"], rows[i][1])
            self.assertIn(rows[i][1], t["text"])
        self.assertEqual(view["empty"], len(matching) == 0 and look != "", (name, text))

    def test_tiles_and_filter_in_the_browser(self):
        texts = ["", "o", "SLATE", "Harbour", "<script>", "&", "no such name at all", "  moss\t ",
                 "#4a752c", "4A75", "#1", "zzzz"]
        # The sample's chart loaded with each filter in its fragment ...
        for text in texts:
            tab = self.chart("sample", "#filter=" + urllib.parse.quote(text) if text else "")
            self.check_tiles("sample", text, self.view(tab))
        # ... and the generated one's with each typed into the filter box.
        tab = self.chart("generated")
        for text in texts:
            self.fill(tab, "#filter", text)
            view = self.view(tab)
            self.assertEqual(tab.evaluate("document.getElementById('filter').value"), text)
            self.check_tiles("generated", text, view)
        # Checked at every key: a text that extends the last is looked for among the last one's
        # tiles, and Backspace goes back; "#" alone asks for no hex, "#4" does, and "4" is both.
        self.fill(tab, "#filter", "")
        for key in ["#", "4", "a", "Backspace", "Backspace", "Backspace", "4", "e", "Backspace", "m", "o", "s",
                    "s", "Backspace", "Backspace", "Backspace", "Backspace", "Backspace", "b", "o", "l", "d", " ", "7"]:
            tab.press(key)
            text = tab.evaluate("document.getElementById('filter').value")
            self.check_tiles("generated", text, self.view(tab))

    def drawn_tiles(self, tab):
        """(tiles in the page, a screenful of tiles, [position, name] of the first column's tile at the middle of
        the view)."""
        return tab.evaluate("""(() => {
          const tiles = document.querySelectorAll("#tiles .tile"), grid = document.getElementById("tiles");
          const columns = getComputedStyle(grid).gridTemplateColumns.split(" ").length;
          const pitch = tiles.length ? tiles[0].offsetHeight + parseFloat(getComputedStyle(grid).rowGap) : 1;
          // Inside the first column, at the middle of the view or just below it, if that is a gap between rows.
          const at = (y) => { const e = document.elementFromPoint(30, y); return e && e.closest(".tile"); };
          const t = at(innerHeight / 2) || at(innerHeight / 2 + 10);
          return [tiles.length, columns * Math.ceil(innerHeight / pitch), t ? [Number(t.dataset.position), t.dataset.name] : null];
        })()""")

    def test_long_scrolls_keep_a_screenful_or_two_of_tiles(self):
        """After every way to a list and back, each turn of the wheel finds the tiles of the view's rows
        in place, in order, and never more than two screenfuls of them in the page."""
        rows = self.rows("generated")
        keys = [r[0] for r in rows]
        one = next(k for k in keys if k.isascii() and sum(k in other for other in keys) == 1 and len(k) < 20)
        sequences = [  # (what, fragment, keys typed into the filter box)
            ("a typo, then Backspace", "", ["s", "l", "a", "t", "w", "Backspace", "e"]),
            ("a filter with no match, cleared", "", list("zzzz") + ["Backspace"] * 4),
            ("a fragment's filter with no match, cleared", "#filter=zzzz", ["Backspace"] * 4),
            ("a filter with one match, cleared", "", list(one) + ["Backspace"] * len(one)),
            ("a filter with many", "", list("bold")),
        ]
        for what, fragment, presses in sequences:
            tab = self.chart("generated", fragment)
            tab.click_on("#filter")
            tab.press("End")
            for key in presses:
                tab.press(key)
            text = tab.evaluate("document.getElementById('filter').value")
            shown = int(self.view(tab)["shown"])
            matching = [i for i in colour_order(rows) if fold(text) in fold(keys[i])]
            self.assertEqual(shown, len(matching), what)
            self.check_tiles("generated", text, self.view(tab))
            seen = []
            for turn in range(12):
                tab.wheel(4000, y=700)
                tab.wait_for("new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))")
                count, screenful, middle = self.drawn_tiles(tab)
                self.assertLessEqual(count, 2 * screenful, (what, turn))
                self.assertIsNotNone(middle, (what, turn, "no tile at the middle of the view"))
                position, name = middle
                self.assertEqual(name, keys[matching[position]], (what, turn))
                seen.append(position)
            self.assertEqual(seen, sorted(seen), what)
            self.assertGreater(seen[-1], seen[0], what)
            print("\n%s (%r, %d shown): tiles at the middle %s" % (what, text, shown, " > ".join(map(str, seen))), end="")

    def test_end_and_home_keep_a_screenful_or_two_of_tiles(self):
        rows = self.rows("generated")
        keys = [r[0] for r in rows]
        order = colour_order(rows)
        for width, height in ((1200, 900), (390, 844)):
            tab = self.tab(width, height)
            tab.open(file_url(self.page("generated")))
            tab.click_on("#tiles .tile")
            for key, position in (("End", len(order) - 1), ("Home", 0), ("End", len(order) - 1), ("ArrowLeft", len(order) - 2)):
                tab.press(key)
                focused = tab.evaluate("[Number(document.activeElement.dataset.position), document.activeElement.dataset.name,"
                                       " document.activeElement.getBoundingClientRect().bottom <= innerHeight,"
                                       " document.activeElement.getBoundingClientRect().top >= 0]")
                self.assertEqual(focused, [position, keys[order[position]], True, True], (width, key))
                count, screenful, _ = self.drawn_tiles(tab)
                self.assertLessEqual(count, 2 * screenful, (width, key))
            # A long jump by the scroll bar, to the middle, draws the tiles there.
            tab.evaluate("window.scrollTo(0, document.documentElement.scrollHeight / 2)")
            tab.wait_for("new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))")
            count, screenful, middle = self.drawn_tiles(tab)
            self.assertLessEqual(count, 2 * screenful, width)
            self.assertEqual(middle[1], keys[order[middle[0]]], width)
            self.assertLess(abs(middle[0] - len(order) / 2), len(order) / 20, width)
            # A new width there (other columns, so every tile's row moves) draws the view's tiles again.
            tab.viewport(900 if width > 900 else 1200, height)
            tab.wait_for("new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))")
            count, screenful, middle = self.drawn_tiles(tab)
            self.assertLessEqual(count, 2 * screenful, width)
            self.assertIsNotNone(middle, (width, "no tile at the middle of the view after a new width"))
            self.assertEqual(middle[1], keys[order[middle[0]]], width)

    def test_the_filter_folds_case_and_accents(self):
        """A table of filter texts and the names they find: case and accents fold away, compatibility
        forms (full-width letters, ligatures) are their letters, spacing and punctuation stay."""
        names = ["ZH\u0112N", "Zhen", "zh\u0113n", "zh en", "Cr\u00e8me Br\u00fbl\u00e9e", "cre\u0300me fraiche",
                 "\uff32\uff25\uff24 sand", "\ufb01r green", "\u00e9clair", "e\u0301clat", "\u039f\u0394\u039f\u03a3",
                 "Snow-Pink", "snow pink", "Stra\u00dfe"]
        cases = [  # (text typed, the names it finds, as the list spells them)
            ("zh\u0113n", ["ZH\u0112N", "Zhen", "zh\u0113n"]),
            ("ZH\u0112N", ["ZH\u0112N", "Zhen", "zh\u0113n"]),
            ("Zhen", ["ZH\u0112N", "Zhen", "zh\u0113n"]),
            ("zh\u00e9n", ["ZH\u0112N", "Zhen", "zh\u0113n"]),
            ("creme", ["Cr\u00e8me Br\u00fbl\u00e9e", "cre\u0300me fraiche"]),
            ("BR\u00dbL\u00c9E", ["Cr\u00e8me Br\u00fbl\u00e9e"]),
            ("red sand", ["\uff32\uff25\uff24 sand"]),
            ("fir", ["\ufb01r green"]),
            ("\u00c9cl", ["\u00e9clair", "e\u0301clat"]),
            ("\u03bf\u03b4\u03bf\u03c2", ["\u039f\u0394\u039f\u03a3"]),
            ("snow-pink", ["Snow-Pink"]),
            ("snow pink", ["snow pink"]),
            ("strasse", ["Stra\u00dfe"]),
            ("STRA\u1e9eE", ["Stra\u00dfe"]),
            ("zh e", ["zh en"]),
        ]
        folder = tempfile.mkdtemp(dir=self.scratch)
        text = "".join("%d %d %d %s\n" % (10 * i, 200 - 10 * i, 90, name) for i, name in enumerate(names))
        base = build(folder, "accents", text.encode("utf-8"))
        page = os.path.join(folder, "accents.html")
        with open(page, "wb") as f:
            f.write(run([TINTAB_DUMP, "--format=html", base]).stdout)
        key_of = {k: k for k, *_ in dump_lines(base)}
        # The builder folds A-Z in keys; the page shows the keys.
        as_key = lambda name: re.sub("[A-Z]+", lambda m: m.group(0).lower(), name)  # noqa: E731
        tab = self.tab()
        for how in ("typed", "fragment"):
            tab.open(file_url(page, "#filter=" + urllib.parse.quote(cases[0][0]) if how == "fragment" else ""))
            for typed, want in cases if how == "typed" else cases[:1]:
                if how == "typed":
                    self.fill(tab, "#filter", typed)
                view = self.view(tab)
                self.assertEqual(sorted(t["name"] for t in view["tiles"]), sorted(key_of[as_key(w)] for w in want), (how, typed))
                self.assertEqual(int(view["shown"]), len(want), (how, typed))
                self.assertEqual(view["empty"], want == [], (how, typed))

    def test_the_filter_folds_as_lint_does(self):
        """Every row of the folding table that tintab-lint is tested against: the filter's fold of the
        name, cut into its runs of letters and numbers joined by single spaces, is lint's folded text."""
        rows = []
        for line in fixture(os.path.join(SOURCE_DIR, "tests", "data", "name_folding.tsv")).decode("utf-8").splitlines():
            if line and not line.startswith("!"):
                name, folded = line.split("\t")
                rows.append((name, folded))
        tab = self.chart("sample")
        words = tab.evaluate("(%s).map((name) => TintabNameFilter.fold(name).split(/[^\\p{L}\\p{N}]+/u)"
                             ".filter((w) => w !== '').join(' '))" % json.dumps([name for name, _ in rows]))
        for (name, folded), got in zip(rows, words):
            self.assertEqual(got, folded, name)
        self.assertEqual(len(words), len(rows))

    def test_typing_updates_the_view_and_the_fragment(self):
        tab = self.chart("generated")
        keys = [k for k, *_ in dump_lines(self.generated)]
        self.fill(tab, "#filter", "bold")
        view = self.view(tab)
        self.assertEqual(int(view["shown"]), sum("bold" in k for k in keys))
        self.assertGreaterEqual(len(view["tiles"]), min(60, int(view["shown"])))
        self.assertLessEqual(len(view["tiles"]), int(view["shown"]))
        self.assertEqual(view["hash"], "#filter=bold")
        self.fill(tab, "#near", "#12345f")
        view = self.view(tab)
        self.assertEqual(len(view["nearest"]), 10)
        self.assertEqual(view["hash"], "#near=12345f&filter=bold")
        self.fill(tab, "#filter", "")
        self.assertEqual(self.view(tab)["hash"], "#near=12345f")
        # A new fragment while the page is open is followed too. The rows in the view are drawn at
        # once, for where the grid is once the answers (above it) are gone: read in the same task.
        tab.evaluate("""addEventListener("hashchange", () => {
          const drawn = document.querySelectorAll("#tiles .tile"), gap = getComputedStyle(drawn[0].parentNode).rowGap;
          window.__foot = drawn[drawn.length - 1].getBoundingClientRect().bottom + parseFloat(gap);
        }, { once: true })""")
        tab.go(file_url(self.page("generated"), "#filter=harbour"))
        tab.wait_for("document.getElementById('filter').value === 'harbour'", "the fragment's filter")
        self.assertGreaterEqual(tab.evaluate("window.__foot"), tab.evaluate("innerHeight"), "the view has no tiles at its foot")
        # The rows beside the view come in the next frame: the view is read after it.
        tab.wait_for("new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))")
        self.check_tiles("generated", "harbour", self.view(tab))
        self.assertEqual(self.view(tab)["nearest"], [])

    def copied(self, tab, action, element):
        """Runs action (a click or a key) and returns what the clipboard then holds, the live status's
        text and whether a "Copied" note showed on `element` (a selector)."""
        tab.evaluate("""(() => {
          window.__sawNote = false;
          const watched = document.querySelector(%s);
          new MutationObserver(() => { if (watched.querySelector(".copied")) window.__sawNote = true; })
            .observe(watched, { childList: true, subtree: true });
          return navigator.clipboard.writeText("nothing yet");
        })()""" % json.dumps(element))
        status = tab.evaluate("document.getElementById('copy-status').textContent")
        action()
        tab.wait_for("document.getElementById('copy-status').textContent !== %s" % json.dumps(status), "a copy")
        return (tab.evaluate("navigator.clipboard.readText()"),
                tab.evaluate("document.getElementById('copy-status').textContent"), tab.evaluate("window.__sawNote"))

    def test_copy_by_click_and_by_keyboard(self):
        tab = self.chart("sample")
        tab.grant_clipboard("file://")
        rows = self.rows("sample")
        tiles = [rows[i][:2] for i in colour_order(rows)]  # [name, hex] by position
        cols = tab.evaluate("getComputedStyle(document.getElementById('tiles')).gridTemplateColumns.split(' ').length")
        self.assertGreater(cols, 2)
        self.assertEqual(tab.evaluate("document.getElementById('copy-status').getAttribute('aria-live')"), "polite")
        # A click on a tile, and on a nearest answer.
        third = '#tiles .tile[data-position="2"]'
        self.assertEqual(self.copied(tab, lambda: tab.click_on(third), third),
                         (tiles[2][1], "Copied %s (%s)" % (tiles[2][1], tiles[2][0]), True))
        self.fill(tab, "#near", "#4a7a3c")
        second = "ol#nearest li:nth-child(2)"
        name, hexcode = tab.evaluate("[document.querySelector(%s).dataset.name, document.querySelector(%s).dataset.hex]"
                                     % (json.dumps(second), json.dumps(second)))
        self.assertEqual(self.copied(tab, lambda: tab.click_on(second), second),
                         (hexcode, "Copied %s (%s)" % (hexcode, name), True))
        # The keyboard: Tab from the last field before the grid lands on its one tab stop, the first tile.
        tab.open(file_url(self.page("sample")))
        tab.grant_clipboard("file://")
        tab.click_on("#near")
        tab.press("Tab")  # the picker
        tab.press("Tab")
        at = "Number(document.activeElement.dataset.position)"
        stops = "Array.from(document.querySelectorAll('#tiles .tile'), (t) => t.tabIndex).filter((i) => i === 0).length"
        self.assertEqual(tab.evaluate(at), 0)
        moves = [("ArrowRight", 1), ("ArrowRight", 2), ("ArrowDown", 2 + cols), ("ArrowLeft", 1 + cols),
                 ("ArrowUp", 1), ("ArrowUp", 1), ("ArrowLeft", 0), ("ArrowLeft", 0), ("End", len(tiles) - 1),
                 ("ArrowDown", len(tiles) - 1), ("ArrowRight", len(tiles) - 1), ("Home", 0), ("ArrowDown", cols)]
        for key, want in moves:
            tab.press(key)
            self.assertEqual((key, tab.evaluate(at)), (key, want))
            self.assertEqual(tab.evaluate(stops), 1, key)
            self.assertEqual(tab.evaluate("document.activeElement.tabIndex"), 0, key)
        # Leaving the grid and coming back finds the same tile.
        tab.press("Tab", modifiers=8)
        self.assertEqual(tab.evaluate("document.activeElement.id"), "picker")
        tab.press("Tab")
        self.assertEqual(tab.evaluate(at), cols)
        for key, position in (("Enter", cols), ("Space", cols + 1)):
            if key == "Space":
                tab.press("ArrowRight")
            selector = '#tiles .tile[data-position="%d"]' % position
            self.assertEqual(self.copied(tab, lambda: tab.press(key), selector),
                             (tiles[position][1], "Copied %s (%s)" % (tiles[position][1], tiles[position][0]), True), key)
        self.assertEqual(tab.evaluate("document.getElementById('tiles').getAttribute('role')"), "group")
        self.assertEqual(tab.evaluate("document.querySelector('#tiles .tile').localName"), "button")

    def lowest_tile_contrast(self, tab):
        """The lowest WCAG contrast of any text on any tile against the tile, and where, and how many
        tiles' texts were measured: the page is scrolled from top to end a view at a time, and each
        tile is measured once, wherever it was first drawn."""
        return tab.evaluate("{" + CONTRAST + """(async () => {
          const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
          let low = [Infinity, ""], texts = 0;
          const measured = new Set();
          for (let y = 0; ; y += innerHeight - 150) {
            window.scrollTo(0, y);
            await frame();
            for (const t of document.querySelectorAll("#tiles .tile")) {
              if (measured.has(t.dataset.position)) continue;
              measured.add(t.dataset.position);
              for (const e of t.querySelectorAll(".name, .hex, .rgb")) {
                const ratio = contrastOn(e, t);
                texts += 1;
                if (ratio < low[0]) low = [ratio, t.dataset.hex + " " + e.className];
              }
            }
            if (y >= document.documentElement.scrollHeight) break;
          }
          window.scrollTo(0, 0);
          return [low[0], low[1], texts];
        })()}""", timeout=600)

    def test_every_tile_text_is_legible_light_and_dark(self):
        # A tall view, so that a step of the walk covers many rows.
        tab = self.tab(1200, 6000)
        tab.open(file_url(self.page("generated")))
        lowest = {}
        for scheme in ("light", "dark"):
            tab.colour_scheme(scheme)
            self.assertEqual(tab.evaluate("matchMedia('(prefers-color-scheme: dark)').matches"), scheme == "dark")
            ratio, where, texts = self.lowest_tile_contrast(tab)
            self.assertEqual(texts, 3 * 31918)
            self.assertGreaterEqual(ratio, 4.5, (scheme, where))
            lowest[scheme] = "%.2f:1 (%s)" % (ratio, where)
        print("\nlowest contrast of a tile's text: light %s, dark %s" % (lowest["light"], lowest["dark"]), end="")

    def test_a_page_for_every_eye(self):
        page = self.page("generated")
        tab = self.chart("generated")
        # The order is a toggle with a fixed label; what it announces is its state.
        role, label, properties = tab.accessible("#order")
        self.assertEqual((role, label, properties.get("pressed")), ("button", "Key order", "false"))
        tab.click_on("#order")
        role, label, properties = tab.accessible("#order")
        self.assertEqual((role, label, properties.get("pressed")), ("button", "Key order", "true"))
        keys = [r[0] for r in self.rows("generated")]
        names = self.view(tab)["names"]
        self.assertGreaterEqual(len(names), 14)
        self.assertEqual(names, keys[:len(names)])
        self.assertEqual(tab.evaluate("document.getElementById('shown').getAttribute('aria-live')"), "polite")
        # A long name stops at two lines; the whole of it is the tile's title and its spoken name.
        tab.open(file_url(page, "#filter=" + urllib.parse.quote(LONG_NAME)))
        long = tab.evaluate("""(() => { const t = document.querySelector("#tiles .tile"), e = t.querySelector(".name");
          return [t.title, e.clientHeight / parseFloat(getComputedStyle(e).lineHeight), e.scrollHeight > e.clientHeight]; })()""")
        self.assertEqual(long[0], LONG_NAME)
        self.assertLessEqual(long[1], 2.05)
        self.assertTrue(long[2], "the long name is not cut")
        role, label, _ = tab.accessible("#tiles .tile")
        self.assertEqual(role, "button")
        self.assertTrue(label.startswith(LONG_NAME), label)
        # A name that turns the text right to left turns nothing after it: not its tile's hex, nor the
        # end of the status line that names it.
        turned = next(n for n in HOSTILE_NAMES if "\u202e" in n)
        tab.open(file_url(page, "#filter=" + urllib.parse.quote(turned)))
        tab.grant_clipboard("file://")
        tab.click_on("#tiles .tile")
        tab.wait_for("document.getElementById('copy-status').textContent.startsWith('Copied')", "a copy")
        bidi = tab.evaluate("""(() => {
          const xs = (node, from, to) => Array.from({ length: to - from }, (_, i) => {
            const r = document.createRange(); r.setStart(node, from + i); r.setEnd(node, from + i + 1);
            return r.getBoundingClientRect().left; });
          const hex = document.querySelector("#tiles .tile .hex").firstChild;
          const status = document.getElementById("copy-status"), end = status.lastChild;
          const name = status.querySelector("bdi").getBoundingClientRect();
          return [xs(hex, 0, hex.length), xs(end, end.length - 1, end.length)[0], name.right];
        })()""")
        self.assertEqual(bidi[0], sorted(bidi[0]), "the hex after the name runs right to left")
        self.assertGreaterEqual(bidi[1], bidi[2] - 1, "the status line's ) went before the name")
        # The page's own texts are legible in either scheme, and the page follows the scheme.
        tab.open(file_url(page, "#filter=zzzz"))
        for scheme in ("light", "dark"):
            tab.colour_scheme(scheme)
            for colour, texts in (("#4a7a3c", ["h1", "label.field", ".count", "#order", "#near-status", ".help", "#empty",
                                               "#nearest .name", "#nearest .difference", "#filter"]),
                                  ("#4a7a3", ["#near-status"])):  # a refusal, in a colour of its own
                self.fill(tab, "#near", colour)
                got = tab.evaluate("{" + CONTRAST + """(() => {
                  const body = getComputedStyle(document.body).backgroundColor.match(/[\\d.]+/g).map(Number);
                  return [luminance(body)].concat(%s.map((s) => contrastOn(document.querySelector(s))));
                })()}""" % json.dumps(texts))
                body = got.pop(0)
                self.assertTrue(body > 0.8 if scheme == "light" else body < 0.05, (scheme, body))
                for where, ratio in zip(texts, got):
                    self.assertGreaterEqual(ratio, 4.5, (scheme, colour, where))
        self.assertEqual(tab.evaluate("document.getElementById('empty').textContent"), "No colour matches \u201czzzz\u201d.")
        tab.colour_scheme("light")
        # On a phone, the ten answers take a third of the first screen at most, and nothing is wider than it.
        tab.viewport(390, 844, mobile=True)
        tab.open(file_url(self.page("sample"), "#near=4a7a3c"))
        phone = tab.evaluate("""(() => { const r = document.getElementById("nearest").getBoundingClientRect();
          return [Math.min(r.bottom, innerHeight) - Math.max(r.top, 0), document.querySelectorAll("#nearest li").length,
                  document.documentElement.scrollWidth]; })()""")
        self.assertEqual(phone[1], 10)
        self.assertLessEqual(phone[0], 844 / 3)
        self.assertLessEqual(phone[2], 390)
        # ... and the first row of tiles is whole on the first screen, light or dark.
        for scheme in ("light", "dark"):
            tab.colour_scheme(scheme)
            first = tab.evaluate("""Array.from(document.querySelectorAll("#tiles .tile"), (t) => t.getBoundingClientRect())
              .filter((r) => r.top < innerHeight).map((r) => [r.top, r.bottom])""")
            self.assertGreaterEqual(len(first), 2, scheme)
            self.assertLessEqual(first[1][1], 844, (scheme, "the first row of tiles is not on the first screen"))
        tab.colour_scheme("light")
        # At a desktop's width the fields' placeholders are not cut off.
        tab.viewport(1200, 900)
        tab.open(file_url(self.page("sample")))
        for field in ("#near", "#filter"):
            fits = tab.evaluate("""(() => {
              const e = document.querySelector(%s), style = getComputedStyle(e);
              const pen = document.createElement("canvas").getContext("2d");
              pen.font = style.font;
              const room = e.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
              return [pen.measureText(e.placeholder).width, room];
            })()""" % json.dumps(field))
            self.assertLessEqual(fits[0], fits[1], (field, "the placeholder is cut off"))

    def nearest_of(self, base, colour):
        """tintab-dump --near's 10 answers as (difference, name, hex)."""
        want = run([TINTAB_DUMP, "--near=" + colour, "--count=10", base]).stdout.decode("utf-8").split("\n")[:-1]
        expected = []
        for line in want:
            difference, rest = line.split("\t", 1)
            red, green, blue, key = rest.split(" ", 3)
            expected.append([difference, key, hex_of(int(red), int(green), int(blue))])
        return expected

    def test_nearest_colours_in_the_browser_match_the_dump(self):
        tab = self.chart("sample", "#near=4a7a3c")
        self.assertEqual(self.view(tab)["nearest"], self.nearest_of(self.sample, "4a7a3c"))
        tab = self.chart("generated")
        rng = random.Random(7)
        for colour in ("%06x" % rng.randrange(1 << 24) for _ in range(20)):
            self.fill(tab, "#near", colour)
            self.assertEqual(self.view(tab)["nearest"], self.nearest_of(self.generated, colour), colour)

    def test_colours_as_people_write_them(self):
        """Each case of tests/data/colour_forms.tsv, typed into the field and given in the fragment: the
        colour it means, with tintab-dump --near's answers for it, or a refusal that names the forms."""
        table = os.path.join(SOURCE_DIR, "tests", "data", "colour_forms.tsv")
        cases = []
        for line in fixture(table).decode("utf-8").split("\n"):
            if line == "" or line[:2] == "# ":
                continue
            text, _, want = line.partition("\t")
            self.assertRegex(want, r"^(#[0-9a-f]{6}|refused)$", "a case of %s: %r" % (table, line))
            cases.append((text, want))
        # The table's last line, "# 4a752c", reads as a comment by the table's own rule; a
        # hash, a blank and six hex digits is no colour either.
        cases.append(("# 4a752c", "refused"))
        answers = {}
        for text, want in cases:
            if want != "refused" and want not in answers:
                near = json.loads(run([TINTAB_DUMP, "--near=" + want, "--count=10", "--format=json", self.sample]).stdout)
                answers[want] = [["%.2f" % o["difference"], o["name"], o["hex"]] for o in near]
        page = self.page("sample")
        tab = self.chart("sample")
        for how in ("typed", "fragment"):
            for text, want in cases:
                if how == "typed":
                    self.fill(tab, "#near", text)
                else:
                    tab.go(file_url(page, "#near=" + urllib.parse.quote(text)))
                    tab.wait_for("document.getElementById('near').value === %s" % json.dumps(text), "the fragment's colour")
                got = tab.evaluate(NEAR_VIEW)
                case = (how, text, want)
                if want == "refused":
                    self.assertEqual(got["nearest"], [], case)
                    if how == "typed":
                        self.assertNotIn("near=", got["hash"], case)
                    if text.strip(" \t"):
                        self.assertTrue(got["bad"], case)
                        for form in ("#rrggbb", "rrggbb", "#rgb", "R,G,B", "R G B", "rgb(R, G, B)", "255"):
                            self.assertIn(form, got["status"], case)
                else:
                    self.assertEqual(got["nearest"], answers[want], case)
                    self.assertEqual(got["picker"], want, case)
                    if how == "typed":
                        self.assertIn("near=" + want[1:], got["hash"], case)
                    self.assertFalse(got["bad"], case)

    def test_the_page_ciede2000_against_the_published_pairs(self):
        pairs = []
        for line in fixture(SHARMA_TABLE).decode().splitlines():
            fields = line.split()
            if fields and not line.startswith("#") and re.fullmatch(r"-?[0-9.]+", fields[0]):
                pairs.append([float(v) for v in fields])
        self.assertEqual(len(pairs), 34)
        script = fixture(os.path.join(SOURCE_DIR, "formats", "chart", "colour.js")).decode()
        page = os.path.join(self.scratch, "ciede2000.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write("<!DOCTYPE html><meta charset=utf-8><script>%s</script>" % script)
        tab = self.tab()
        tab.open(file_url(page))
        got = tab.evaluate("%s.map(p => [TintabColour.ciede2000(p[0], p[1], p[2], p[3], p[4], p[5]),"
                           " TintabColour.ciede2000(p[3], p[4], p[5], p[0], p[1], p[2])])" % json.dumps(pairs))
        for pair, (forward, backward) in zip(pairs, got):
            self.assertAlmostEqual(forward, pair[6], delta=1e-4, msg=pair)
            self.assertAlmostEqual(backward, pair[6], delta=1e-4, msg=pair)

    def test_names_are_text_in_the_browser(self):
        for hostile in HOSTILE_NAMES:
            tab = self.chart("generated", "#filter=" + urllib.parse.quote(hostile))
            view = self.view(tab)
            self.assertEqual(view["shown"], "1", hostile)
            self.assertEqual([t["name"] for t in view["tiles"]], [hostile])
            self.assertTrue(view["tiles"][0]["text"].startswith(hostile), view["tiles"][0]["text"])
            self.assertEqual(view["scripts"], 5, "a name opened a script")
            self.assertNotIn("img", view["elements"])
            self.assertNotIn("b", view["elements"])

    def test_screenshot_shows_the_first_tile(self):
        for name in ("sample", "generated"):
            tab = self.chart(name)
            first = tab.wait_for("document.documentElement.dataset.firstTile", "the first tile's place")
            left, top, width, height = (int(v) for v in first.split(","))
            hexcode = tab.evaluate("document.querySelector('#tiles .tile').dataset.hex")
            shot = os.path.join(self.scratch, name + ".png")
            tab.screenshot(shot)
            w, h, pixels = read_png(shot)
            self.assertEqual((w, h), (1200, 900))
            want = tuple(int(hexcode[i:i + 2], 16) for i in (1, 3, 5))
            got = pixels[top + 4][left + width // 2]
            self.assertTrue(all(abs(x - y) <= 2 for x, y in zip(got, want)), (name, got, want))
            # Not blank: a page of tiles holds many colours.
            self.assertGreater(len({p for row in pixels[::20] for p in row[::20]}), 20, name)


    # The release page: two releases of a list, with a change of every kind and the hostile names.
    def release(self, old_name="rel-1.0.txt", new_name="rel-1.1.txt", new_is_database=False):
        """The release page between the two fixture lists (the new one as a database if asked), written on
        first use; returns the page's path and the changes as tintab-diff --format=json gives them."""
        key = (old_name, new_name, new_is_database)
        cache = type(self).__dict__.get("_releases") or {}
        type(self)._releases = cache
        if key not in cache:
            rng = random.Random(31)
            old = ["10 20 30 Gone Grey", "214 59 43 Kiln Ember", "93 132 58 Moss", "20 34 71 Night Harbour",
                   "1 2 3 Same", "44 82 140 Ink Well", "250 236 173 " + HOSTILE_NAMES[0]]
            new = ["214 59 43 Kiln Fire", "110 146 71 Moss", "20 34 71 night harbour", "1 2 3 Same",
                   "44 82 140 INK WELL", "20 236 173 " + HOSTILE_NAMES[0]]
            new += ["%d %d %d %s" % (rng.randrange(256), rng.randrange(256), rng.randrange(256), name)
                    for name in HOSTILE_NAMES[1:] + [LONG_NAME]]
            folder = os.path.join(self.scratch, "release-%d" % len(cache))
            os.makedirs(folder)
            for name, lines in ((old_name, old), (new_name, new)):
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(("\n".join(lines) + "\n").encode("utf-8"))
            new_operand = new_name
            if new_is_database:
                new_operand = build(folder, "newdb", ("\n".join(new) + "\n").encode("utf-8"))
            pages = []
            for form in ("html", "json"):
                r = run([TINTAB_DIFF, "--format=" + form, old_name, new_operand], cwd=folder)
                self.assertEqual(r.returncode, 1, r.stderr)
                pages.append(r.stdout)
            path = os.path.join(folder, "release.html")
            with open(path, "wb") as f:
                f.write(pages[0])
            cache[key] = (path, json.loads(pages[1]))
        return cache[key]

    def release_tab(self, fragment="", **kwargs):
        tab = self.tab()
        tab.open(file_url(self.release(**kwargs)[0], fragment))
        return tab

    def test_release_page_counts_and_swatches(self):
        path, changes = self.release()
        kinds = ["added", "removed", "renamed", "recoloured", "respelled"]
        self.assertEqual(sorted({c["kind"] for c in changes}), sorted(kinds))
        with open(path, encoding="utf-8") as f:
            page = f.read()
        code = re.sub(r'<script type="application/json" id="changes">.*?</script>', "", page, flags=re.S)
        self.assertIsNone(re.search(r"(src|href)\s*=|@import|url\(|https?:", code), "the page reaches outside itself")
        self.assertEqual(run([TINTAB_DIFF, "--format=html", "rel-1.0.txt", "rel-1.1.txt"],
                             cwd=os.path.dirname(path)).stdout, page.encode("utf-8"), "two pages of one release differ")
        tab = self.release_tab()
        shown = tab.evaluate(RELEASE_VIEW)
        self.assertEqual([s["kind"] for s in shown["sections"]], kinds)
        self.assertEqual(shown["total"], str(len(changes)))
        self.assertEqual(shown["links"], ["%s %d" % (title, sum(c["kind"] == kind for c in changes))
                                          for kind, title in zip(kinds, ["Added", "Removed", "Renamed", "Recoloured",
                                                                         "Spelling only"])])
        for section in shown["sections"]:
            want = [c for c in changes if c["kind"] == section["kind"]]
            self.assertEqual(section["count"], str(len(want)), section["kind"])
            self.assertEqual(len(section["entries"]), len(want), section["kind"])
            for entry, c in zip(section["entries"], want):
                name = c["spelling"] if c["kind"] == "respelled" else c["name"]
                self.assertEqual(entry["name"], name)
                self.assertEqual(entry["hex"], c["colour"])
                rgb = lambda h: "rgb(%d, %d, %d)" % tuple(int(h[i:i + 2], 16) for i in (1, 3, 5))
                if c["kind"] == "recoloured":
                    # The old swatch and the new one side by side, the old first, and the difference.
                    self.assertEqual([w[0] for w in entry["swatches"]], [rgb(c["old_colour"]), rgb(c["colour"])])
                    old, new = entry["swatches"]  # [colour, left, width, top]
                    self.assertAlmostEqual(old[1] + old[2], new[1], delta=1)
                    self.assertEqual(old[3], new[3])
                    self.assertIn("\u0394E %.2f" % c["difference"], entry["text"])
                    self.assertIn("%s to %s" % (c["old_colour"], c["colour"]), entry["text"])
                else:
                    self.assertEqual([w[0] for w in entry["swatches"]], [rgb(c["colour"])])
                    self.assertIn(c["colour"], entry["text"])
                if c["kind"] == "renamed":
                    self.assertEqual(entry["was"], c["old_name"])
                if c["kind"] == "respelled":
                    self.assertEqual(entry["was"], c["old_spelling"])
        # Spellings count only between two lists: with a database, no section for them.
        tab = self.release_tab(new_is_database=True)
        self.assertEqual([s["kind"] for s in tab.evaluate(RELEASE_VIEW)["sections"]], kinds[:4])

    def test_release_page_names_are_text(self):
        # The hostile names, and operands whose names are markup, stay text.
        hostile_file = "<img src=x onerror=alert(1)> & 'quoted'.txt"
        path, changes = self.release(new_name=hostile_file)
        with open(path, encoding="utf-8") as f:
            self.assertEqual(f.read().count("<script"), 4, "a name opened a script")
        tab = self.release_tab(new_name=hostile_file)
        self.assertEqual(tab.evaluate("document.querySelector('h1').textContent"), "rel-1.0.txt to " + hostile_file)
        self.assertEqual(tab.evaluate("document.title"), "rel-1.0.txt to " + hostile_file + ": what changed")
        shown = tab.evaluate(RELEASE_VIEW)
        names = [e["name"] for s in shown["sections"] for e in s["entries"]]
        for hostile in HOSTILE_NAMES:
            self.assertIn(hostile, names)
        self.assertEqual(shown["scripts"], 4)
        self.assertNotIn("img", shown["elements"])
        self.assertNotIn("b", shown["elements"])
        for hostile in HOSTILE_NAMES:
            tab = self.release_tab("#filter=" + urllib.parse.quote(hostile), new_name=hostile_file)
            shown = tab.evaluate(RELEASE_VIEW)
            self.assertEqual(shown["shown"], "1", hostile)

    def test_release_page_is_legible_light_and_dark(self):
        tab = self.release_tab()
        for scheme in ("light", "dark"):
            tab.colour_scheme(scheme)
            got = tab.evaluate("{" + CONTRAST + """(() => {
              const body = luminance(getComputedStyle(document.body).backgroundColor.match(/[\\d.]+/g).map(Number));
              let low = [Infinity, ""];
              const texts = document.querySelectorAll("h1, h2, h2 .n, label.field, .count, .help, #kinds button, " +
                ".entry .name, .entry .was, .entry .old, .entry .hex, .entry .difference, #filter");
              for (const e of texts) {
                const ratio = contrastOn(e);
                if (ratio < low[0]) low = [ratio, e.className || e.localName];
              }
              return [body, low[0], low[1], texts.length];
            })()}""")
            body, ratio, where, count = got
            self.assertTrue(body > 0.8 if scheme == "light" else body < 0.05, (scheme, body))
            self.assertGreater(count, 40)
            self.assertGreaterEqual(ratio, 4.5, (scheme, where))
        tab.colour_scheme("light")

    def test_release_page_filter_keys_and_copy(self):
        path, changes = self.release()
        tab = self.release_tab()
        tab.grant_clipboard("file://")
        # The filter: by a name (old names and spellings too), folded as the chart folds it, or a hex.
        for text, want in (("NIGHT", ["night harbour"]), ("kiln", ["kiln fire"]), ("ember", ["kiln fire"]),
                           ("#6e92", ["moss"]), ("5d843a", ["moss"]), ("zzzz", [])):
            self.fill(tab, "#filter", text)
            shown = tab.evaluate(RELEASE_VIEW)
            got = [e["name"].lower() for s in shown["sections"] for e in s["entries"]]
            self.assertEqual(got, want, text)
            self.assertEqual(shown["shown"], str(len(want)), text)
            self.assertEqual(shown["hash"], "#filter=" + urllib.parse.quote(text), text)
            self.assertEqual(shown["empty"], not want, text)
        self.assertEqual(tab.evaluate("document.getElementById('empty').textContent"), "No change matches \u201czzzz\u201d.")
        counts = tab.evaluate(RELEASE_VIEW)["sections"]
        self.assertEqual([s["count"] for s in counts],
                         ["0 of %d" % sum(c["kind"] == s["kind"] for c in changes) for s in counts])
        # The fragment opens the page filtered; the keys move within a section's one tab stop.
        tab = self.release_tab("#filter=ink")
        self.assertEqual(tab.evaluate("document.getElementById('filter').value"), "ink")
        tab = self.release_tab()
        tab.grant_clipboard("file://")
        added = [c for c in changes if c["kind"] == "added"]
        self.assertGreater(len(added), 4)
        tab.click_on("#filter")
        tab.press("Tab")  # the first kind's button
        for _ in range(5):
            tab.press("Tab")  # through the kinds' buttons, then into the added entries
        at = "Array.prototype.indexOf.call(document.querySelector('#kind-added .entries').children, document.activeElement)"
        self.assertEqual(tab.evaluate(at), 0)
        for key, want in (("ArrowRight", 1), ("End", len(added) - 1), ("ArrowRight", len(added) - 1), ("Home", 0),
                          ("ArrowRight", 1)):
            tab.press(key)
            self.assertEqual((key, tab.evaluate(at)), (key, want))
        first = "#kind-added .entry:nth-child(2)"
        self.assertEqual(self.copied(tab, lambda: tab.press("Enter"), first),
                         (added[1]["colour"], "Copied %s (%s)" % (added[1]["colour"], added[1]["name"]), True))
        # Tab leaves the section for the next one, whose entries have a tab stop of their own.
        tab.press("Tab")
        self.assertEqual(tab.evaluate("document.activeElement.closest('section').id"), "kind-removed")
        recoloured = "#kind-recoloured .entry"
        moss = next(c for c in changes if c["kind"] == "recoloured")
        self.assertEqual(self.copied(tab, lambda: tab.click_on(recoloured), recoloured),
                         (moss["colour"], "Copied %s (%s)" % (moss["colour"], moss["name"]), True))

    def test_release_screenshots_show_the_page(self):
        """The guide's screenshots, made by their script: each swatch on the first screen is its colour in
        the shot, in both schemes; docs/GUIDE.md shows both shots, which are in docs/ at the size made."""
        out = os.path.join(self.scratch, "shots")
        os.makedirs(out)
        r = run([sys.executable, os.path.join(SOURCE_DIR, "scripts", "release_screenshots.py"),
                 os.path.dirname(os.path.dirname(os.path.dirname(TINTAB_DUMP))), out])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        shown = json.loads(r.stdout.decode().strip().split("\n")[-1])
        for scheme, name in (("light", "release.png"), ("dark", "release-dark.png")):
            self.assertEqual(shown[scheme]["counts"],
                             {"added": "2", "removed": "1", "renamed": "2", "recoloured": "2", "respelled": "2"})
            w, h, pixels = read_png(os.path.join(out, name))
            self.assertEqual((w, h), (1200, 860))
            self.assertGreater(len(shown[scheme]["swatches"]), 8)
            for x, y, colour in shown[scheme]["swatches"]:
                want = tuple(int(v) for v in re.findall(r"\d+", colour))
                self.assertTrue(all(abs(a - b) <= 2 for a, b in zip(pixels[y][x], want)), (scheme, x, y, pixels[y][x], want))
            corner = pixels[h - 5][5]
            self.assertTrue(sum(corner) > 600 if scheme == "light" else sum(corner) < 120, (scheme, corner))
            committed = os.path.join(SOURCE_DIR, "docs", name)
            self.assertEqual(read_png(committed)[:2], (1200, 860), committed)
            with open(os.path.join(SOURCE_DIR, "docs", "GUIDE.md"), encoding="utf-8") as f:
                self.assertTrue("](%s)" % name in f.read(), "docs/GUIDE.md does not show docs/" + name)


# Read in the page: the count, the fragment, the drawn tiles, the answers and what the body holds.
PAGE_VIEW = """(() => {
  const tiles = Array.from(document.querySelectorAll("#tiles .tile"));
  return {
    bottom: tiles.length ? tiles[tiles.length - 1].getBoundingClientRect().bottom : 0,
    height: innerHeight,
    shown: document.getElementById("shown").textContent,
    hash: location.hash,
    names: tiles.map((t) => t.dataset.name),
    tiles: tiles.map((t) => ({ name: t.dataset.name, hex: t.dataset.hex, hidden: t.hidden, text: t.textContent.trim() })),
    nearest: Array.from(document.querySelectorAll("ol#nearest li")).map((li) => [li.dataset.difference, li.dataset.name, li.dataset.hex]),
    scripts: document.querySelectorAll("script").length,
    empty: !document.getElementById("empty").hidden && document.getElementById("empty").offsetHeight > 0 &&
      /no colour matches/i.test(document.getElementById("empty").textContent),
    elements: Array.from(new Set(Array.from(document.querySelectorAll("body *")).map((e) => e.localName))),
  };
})()"""


# WCAG 2 contrast in the page, from computed styles: contrastOn(e, ground) is the contrast of e's
# text (its alpha and opacities up to ground blended in) against ground's background, or the first
# ancestor's that has one.
CONTRAST = """
const rgba = (text) => { const v = text.match(/[\\d.]+/g).map(Number); return v.length > 3 ? v : v.concat(1); };
const luminance = (c) => { const f = (x) => { x /= 255; return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4; };
  return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]); };
function contrastOn(e, ground) {
  let g = ground || e;
  while (rgba(getComputedStyle(g).backgroundColor)[3] === 0 && g.parentElement) g = g.parentElement;
  const back = rgba(getComputedStyle(g).backgroundColor), colour = rgba(getComputedStyle(e).color);
  let alpha = colour[3];
  for (let a = e; a && a !== g.parentElement; a = a.parentElement) alpha *= Number(getComputedStyle(a).opacity);
  const fore = colour.slice(0, 3).map((v, i) => v * alpha + back[i] * (1 - alpha));
  const x = luminance(fore), y = luminance(back);
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}
"""

# Read in the release page: each section's kind, count and drawn entries, the kinds' buttons, and what the body holds.
RELEASE_VIEW = """(() => {
  const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.width, r.top, r.height]; };
  return {
    total: document.getElementById("total").textContent,
    shown: document.getElementById("shown").textContent,
    hash: location.hash,
    empty: !document.getElementById("empty").hidden && document.getElementById("empty").offsetHeight > 0,
    links: Array.from(document.querySelectorAll("#kinds button"), (b) => b.textContent),
    sections: Array.from(document.querySelectorAll("section.kind"), (s) => ({
      kind: s.id.replace(/^kind-/, ""),
      count: s.querySelector("h2 .n").textContent,
      entries: Array.from(s.querySelectorAll(".entry"), (e) => ({
        name: e.querySelector(".name").textContent,
        hex: e.dataset.hex,
        was: e.querySelector(".was .old") ? e.querySelector(".was .old").textContent : null,
        text: e.textContent,
        swatches: Array.from(e.querySelectorAll(".swatch"), (w) => [getComputedStyle(w).backgroundColor].concat(
          [box(w)[0], box(w)[1], box(w)[2]])),
      })),
    })),
    scripts: document.querySelectorAll("script").length,
    elements: Array.from(new Set(Array.from(document.querySelectorAll("body *")).map((e) => e.localName))),
  };
})()"""


# The colour field's state: its answers, status, picker and the fragment.
NEAR_VIEW = """(() => ({
  nearest: Array.from(document.querySelectorAll("ol#nearest li")).map((li) => [li.dataset.difference, li.dataset.name, li.dataset.hex]),
  status: document.getElementById("near-status").textContent,
  bad: document.getElementById("near-status").classList.contains("bad"),
  picker: document.getElementById("picker").value,
  hash: location.hash,
}))()"""


if __name__ == "__main__":
    unittest.main(verbosity=2)
