#!/usr/bin/env python3
"""release_page_test.py - tintab-diff's release page (--format=html) between
two releases of a list with a change of every kind: its counts and swatches
against --format=json, its names as text, both schemes, the filter, keys and
copying, and the guide's screenshots of it made by their script.

    release_page_test.py TINTAB TINTAB_DUMP SOURCE_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_fixtures import *  # noqa: E402,F401,F403


class ReleasePage(PageTest):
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


if __name__ == "__main__":
    main()
