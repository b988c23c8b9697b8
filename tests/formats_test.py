#!/usr/bin/env python3
"""formats_test.py - tintab-dump's --format=json, gpl and html, read back by
real readers: Python's JSON parser, a palette line reader, and headless
Chromium for the chart page (its tiles, filter, nearest colours, fragment,
CIEDE2000, escaping, screenshot and speed).

    formats_test.py TINTAB TINTAB_DUMP SOURCE_DIR CIEDE2000_TABLE

The browser tests need Chromium (Debian's package chromium, which
scripts/setup installs); without it they fail and say so.
"""
import html
import html.parser
import json
import math
import os
import random
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import zlib

TINTAB, TINTAB_DUMP, SOURCE_DIR, SHARMA_TABLE = (os.path.abspath(p) for p in sys.argv[1:5])
del sys.argv[1:5]

HOSTILE_NAMES = [
    '<script>alert("boom")</script> & \'quoted\'',
    '</script><img src=x onerror=alert(1)>',
    'ampersand &amp; "double" & <b>bold</b>',
    'caf\u00e9 cr\u00e8me \u2014 \u00fcber',
    'line\u2028separator {{data}}',
]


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
    for name in HOSTILE_NAMES:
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


class DomReader(html.parser.HTMLParser):
    """What the tests read off a page's DOM."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tiles, self.nearest, self.scripts = [], [], []
        self.root, self.shown, self.elements = {}, None, []
        self._in_shown = False
        self._tile = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.elements.append(tag)
        if tag == "html":
            self.root = a
        if tag == "script":
            self.scripts.append(a)
        if tag == "div" and "tile" in (a.get("class") or "").split():
            self._tile = {"name": a.get("data-name"), "hex": a.get("data-hex"), "hidden": "hidden" in a, "text": ""}
            self.tiles.append(self._tile)
        if tag == "li" and "data-name" in a:
            self.nearest.append(a)
        if a.get("id") == "shown":
            self._in_shown = True
            self.shown = ""

    def handle_endtag(self, tag):
        if tag == "span" and self._in_shown:
            self._in_shown = False

    def handle_data(self, data):
        if self._in_shown:
            self.shown += data
        if self._tile is not None and not self._in_shown:
            self._tile["text"] += data


def read_dom(text):
    reader = DomReader()
    reader.feed(text)
    for t in reader.tiles:
        t["text"] = t["text"].strip()
    return reader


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


class Browser:
    """Headless Chromium, started afresh for each page."""

    def __init__(self, scratch):
        self.path = os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
        self.scratch = scratch
        self.runs = 0

    def available(self):
        return self.path is not None

    def _args(self, window, extra):
        self.runs += 1
        profile = os.path.join(self.scratch, "profile-%d" % self.runs)
        args = [self.path, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-extensions", "--hide-scrollbars",
                "--force-device-scale-factor=1", "--user-data-dir=" + profile,
                "--window-size=%d,%d" % window] + extra
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium will not start as root without it
        return args

    def dom(self, url, window=(1200, 900), extra=()):
        r = run(self._args(window, ["--dump-dom", *extra]) + [url], timeout=120)
        assert r.returncode == 0, r.stderr.decode(errors="replace")[-2000:]
        return r.stdout.decode("utf-8")

    def screenshot(self, url, path, window=(1200, 900)):
        start = time.monotonic()
        r = run(self._args(window, ["--screenshot=" + path]) + [url], timeout=120)
        took = time.monotonic() - start
        assert r.returncode == 0 and os.path.exists(path), r.stderr.decode(errors="replace")[-2000:]
        return took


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
    m = re.search(r'<script type="application/json" id="colours">(.*?)</script>', page, re.S)
    assert m, "no data block"
    return json.loads(m.group(1))


class Formats(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="tintab-formats-")
        with open(os.path.join(SOURCE_DIR, "sample", "colours.txt"), "rb") as f:
            cls.sample = build(cls.scratch, "sample", f.read())
        cls.generated = build(cls.scratch, "generated", generated_list(31918))
        # Keys that JSON and a palette cannot carry.
        cls.awkward = build(cls.scratch, "awkward", b"1 2 3 caf\xe9 latin-1\n4 5 6 fine\n7 8 9 tab\tinside\n")
        cls.pages = {}
        for name, base in (("sample", cls.sample), ("generated", cls.generated)):
            r = run([TINTAB_DUMP, "--format=html", base])
            assert r.returncode == 0, r.stderr
            cls.pages[name] = os.path.join(cls.scratch, name + ".html")
            with open(cls.pages[name], "wb") as f:
                f.write(r.stdout)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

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
        with open(self.pages["generated"], encoding="utf-8") as f:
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
        self.assertEqual(page.count("<script"), 4, "a name opened a script")
        rows = data_block(page)
        want = dump_lines(self.generated)
        self.assertEqual([r[0] for r in rows], [w[0] for w in want])
        for row, (key, red, green, blue) in zip(rows, want):
            self.assertEqual(row[1], hex_of(red, green, blue))
            self.assertEqual(len(row), 5)
        for name in HOSTILE_NAMES:
            self.assertIn(name, [r[0] for r in rows])

    # The browser tests.
    def browser(self):
        b = Browser(self.scratch)
        if not b.available():
            self.fail("Chromium is not installed: install Debian's package chromium (scripts/setup does)")
        return b

    def test_tiles_and_filter_in_the_browser(self):
        b = self.browser()
        for name, base in (("sample", self.sample), ("generated", self.generated)):
            with open(self.pages[name], encoding="utf-8") as f:
                rows = data_block(f.read())
            keys = [r[0] for r in rows]
            order = colour_order(rows)
            for text in ["", "o", "SLATE", "Harbour", "<script>", "&", "no such name at all"]:
                fragment = "#filter=" + urllib.parse.quote(text) if text else ""
                dom = read_dom(b.dom(file_url(self.pages[name], fragment)))
                grep = run(["grep", "-i", "-F", "-c", "--", text], input="\n".join(keys).encode() + b"\n")
                matching = [i for i in order if text.lower() in keys[i]]
                self.assertEqual(int(dom.shown), int(grep.stdout or 0), (name, text))
                self.assertEqual(int(dom.shown), len(matching))
                shown = [t for t in dom.tiles if not t["hidden"]]
                self.assertEqual([t["name"] for t in shown], [keys[i] for i in matching[:len(shown)]], (name, text))
                # A screenful at least, drawn at once; more may follow.
                self.assertGreaterEqual(len(shown), min(len(matching), 60))
                for t in shown[:50]:
                    i = keys.index(t["name"])
                    self.assertEqual(t["hex"], rows[i][1])
                    self.assertIn(rows[i][1], t["text"])

    def test_nearest_colours_in_the_browser_match_the_dump(self):
        b = self.browser()
        rng = random.Random(7)
        cases = [("sample", self.sample, "4a7a3c")] + [
            ("generated", self.generated, "%06x" % rng.randrange(1 << 24)) for _ in range(20)]
        for name, base, colour in cases:
            dom = read_dom(b.dom(file_url(self.pages[name], "#near=" + colour)))
            want = run([TINTAB_DUMP, "--near=" + colour, "--count=10", base]).stdout.decode("utf-8").split("\n")[:-1]
            got = [(li["data-difference"], li["data-name"], li["data-hex"]) for li in dom.nearest]
            expected = []
            for line in want:
                difference, rest = line.split("\t", 1)
                red, green, blue, key = rest.split(" ", 3)
                expected.append((difference, key, hex_of(int(red), int(green), int(blue))))
            self.assertEqual(got, expected, (name, colour))
        # Every way of writing a colour that --near takes, and one it does not.
        for text, fragment in (("#4A7A3C", "%234A7A3C"), ("74,122,60", "74%2C122%2C60")):
            dom = read_dom(b.dom(file_url(self.pages["sample"], "#near=" + fragment)))
            self.assertEqual(dom.nearest[0]["data-name"], "hedgerow", text)
        dom = read_dom(b.dom(file_url(self.pages["sample"], "#near=" + urllib.parse.quote("1, 2, 3"))))
        self.assertEqual(dom.nearest, [])

    def test_the_page_ciede2000_against_the_published_pairs(self):
        b = self.browser()
        pairs = []
        with open(SHARMA_TABLE) as f:
            for line in f:
                fields = line.split()
                if fields and not line.startswith("#") and re.fullmatch(r"-?[0-9.]+", fields[0]):
                    pairs.append([float(v) for v in fields])
        self.assertEqual(len(pairs), 34)
        with open(os.path.join(SOURCE_DIR, "dump", "formats", "chart", "colour.js"), encoding="utf-8") as f:
            script = f.read()
        page = os.path.join(self.scratch, "ciede2000.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write("<!DOCTYPE html><meta charset=utf-8><pre id=out></pre><script>%s</script><script>"
                    "const pairs = %s; document.getElementById('out').textContent = JSON.stringify("
                    "pairs.map(p => [TintabColour.ciede2000(p[0], p[1], p[2], p[3], p[4], p[5]),"
                    " TintabColour.ciede2000(p[3], p[4], p[5], p[0], p[1], p[2])]));</script>"
                    % (script, json.dumps(pairs)))
        out = html.unescape(re.search(r'<pre id="out">(.*?)</pre>', b.dom(file_url(page)), re.S).group(1))
        for pair, (forward, backward) in zip(pairs, json.loads(out)):
            self.assertAlmostEqual(forward, pair[6], delta=1e-4, msg=pair)
            self.assertAlmostEqual(backward, pair[6], delta=1e-4, msg=pair)

    def test_names_are_text_in_the_browser(self):
        b = self.browser()
        page = self.pages["generated"]
        for hostile in HOSTILE_NAMES:
            dom = read_dom(b.dom(file_url(page, "#filter=" + urllib.parse.quote(hostile))))
            self.assertEqual(dom.shown, "1", hostile)
            self.assertEqual([t["name"] for t in dom.tiles], [hostile])
            self.assertTrue(dom.tiles[0]["text"].startswith(hostile), dom.tiles[0]["text"])
            self.assertEqual(len(dom.scripts), 4, "a name opened a script")
            self.assertNotIn("img", dom.elements)
            self.assertNotIn("b", dom.elements)

    def test_typing_updates_the_view_and_the_fragment_quickly(self):
        b = self.browser()
        # A page that loads the chart in a frame and types into it.
        harness = os.path.join(self.scratch, "typing.html")
        with open(harness, "w", encoding="utf-8") as f:
            f.write("""<!DOCTYPE html><meta charset=utf-8><pre id=out></pre>
