#!/usr/bin/env python3
# page_timings.py - what the colour chart page costs in headless Chromium: a filter keystroke, a nearest query, first paint and a screenshot.
"""Times the chart page of the sample list and of 31,918 generated names in
one headless Chromium (tests/browser_session.py), with real key events:

- a filter keystroke: the page's own time for its input handler, the
  forced layout included (the page's data-filter-ms), over every key of
  typing "dark" and deleting it with Backspace;
- a nearest query: the same for a colour typed into "Name that colour"
  (data-near-ms), over the keystroke that completes each of 20 colours;
- first paint: from navigation start to the first frame with tiles, in a
  fresh load;
- a screenshot: a fresh load and Page.captureScreenshot, timed from here,
  the 31,918-name page against the sample's.

Prints medians (and the worst for the keystrokes and queries) of RUNS rounds.

    bench/page_timings.py [BUILD_DIR] [RUNS]
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import browser_session  # noqa: E402


def build_databases(build, work):
    """The chart pages of the sample list and of 31,918 distinct generated names (as timing.sh's make_distinct_db)."""
    tintab = os.path.join(build, "pgms", "utils", "tintab")
    dump = os.path.join(build, "pgms", "utils", "tintab-dump")
    generator = os.path.join(build, "bench", "gen_colour_list")
    for path in (tintab, dump, generator):
        if not os.path.exists(path):
            sys.exit("page_timings.py: %s is missing; build with -DTINTAB_BENCH=ON" % path)
    subprocess.run([generator, "34000", "all.txt", "records.bin", "7"], cwd=work, check=True)
    kept = []
    with open(os.path.join(work, "all.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if line.startswith("!") or len(fields) < 2 or not any("a" <= c <= "z" for c in fields[1]):
                continue
            kept.append(line)
            if len(kept) == 31918:
                break
    with open(os.path.join(work, "generated.txt"), "w", encoding="utf-8") as f:
        f.writelines(kept)
    shutil.copy(os.path.join(HERE, "..", "sample", "colours.txt"), os.path.join(work, "sample.txt"))
    pages = {}
    for name in ("sample", "generated"):
        subprocess.run([tintab, name, name + ".txt"], cwd=work, check=True, stdout=subprocess.DEVNULL)
        pages[name] = os.path.join(work, name + ".html")
        with open(pages[name], "wb") as f:
            f.write(subprocess.run([dump, "--format=html", os.path.join(work, name)], check=True,
                                   capture_output=True).stdout)
    return pages


# Run in every new document before its own scripts: notes the time, from
# navigation start, of the end of the first frame that holds a tile (the
# frame after the one in whose rendering the first tile was in the page).
TILES_PAINTED = """
new MutationObserver(function (changes, observer) {
  if (!document.querySelector("#tiles .tile")) return;
  observer.disconnect();
  requestAnimationFrame(() => requestAnimationFrame((t) => { window.tilesPaintedMs = t; }));
}).observe(document, { childList: true, subtree: true });
"""


def url(path):
    return "file://" + urllib.parse.quote(path)


def fill(tab, selector, text):
    tab.click_on(selector)
    tab.press("End")
    for _ in range(len(tab.evaluate("document.querySelector('%s').value" % selector))):
        tab.press("Backspace")
    tab.type(text)


def keystrokes(tab, keys, dataset):
    """The page's time for each key that ran its handler (data-<dataset>), in ms."""
    times = []
    for key in keys:
        tab.evaluate("delete document.documentElement.dataset.%s" % dataset)
        tab.press(key)
        value = tab.evaluate("document.documentElement.dataset.%s || ''" % dataset)
        if value:
            times.append(float(value))
    return times


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    with browser_session.scratch_session("tintab-bench-") as (work, start_browser):
        pages = build_databases(build, work)
        browser = start_browser()
        tab = browser.tab(1200, 900)
        tab.call("Page.addScriptToEvaluateOnNewDocument", {"source": TILES_PAINTED})
        filter_ms, near_ms, paint, shots = [], [], {"sample": [], "generated": []}, {"sample": [], "generated": []}
        rng = random.Random(11)
        for _ in range(runs):
            tab.open(url(pages["generated"]))
            tab.click_on("#filter")
            filter_ms += keystrokes(tab, list("dark") + ["Backspace"] * 4, "filterMs")
            for _ in range(20):
                colour = "#%06x" % rng.randrange(1 << 24)
                fill(tab, "#near", colour[:-1])
                near_ms += keystrokes(tab, [colour[-1]], "nearMs")
            for name in ("sample", "generated"):
                start = time.monotonic()
                tab.open(url(pages[name]))
                tab.screenshot(os.path.join(work, name + ".png"))
                shots[name].append(1000 * (time.monotonic() - start))
                paint[name].append(tab.wait_for("window.tilesPaintedMs", "the first frame with tiles"))
        median = statistics.median
        print("runs: %d (chart of 31,918 names unless said)" % runs)
        print("filter keystroke   median %6.1f ms   worst %6.1f ms   (%d keys)" % (median(filter_ms), max(filter_ms), len(filter_ms)))
        print("nearest query      median %6.1f ms   worst %6.1f ms   (%d queries)" % (median(near_ms), max(near_ms), len(near_ms)))
        print("first paint        median %6.1f ms   sample %6.1f ms" % (median(paint["generated"]), median(paint["sample"])))
        print("load + screenshot  median %6.1f ms   sample %6.1f ms   (%.2f times)"
              % (median(shots["generated"]), median(shots["sample"]), median(shots["generated"]) / median(shots["sample"])))


if __name__ == "__main__":
    main()
