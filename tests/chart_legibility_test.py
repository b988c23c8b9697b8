#!/usr/bin/env python3
"""chart_legibility_test.py - the chart page for every reader: every tile's
text legible in the light and the dark scheme, roles and names for assistive
technology, long and right-to-left names, a phone's screen, and copying by
click and by keyboard.

    chart_legibility_test.py TINTAB TINTAB_DUMP SOURCE_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_fixtures import *  # noqa: E402,F401,F403


class ChartLegibility(PageTest):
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
        tile is measured once, wherever it was first drawn. Each step is a call of its own, so that
        each has the browser's usual deadline however long the whole walk takes."""
        tab.evaluate("{" + CONTRAST + """window.__walk = { y: 0, low: [Infinity, ""], texts: 0, measured: new Set(),
          step: async function () {
            window.scrollTo(0, this.y);
            await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
            for (const t of document.querySelectorAll("#tiles .tile")) {
              if (this.measured.has(t.dataset.position)) continue;
              this.measured.add(t.dataset.position);
              for (const e of t.querySelectorAll(".name, .hex, .rgb")) {
                const ratio = contrastOn(e, t);
                this.texts += 1;
                if (ratio < this.low[0]) this.low = [ratio, t.dataset.hex + " " + e.className];
              }
            }
            const done = this.y >= document.documentElement.scrollHeight;
            this.y += innerHeight - 150;
            return done;
          } };}""")
        while not tab.evaluate("window.__walk.step()"):
            pass
        tab.evaluate("window.scrollTo(0, 0)")
        return tab.evaluate("[window.__walk.low[0], window.__walk.low[1], window.__walk.texts]")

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


if __name__ == "__main__":
    main()
