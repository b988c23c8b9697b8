#!/usr/bin/env python3
"""The web style sheets of tintab-dump (--format=css, scss and tailwind) over
a list of hostile, accented and colliding names: each sheet's exact text for
a small list, and each sheet loaded in one headless Chromium, linked and
pasted into a <style> element, where every declaration must resolve to its
record's colour on an element styled with var(--NAME), no two names may be
the same, and nothing may run. The Sass sheet is compiled with sassc first.

    css_page_test.py TINTAB TINTAB_DUMP
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
import browser_session  # noqa: E402

TINTAB, TINTAB_DUMP = (os.path.abspath(p) for p in sys.argv[1:3])
del sys.argv[1:3]

# Names that try to end a declaration, a comment, the block or the <style>
# element, or that fold alike, with accents, digits first, or nothing left.
HOSTILE = [
    b"kiln ember",
    b"Kiln-Ember",
    b"kiln ember 2",
    b"kiln_ember",
    "cr\u00e8me br\u00fbl\u00e9e".encode(),
    "Stra\u00dfe".encode(),
    "e\u0301clair".encode(),
    "\ufb01r needle".encode(),
    b"2 tone",
    b"colour 2 tone",
    "\u6771\u4eac".encode(),
    b"!!!",
    b"colour",
    b"x;} body{background:red} /*",
    b"</style><script>window.__ran=1</script>",
    b"*/ :root{--kiln-ember:#ff0000} /*",
    b"a\\\"b'c`d",
    b"@import url(data:text/css,body{color:red});",
    b"--shadow: red !important",
    b"tab\there",
    b"bell\x07byte",
    b"\xff\xfe raw bytes",
    b"cr at end\r",
]


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, **kwargs)


def words(key):
    """The words of a key as the slug rule cuts them (tintab-dump(1))."""
    try:
        text = key.decode("utf-8")
    except UnicodeDecodeError:
        out, word = [], b""
        for c in key:
            if c >= 0x80 or chr(c).isalnum():
                word += bytes([c]).lower()
            elif word:
                out.append(word.decode("latin-1"))
                word = b""
        return out + ([word.decode("latin-1")] if word else [])
    text = unicodedata.normalize("NFKD", unicodedata.normalize("NFKD", text).casefold())
    text = "".join(c for c in text if not unicodedata.category(c).startswith("M"))
    out, word = [], ""
    for c in text:
        if unicodedata.category(c)[0] in "LN":
            word += c
        elif word:
            out.append(word)
            word = ""
    return out + ([word] if word else [])


def slug(key):
    kept = ["".join(c for c in w if c in "abcdefghijklmnopqrstuvwxyz0123456789") for w in words(key)]
    s = "-".join(w for w in kept if w)
    return "colour" if not s else "colour-" + s if s[0].isdigit() else s


def names(keys):
    """Each key's name: its slug, the slug's later keys in byte order suffixed -2, -3, ... past real slugs."""
    groups = {}
    for key in sorted(keys):
        groups.setdefault(slug(key), []).append(key)
    named = {}
    for s, group in groups.items():
        named[group[0]] = s
        n = 1
        for key in group[1:]:
            n += 1
            while "%s-%d" % (s, n) in groups:
                n += 1
            named[key] = "%s-%d" % (s, n)
    return named


class CssSheets(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="tintab-css-")
        # A colour of its own for every record, so that each name is seen to
        # carry its own record's colour.
        lines = [b"%d %d %d " % ((11 * i + 5) % 256, 255 - 9 * i, (61 * i) % 256) + name for i, name in enumerate(HOSTILE)]
        cls.base = cls.build("hostile", b"\n".join(lines) + b"\n")
        dumped = run([TINTAB_DUMP, cls.base]).stdout
        cls.keys = {}
        for line in dumped.split(b"\n")[:-1]:
            red, green, blue, key = line.split(b" ", 3)
            cls.keys[key] = (int(red), int(green), int(blue))
        cls.browser, cls.browser_error = None, None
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
    def build(cls, name, text):
        with open(os.path.join(cls.scratch, name + ".txt"), "wb") as f:
            f.write(text)
        r = run([TINTAB, os.devnull, name + ".txt"], cwd=cls.scratch)
        assert r.returncode == 0, r.stderr
        return os.path.join(cls.scratch, name)

    def sheet(self, fmt, *args, stdin=b""):
        r = run([TINTAB_DUMP, "--format=" + fmt, *args, self.base], input=stdin)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        return r.stdout.decode("ascii")  # a sheet is ASCII, whatever the keys hold

    def tab(self):
        if self.browser is None:
            self.fail(self.browser_error)
        return self.browser.tab(800, 600)

    def resolve(self, css, expected, wrap=""):
        """Loads the sheet linked from a page and pasted into its <style>, with a probe element
        per name styled `color: var(--NAME)`, and checks that each resolves to its colour, that
        the sheet's rule holds exactly those properties, and that no script ran."""
        probes = "".join('<p id="p%d" style="color: var(--%s%s)">.</p>' % (i, wrap, name)
                         for i, name in enumerate(expected))
        colours = ["rgb(%d, %d, %d)" % c for c in expected.values()]
        with open(os.path.join(self.scratch, "sheet.css"), "w", encoding="ascii") as f:
            f.write(css)
        for how, head in (("linked", '<link rel="stylesheet" href="sheet.css">'), ("pasted", "<style>%s</style>" % css)):
            page = os.path.join(self.scratch, "%s.html" % how)
            with open(page, "w", encoding="ascii") as f:
                f.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\">%s</head><body>%s</body></html>" % (head, probes))
            tab = self.tab()
            try:
                tab.open("file://" + page)
                tab.wait_for("document.styleSheets.length === 1", "the sheet")
                got = tab.evaluate("[...document.querySelectorAll('p')].map(p => getComputedStyle(p).color)")
                self.assertEqual(got, colours, how)
                if how == "pasted":  # a linked file's rules are another origin's, which a page cannot read
                    declared = tab.evaluate(
                        "[...document.styleSheets[0].cssRules].filter(r => r.style)"
                        ".flatMap(r => [...r.style]).sort()")
                    self.assertEqual(declared, sorted("--" + wrap + n for n in expected), how)
                self.assertEqual(tab.evaluate("document.scripts.length"), 0, how)
                self.assertIsNone(tab.evaluate("window.__ran"), how)
                self.assertEqual(tab.evaluate("document.body.children.length"), len(expected), how)
                self.assertEqual(tab.evaluate("getComputedStyle(document.body).backgroundColor"), "rgba(0, 0, 0, 0)", how)
            finally:
                tab.close()

    def expected(self, keys):
        named = names(keys)
        return {named[k]: self.keys[k] for k in keys}

    def test_every_property_resolves_to_its_colour(self):
        want = self.expected(self.keys)
        self.assertEqual(len(set(want)), len(HOSTILE))
        css = self.sheet("css")
        self.assertTrue(css.startswith(":root {\n") and css.endswith("}\n"), css)
        self.resolve(css, want)
        # Tailwind CSS compiles @theme's variables into :root; the lines inside are the same.
        tailwind = self.sheet("tailwind")
        self.assertTrue(tailwind.startswith("@theme {\n"), tailwind)
        self.resolve(":root {\n" + tailwind[len("@theme {\n"):], want, wrap="color-")

    def test_near_sheets_resolve_and_name_each_answer_once(self):
        near = self.sheet("css", "--near=oklch(0.6 0.1 40)", "--count=4")
        self.assertTrue(near.startswith("/* The records nearest to #"), near)
        listed = run([TINTAB_DUMP, "--near=oklch(0.6 0.1 40)", "--count=4", self.base]).stdout
        answers = [line.split(b"\t", 1)[1].split(b" ", 3)[3] for line in listed.split(b"\n")[:-1]]
        self.assertEqual(len(answers), 4)
        self.resolve(near, self.expected(answers))
        batch = self.sheet("css", "--near=-", "--count=3", stdin=b"#05ff00\n#05ff00\nhsl(200 60% 40%)\n")
        self.assertIn("  /* line 1: #05ff00 */\n", batch)
        self.assertIn("  /* line 2: #05ff00 */\n  /* line 3: #297aa3 */\n", batch)  # line 2's answers came before
        self.assertEqual(batch.count("  --"), 6)

    def test_the_sass_sheet_compiles_to_each_colour(self):
        sassc = shutil.which("sassc")
        if sassc is None:
            self.fail("sassc is missing: scripts/setup --tests installs it")
        want = self.expected(self.keys)
        scss = self.sheet("scss")
        probes = "".join(":root { --%s: #{$%s}; }\n" % (n, n) for n in want)
        source = os.path.join(self.scratch, "sheet.scss")
        with open(source, "w", encoding="ascii") as f:
            f.write(scss + probes)
        r = run([sassc, "--style", "expanded", source])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.resolve(r.stdout.decode("ascii"), want)

    def test_each_sheet_of_a_small_list_is_exact(self):
        base = self.build("small", "90 30 20 Kiln Ember\n91 31 21 kiln-ember\n1 2 3 2 tone\n200 210 220 Cr\u00e8me\n"
                          .encode())
        want = {
            "css": ":root {\n  --colour-2-tone: #010203;\n  --creme: #c8d2dc;\n  --kiln-ember: #5a1e14;\n"
                   "  --kiln-ember-2: #5b1f15;\n}\n",
            "scss": "$colour-2-tone: #010203;\n$creme: #c8d2dc;\n$kiln-ember: #5a1e14;\n$kiln-ember-2: #5b1f15;\n",
            "tailwind": "@theme {\n  --color-colour-2-tone: #010203;\n  --color-creme: #c8d2dc;\n"
                        "  --color-kiln-ember: #5a1e14;\n  --color-kiln-ember-2: #5b1f15;\n}\n",
        }
        for fmt, text in want.items():
            r = run([TINTAB_DUMP, "--format=" + fmt, base])
            self.assertEqual((r.returncode, r.stdout.decode(), r.stderr), (0, text, b""), fmt)
        near = run([TINTAB_DUMP, "--format=scss", "--near=#5a1e14", "--count=1", base])
        self.assertEqual(near.stdout, b"/* The records nearest to #5a1e14, nearest first. */\n$kiln-ember: #5a1e14;\n")
        empty = self.build("empty", b"")
        for fmt, text in (("css", ":root {\n}\n"), ("scss", ""), ("tailwind", "@theme {\n}\n")):
            self.assertEqual(run([TINTAB_DUMP, "--format=" + fmt, empty]).stdout.decode(), text, fmt)


if __name__ == "__main__":
    unittest.main(verbosity=2)
