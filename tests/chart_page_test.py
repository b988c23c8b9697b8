#!/usr/bin/env python3
"""chart_page_test.py - the chart page (tintab-dump --format=html) as one
page: reproducible, self-contained, its data block the dump's records, its
names text and never markup, its screenshot; and its nearest colours, against
tintab-dump --near, for colours written as people write them, with the page's
CIEDE2000 against the published pairs.

    chart_page_test.py TINTAB TINTAB_DUMP SOURCE_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_fixtures import *  # noqa: E402,F401,F403


class ChartPage(PageTest):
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


if __name__ == "__main__":
    main()
