#!/usr/bin/env python3
# release_page_timings.py - what tintab-diff's release page costs in headless Chromium at 2,000 changes: its opening and a filter keystroke.
"""Makes two releases of 31,918 generated names, the second with 2,000
changes (400 of each kind: added, removed, renamed, recoloured and spelt
anew), writes their release page with tintab-diff --format=html and opens it
in one headless Chromium (testing/browser_session.py):

- opening: from navigation start to the end of the first frame that holds
  every section's first entries, in a fresh load; and the page's own
  data-ready-ms (navigation start to its sections drawn and laid out);
- a filter keystroke: the page's time for its input handler, the forced
  layout included (data-filter-ms), over every key of typing "dark" and
  deleting it with Backspace.

Prints the page's size, medians and the worst of RUNS rounds.

    bench/release_page_timings.py [BUILD_DIR] [RUNS] [CHANGES]
"""
import os
import random
import statistics
import subprocess
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "testing"))
import browser_session  # noqa: E402

KINDS = 5


def releases(build, work, changes):
    """old.txt and new.txt: 31,918 distinct generated names, and the same with `changes` changes."""
    generator = os.path.join(build, "bench", "gen_colour_list")
    diff = os.path.join(build, "pgms", "utils", "tintab-diff")
    for path in (generator, diff):
        if not os.path.exists(path):
            sys.exit("release_page_timings.py: %s is missing; build with -DTINTAB_BENCH=ON" % path)
    subprocess.run([generator, "34000", "all.txt", "records.bin", "7"], cwd=work, check=True)
    old, seen = [], set()
    with open(os.path.join(work, "all.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if line.startswith("!") or len(fields) < 2 or fields[1].lower() in seen:
                continue
            seen.add(fields[1].lower())
            old.append((fields[0], fields[1]))
            if len(old) == 31918:
                break
    rng = random.Random(5)
    each = changes // KINDS
    chosen = rng.sample(range(len(old)), 4 * each)
    new = list(old)
    drop = set()
    for n, i in enumerate(chosen):
        colour, name = old[i]
        kind = n // each
        if kind == 0:
            drop.add(i)  # removed
        elif kind == 1:
            new[i] = (colour, name + " Anew")  # renamed
        elif kind == 2:
            r, g, b = (int(v) for v in colour.split())
            new[i] = ("%3d %3d %3d" % ((r + 9) % 256, g, b), name)  # recoloured
        else:
            new[i] = (colour, name.upper())  # spelt anew
    new = [line for i, line in enumerate(new) if i not in drop]
    new += [("%3d %3d %3d" % (rng.randrange(256), rng.randrange(256), rng.randrange(256)), "Added Shade %d" % k)
            for k in range(each)]
    for name, lines in (("old.txt", old), ("new.txt", new)):
        with open(os.path.join(work, name), "w", encoding="utf-8") as f:
            f.writelines("%s\t%s\n" % line for line in lines)
    page = os.path.join(work, "release.html")
    r = subprocess.run([diff, "--format=html", "old.txt", "new.txt"], cwd=work, capture_output=True)
    if r.returncode != 1:
        sys.exit("release_page_timings.py: tintab-diff: %s" % r.stderr.decode())
    with open(page, "wb") as f:
        f.write(r.stdout)
    return page, r.stderr.decode().strip().split(":  ")[-1]


# Run in every new document before its own scripts: notes the time, from
# navigation start, of the end of the first frame after every section has
# an entry in the page.
ENTRIES_PAINTED = """
new MutationObserver(function (changes, observer) {
  const sections = document.querySelectorAll("section.kind");
  if (sections.length === 0 || Array.from(sections).some((s) => !s.querySelector(".entry"))) return;
  observer.disconnect();
  requestAnimationFrame(() => requestAnimationFrame((t) => { window.entriesPaintedMs = t; }));
}).observe(document, { childList: true, subtree: true });
"""


def main():
    if sys.argv[1:2] == ["--help"]:
        print(__doc__.strip())
        return
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    changes = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    with browser_session.scratch_session("tintab-bench-") as (work, start_browser):
        page, summary = releases(build, work, changes)
        browser = start_browser()
        tab = browser.tab(1200, 900)
        tab.call("Page.addScriptToEvaluateOnNewDocument", {"source": ENTRIES_PAINTED})
        url = "file://" + urllib.parse.quote(page)
        opened, ready, filter_ms = [], [], []
        for _ in range(runs):
            tab.open(url)
            opened.append(tab.wait_for("window.entriesPaintedMs", "the first frame with every section's entries"))
            ready.append(float(tab.evaluate("document.documentElement.dataset.readyMs")))
            tab.click_on("#filter")
            for key in list("dark") + ["Backspace"] * 4:
                tab.evaluate("delete document.documentElement.dataset.filterMs")
                tab.press(key)
                value = tab.evaluate("document.documentElement.dataset.filterMs || ''")
                if value:
                    filter_ms.append(float(value))
        median = statistics.median
        print("release page of %s: %.2f MB" % (summary, os.path.getsize(page) / 1e6))
        print("runs: %d" % runs)
        print("opening            median %6.1f ms   worst %6.1f ms   (to the first frame with every section's entries)"
              % (median(opened), max(opened)))
        print("sections drawn     median %6.1f ms   worst %6.1f ms   (the page's own data-ready-ms)" % (median(ready), max(ready)))
        print("filter keystroke   median %6.1f ms   worst %6.1f ms   (%d keys)" % (median(filter_ms), max(filter_ms), len(filter_ms)))


if __name__ == "__main__":
    main()
