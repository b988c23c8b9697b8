"""page_fixtures.py - what the page and format tests share: the command
line they take, the databases and pages they build, the readers of what
tintab-dump writes (its data block, CIELAB, the filter's folding, PNG), and
PageTest, a test case with one headless Chromium for its class, started when
a test first asks for a tab, and the steps a user takes in it.

Each test file runs as

    FILE_test.py TINTAB TINTAB_DUMP SOURCE_DIR

with tintab-diff beside tintab-dump. The browser tests need Chromium
(Debian's package chromium, which scripts/setup installs; or name one in
TINTAB_CHROMIUM); without it they fail and say so. Nothing here is timed:
bench/page_timings.py measures the pages.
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
import browser_session  # noqa: E402,F401  (the tests reach it as page_fixtures.browser_session)

if len(sys.argv) < 4:
    raise SystemExit("usage: %s TINTAB TINTAB_DUMP SOURCE_DIR [unittest options]" % os.path.basename(sys.argv[0]))
TINTAB, TINTAB_DUMP, SOURCE_DIR = (os.path.abspath(p) for p in sys.argv[1:4])
del sys.argv[1:4]
# tintab-diff is built beside tintab-dump.
TINTAB_DIFF = os.path.join(os.path.dirname(TINTAB_DUMP), "tintab-diff")
# The published CIEDE2000 test pairs, kept with the tests.
SHARMA_TABLE = os.path.join(SOURCE_DIR, "tests", "data", "ciede2000-sharma-2005.tsv")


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


class PageTest(unittest.TestCase):
    """A test case with the sample's and the generated list's databases and chart pages, built on first
    use in a scratch folder of the class's, and one browser for the class."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="tintab-formats-")
        cls.bases, cls.pages = {}, {}
        cls.generated = cls.base("generated")
        # Keys that JSON and a palette cannot carry.
        cls.awkward = build(cls.scratch, "awkward", b"1 2 3 caf\xe9 latin-1\n4 5 6 fine\n7 8 9 tab\tinside\n")
        # One browser for the class, started by the first test that asks for a tab.
        cls.browser, cls.browser_error, cls._tab = None, None, None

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

    # The browser, and what a user does in it.
    # The browser tests, all in the one browser.
    def tab(self, width=1200, height=900):
        """The browser's one tab, at a desktop size in the light scheme."""
        cls = type(self)
        if cls.browser is None and cls.browser_error is None:
            try:
                cls.browser = browser_session.Browser()
            except browser_session.BrowserError as e:
                cls.browser_error = str(e)
        if cls.browser is None:
            self.fail(cls.browser_error)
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


# Read in the page: the count, the fragment, the drawn tiles, the answers and what the body holds.
PAGE_VIEW = """(() => {
  const tiles = Array.from(document.querySelectorAll("#tiles .tile"));
  return {
    bottom: tiles.length ? tiles[tiles.length - 1].getBoundingClientRect().bottom : 0,
    gap: parseFloat(getComputedStyle(document.getElementById("tiles")).rowGap) || 0,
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


# The colour field's state: its answers, status, picker and the fragment.
NEAR_VIEW = """(() => ({
  nearest: Array.from(document.querySelectorAll("ol#nearest li")).map((li) => [li.dataset.difference, li.dataset.name, li.dataset.hex]),
  status: document.getElementById("near-status").textContent,
  bad: document.getElementById("near-status").classList.contains("bad"),
  picker: document.getElementById("picker").value,
  hash: location.hash,
}))()"""


def main():
    unittest.main(verbosity=2)
