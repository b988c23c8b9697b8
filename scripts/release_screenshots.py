#!/usr/bin/env python3
# release_screenshots.py - makes the guide's screenshots of the release page (docs/release.png and docs/release-dark.png) in headless Chromium.
"""The release page of the sample list against a new release of it
(release_of() below: a rename, a removal, two recolourings, additions and
new spellings): in the light scheme, and in the dark one just after a
click copied a recoloured entry's hex.

    scripts/release_screenshots.py [BUILD_DIR] [OUT_DIR]

BUILD_DIR defaults to build, OUT_DIR to docs. It prints each shot's path,
then one JSON line with what the shots show (for tests/release_page_test.py):
the page's counts and, for each scheme, the place and colour of the swatches
on the first screen.
"""
import json
import os
import subprocess
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "testing"))
import browser_session  # noqa: E402

# The new release: (old line, new line), None for a line added or removed.
CHANGES = [
    ("214  59  43 Kiln Ember", "214  59  43 Kiln Fire"),
    ("243 201  62 Beeswax", None),
    ("139 171 143 Sage Mist", "139 171 150 Sage Mist"),
    ("162 191 105 Young Fern", "150 191 105 Young Fern"),
    ("229 214 140 Straw Bale", "229 214 140 Straw Stack"),
    (" 38 127 126 Tidepool", " 38 127 126 TidePool"),
    (" 60  99  66 Fir Needle", " 60  99  66 Fir needle"),
    (None, " 60  70  80 Slate Roof"),
    (None, "205 178 146 Quarry Dawn"),
]


def release_of(text):
    """The sample list with CHANGES made to it."""
    lines = text.split("\n")
    for old, new in CHANGES:
        if old is None:
            lines.insert(len(lines) - 1, new)
            continue
        at = lines.index(old)
        if new is None:
            del lines[at]
        else:
            lines[at] = new
    return "\n".join(lines)


# What the shots show: the counts, and each swatch on the first screen.
SHOWN = """(() => {
  const swatches = [];
  for (const s of document.querySelectorAll(".entry .swatch")) {
    const r = s.getBoundingClientRect();
    if (r.bottom > innerHeight) continue;
    swatches.push([Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2), getComputedStyle(s).backgroundColor]);
  }
  const counts = {};
  for (const s of document.querySelectorAll("section.kind")) counts[s.id.slice(5)] = s.querySelector(".n").textContent;
  return { counts, swatches, body: getComputedStyle(document.body).backgroundColor };
})()"""


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    out = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "docs"))
    with browser_session.scratch_session("tintab-shots-") as (work, start_browser):
        with open(os.path.join(HERE, "..", "sample", "colours.txt")) as f:
            sample = f.read()
        for name, text in (("colours-1.0.txt", sample), ("colours-1.1.txt", release_of(sample))):
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        page = os.path.join(work, "release.html")
        r = subprocess.run([os.path.join(build, "pgms", "utils", "tintab-diff"), "--format=html", "colours-1.0.txt",
                            "colours-1.1.txt"], cwd=work, capture_output=True)
        if r.returncode != 1:
            raise SystemExit("tintab-diff: status %d: %s" % (r.returncode, r.stderr.decode()))
        with open(page, "wb") as f:
            f.write(r.stdout)
        url = "file://" + urllib.parse.quote(page)
        browser = start_browser()
        tab = browser.tab(1200, 860)
        tab.grant_clipboard("file://")
        tab.call("Emulation.setScrollbarsHidden", {"hidden": True})
        shown = {}
        for scheme, name in (("light", "release.png"), ("dark", "release-dark.png")):
            tab.viewport(1200, 860)
            tab.colour_scheme(scheme)
            tab.open(url)
            if scheme == "dark":
                tab.click_on('#kind-recoloured .entry[data-name="sage mist"]')
                tab.wait_for("!!document.querySelector('.entry .copied')", "the Copied note")
                tab.wait_for("getComputedStyle(document.getElementById('copy-status')).opacity === '1'", "the status shown")
            shown[scheme] = tab.evaluate(SHOWN)
            tab.screenshot(os.path.join(out, name))
            print(os.path.join(out, name))
        print(json.dumps(shown))


if __name__ == "__main__":
    main()
