#!/usr/bin/env python3
"""chart_tiles_test.py - the chart page's tiles and filter: the tiles of every
filter text, typed or in the fragment, in colour order and reaching the
view's foot; long scrolls, End and Home with a screenful or two of tiles in
the page; the filter's folding (case, accents, as tintab-lint folds); typing
and the fragment.

    chart_tiles_test.py TINTAB TINTAB_DUMP SOURCE_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_fixtures import *  # noqa: E402,F401,F403


class ChartTiles(PageTest):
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
        # The tiles reach the view's foot: the row after the last one drawn starts at it or below it (the
        # view may end in the gap between two rows). The rows beside the view come in the next frame,
        # which may or may not have come yet: they are not asked for here.
        self.assertTrue(len(shown) == len(matching) or view["bottom"] + view["gap"] >= view["height"] - 0.5,
                        (name, text, "the view has no tiles at its foot", view["bottom"], view["gap"], view["height"]))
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
        self.check_tiles("generated", "bold", view)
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


if __name__ == "__main__":
    main()
