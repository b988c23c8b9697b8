#!/usr/bin/env python3
# page_timings.py - what the colour chart page costs in headless Chromium: first tiles and a filter keystroke at three sizes, a nearest query and a screenshot.
"""Times the chart page in one headless Chromium (testing/browser_session.py),
with real key events, at 31,918, 285,000 and 950,000 generated names (and
the sample list):

- first tiles: from navigation start to the end of the first frame that
  holds a tile, in a fresh load;
- a filter keystroke: the page's own time for its input handler, the
  forced layout included (the page's data-filter-ms), over every key of
  typing "dark" and deleting it with Backspace;
- a nearest query (31,918 names): the same for a colour typed into "Name
  that colour" (data-near-ms), over the keystroke that completes each of
  20 colours;
- a screenshot (31,918 names): a fresh load and Page.captureScreenshot,
  timed from here, against the sample's.

Prints medians (and the worst for the keystrokes and queries) of RUNS
rounds. With EARLIER_BUILD_DIR, the same for the pages that build's
tintab-dump writes, in the same browser, each size's pages in turn. SIZES
is a comma-separated list of numbers of names (default 31918,285000,950000).

    bench/page_timings.py [BUILD_DIR] [EARLIER_BUILD_DIR|-] [RUNS] [SIZES]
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
sys.path.insert(0, os.path.join(HERE, "..", "testing"))
import browser_session  # noqa: E402

SIZES = [31918, 285000, 950000]


def tools(build):
    paths = [os.path.join(build, "pgms", "utils", "tintab"), os.path.join(build, "pgms", "utils", "tintab-dump"),
             os.path.join(build, "bench", "gen_colour_list")]
    for path in paths:
        if not os.path.exists(path):
            sys.exit("page_timings.py: %s is missing; build with -DTINTAB_BENCH=ON" % path)
    return paths


def build_lists(build, work, sizes):
    """The sample list and lists of each size's distinct generated names (as timing.sh's make_distinct_db)."""
    _, _, generator = tools(build)
    subprocess.run([generator, str(int(max(sizes) * 1.1) + 100), "all.txt", "records.bin", "7"], cwd=work, check=True)
    kept = []
    with open(os.path.join(work, "all.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if line.startswith("!") or len(fields) < 2 or not any("a" <= c <= "z" for c in fields[1]):
                continue
            kept.append(line)
            if len(kept) == max(sizes):
                break
    lists = {}
    for size in sizes:
        lists[size] = os.path.join(work, "names%d.txt" % size)
        with open(lists[size], "w", encoding="utf-8") as f:
            f.writelines(kept[:size])
    lists["sample"] = os.path.join(work, "sample.txt")
    shutil.copy(os.path.join(HERE, "..", "sample", "colours.txt"), lists["sample"])
    return lists


def build_databases(build, lists):
    """The database of each list, beside it (tintab names it after the list)."""
    tintab, _, _ = tools(build)
    bases = {}
    for size, path in lists.items():
        subprocess.run([tintab, os.devnull, path], check=True, stdout=subprocess.DEVNULL)
        bases[size] = os.path.splitext(path)[0]
    return bases


def build_pages(build, work, bases, label):
    """The chart page of each database, written by this build's tintab-dump."""
    _, dump, _ = tools(build)
    pages = {}
    for size, base in bases.items():
        pages[size] = os.path.join(work, "%s-%s.html" % (label, size))
        with open(pages[size], "wb") as f:
            subprocess.run([dump, "--format=html", base], check=True, stdout=f)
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


def time_pages(tab, pages, sizes, runs):
    """{size: {"tiles": [ms], "keys": [ms]}}, plus the nearest queries and screenshots at the first size."""
    got = {size: {"tiles": [], "keys": []} for size in sizes}
    near_ms, shots = [], {"sample": [], "generated": []}
    rng = random.Random(11)
    for _ in range(runs):
        for size in sizes:
            tab.open(url(pages[size]))
            got[size]["tiles"].append(tab.wait_for("window.tilesPaintedMs", "the first frame with tiles", timeout=120))
            tab.wait_for("document.readyState === 'complete'")
            tab.click_on("#filter")
            got[size]["keys"] += keystrokes(tab, list("dark") + ["Backspace"] * 4, "filterMs")
        first = sizes[0]
        tab.open(url(pages[first]))
        for _ in range(20):
            colour = "#%06x" % rng.randrange(1 << 24)
            fill(tab, "#near", colour[:-1])
            near_ms += keystrokes(tab, [colour[-1]], "nearMs")
        for name, page in (("sample", pages["sample"]), ("generated", pages[first])):
            start = time.monotonic()
            tab.open(url(page))
            tab.screenshot(os.path.join(os.path.dirname(page), "shot.png"))
            shots[name].append(1000 * (time.monotonic() - start))
    return got, near_ms, shots


def report(label, pages, sizes, got, near_ms, shots):
    median = statistics.median
    print("%s:" % label)
    print("  records    page      first tiles   keystroke median (worst)")
    for size in sizes:
        weight = os.path.getsize(pages[size]) / 1e6
        keys = got[size]["keys"]
        print("  %7d  %6.1f MB  %8.0f ms   %7.1f ms (%.1f ms)   (%d keys)"
              % (size, weight, median(got[size]["tiles"]), median(keys), max(keys), len(keys)))
    print("  nearest query at %d: median %.1f ms, worst %.1f ms (%d queries)"
          % (sizes[0], median(near_ms), max(near_ms), len(near_ms)))
    print("  load + screenshot at %d: median %.1f ms, sample %.1f ms (%.2f times)"
          % (sizes[0], median(shots["generated"]), median(shots["sample"]),
             median(shots["generated"]) / median(shots["sample"])))


def main():
    if sys.argv[1:2] == ["--help"]:
        print(__doc__.strip())
        return
    args = sys.argv[1:]
    build = os.path.abspath(args[0] if args else "build")
    earlier = args[1] if len(args) > 1 else "-"
    runs = int(args[2]) if len(args) > 2 else 5
    sizes = [int(s) for s in args[3].split(",")] if len(args) > 3 else SIZES
    builds = [("this build", build)]
    if earlier != "-":
        builds.insert(0, ("earlier", os.path.abspath(earlier)))
    with browser_session.scratch_session("tintab-bench-") as (work, start_browser):
        bases = build_databases(build, build_lists(build, work, sizes))
        browser = start_browser()
        tab = browser.tab(1200, 900)
        tab.call("Page.addScriptToEvaluateOnNewDocument", {"source": TILES_PAINTED})
        print("runs: %d, in a tab of 1200 x 900" % runs)
        for label, path in builds:
            pages = build_pages(path, work, bases, label.replace(" ", "-"))
            report(label, pages, sizes, *time_pages(tab, pages, sizes, runs))
            sys.stdout.flush()
            for size, page in pages.items():
                os.remove(page)


if __name__ == "__main__":
    main()