<iframe id=chart src="generated.html" width=1200 height=900></iframe>
<script>
document.getElementById("chart").addEventListener("load", () => {
  const w = document.getElementById("chart").contentWindow, d = w.document, out = {};
  const type = (id, text) => {
    const box = d.getElementById(id), start = performance.now();
    box.value = text;
    box.dispatchEvent(new w.Event("input"));
    void d.body.offsetHeight;
    return performance.now() - start;
  };
  out.filterMs = [type("filter", "b"), type("filter", "bo"), type("filter", "bold")];
  out.shown = d.getElementById("shown").textContent;
  out.tiles = d.querySelectorAll(".tile:not([hidden])").length;
  out.fragmentAfterFilter = w.location.hash;
  out.nearMs = [type("near", "#12"), type("near", "#1234"), type("near", "#123456"), type("near", "#12345f")];
  out.answers = d.querySelectorAll("#nearest li").length;
  out.fragment = w.location.hash;
  type("filter", "");
  out.fragmentAfterClear = w.location.hash;
  out.filterMsInPage = d.documentElement.dataset.filterMs;
  out.nearMsInPage = d.documentElement.dataset.nearMs;
  document.getElementById("out").textContent = JSON.stringify(out);
});
</script>""")
        out = html.unescape(re.search(r'<pre id="out">(.*?)</pre>',
                                      b.dom(file_url(harness), extra=["--allow-file-access-from-files"]), re.S).group(1))
        result = json.loads(out)
        keys = [k for k, *_ in dump_lines(self.generated)]
        self.assertEqual(int(result["shown"]), sum("bold" in k for k in keys))
        self.assertGreaterEqual(result["tiles"], min(60, int(result["shown"])))
        self.assertLessEqual(result["tiles"], int(result["shown"]))
        self.assertEqual(result["fragmentAfterFilter"], "#filter=bold")
        self.assertEqual(result["answers"], 10)
        self.assertEqual(result["fragment"], "#near=12345f&filter=bold")
        self.assertEqual(result["fragmentAfterClear"], "#near=12345f")
        print("\nin-page times, 31918 records: filter keystrokes %s ms, nearest queries %s ms"
              % (["%.1f" % v for v in result["filterMs"]], ["%.1f" % v for v in result["nearMs"]]))
        self.assertLessEqual(max(result["filterMs"]), 50)
        self.assertLessEqual(max(result["nearMs"]), 50)

    def test_screenshot_shows_the_first_tile_and_renders_fast(self):
        b = self.browser()
        times = {}
        for name in ("sample", "generated"):
            dom = read_dom(b.dom(file_url(self.pages[name])))
            left, top, width, height = (int(v) for v in dom.root["data-first-tile"].split(","))
            shot = os.path.join(self.scratch, name + ".png")
            times[name] = statistics.median(b.screenshot(file_url(self.pages[name]), shot) for _ in range(3))
            w, h, pixels = read_png(shot)
            self.assertEqual((w, h), (1200, 900))
            first = dom.tiles[0]["hex"]
            want = tuple(int(first[i:i + 2], 16) for i in (1, 3, 5))
            got = pixels[top + 4][left + width // 2]
            self.assertTrue(all(abs(x - y) <= 2 for x, y in zip(got, want)), (name, got, want))
        print("\nscreenshot: sample %.2f s, 31918 records %.2f s (%.2f times)"
              % (times["sample"], times["generated"], times["generated"] / times["sample"]))
        self.assertLessEqual(times["generated"], 2 * times["sample"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
