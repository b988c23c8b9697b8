#!/usr/bin/env python3
# chart_screenshots.py - makes the guide's screenshots of the colour chart (docs/chart.png and docs/chart-dark.png) in headless Chromium.
"""The chart of the sample list named by the colour #4a7a3c: in the light
scheme, and in the dark one just after a click copied a tile's hex.

    scripts/chart_screenshots.py [BUILD_DIR] [OUT_DIR]

BUILD_DIR defaults to build, OUT_DIR to docs. Extra: a phone-sized shot of
each scheme goes to OUT_DIR when TINTAB_PHONE_SHOTS is set, for a look.
"""
import os
import shutil
import subprocess
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "testing"))
import browser_session  # noqa: E402


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    out = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "docs"))
    with browser_session.scratch_session("tintab-shots-") as (work, start_browser):
        shutil.copy(os.path.join(HERE, "..", "sample", "colours.txt"), os.path.join(work, "colours.txt"))
        subprocess.run([os.path.join(build, "pgms", "utils", "tintab"), "colours", "colours.txt"], cwd=work,
                       check=True, stdout=subprocess.DEVNULL)
        page = os.path.join(work, "colours.html")
        with open(page, "wb") as f:
            f.write(subprocess.run([os.path.join(build, "pgms", "utils", "tintab-dump"), "--format=html",
                                    os.path.join(work, "colours")], check=True, capture_output=True).stdout)
        url = "file://" + urllib.parse.quote(page) + "#near=4a7a3c"
        browser = start_browser()
        tab = browser.tab(1200, 860)
        tab.grant_clipboard("file://")
        tab.call("Emulation.setScrollbarsHidden", {"hidden": True})
        shots = [("light", (1200, 860, False), "chart.png"), ("dark", (1200, 860, False), "chart-dark.png")]
        if os.environ.get("TINTAB_PHONE_SHOTS"):
            shots += [("light", (390, 844, True), "phone.png"), ("dark", (390, 844, True), "phone-dark.png")]
        for scheme, (width, height, mobile), name in shots:
            tab.viewport(width, height, mobile=mobile)
            tab.colour_scheme(scheme)
            tab.open(url)
            if scheme == "dark":
                # Moss is in the first screen's rows of a desktop; a phone shows fewer.
                tab.click_on('#tiles .tile[data-name="moss"]' if not mobile else "#tiles .tile")
                tab.wait_for("!!document.querySelector('#tiles .copied')", "the Copied note")
                tab.evaluate("window.scrollTo(0, 0)")
                tab.wait_for("getComputedStyle(document.getElementById('copy-status')).opacity === '1'", "the status shown")
            tab.screenshot(os.path.join(out, name))
            print(os.path.join(out, name))


if __name__ == "__main__":
    main()
