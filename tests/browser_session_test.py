#!/usr/bin/env python3
"""browser_session_test.py - testing/browser_session.py against stand-ins for
a Chromium that misbehaves: one that never answers, one that stops reading
its pipe, one that writes what is not JSON, one that exits, one that ignores
Browser.close. Each call must fail within its deadline, with a message that
says what happened, and leave no process behind.

    browser_session_test.py
"""
import os
import stat
import sys
import tempfile
import textwrap
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
import browser_session  # noqa: E402

# A stand-in reads commands from fd 3 and writes replies to fd 4, as Chromium does.
PRELUDE = textwrap.dedent("""\
    import json, os, signal, sys, time
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    def commands():
        buffered = b""
        while True:
            chunk = os.read(3, 1 << 16)
            if not chunk:
                return
            buffered += chunk
            *messages, buffered = buffered.split(b"\\0")
            for raw in messages:
                yield json.loads(raw)
    def answer(message, result=None):
        os.write(4, json.dumps({"id": message["id"], "result": result or {}}).encode() + b"\\0")
    """)

STAND_INS = {
    # Takes commands and never answers one.
    "silent": "for message in commands(): pass\n",
    # Answers the first command, then neither reads nor answers.
    "stops reading": "for message in commands():\n    answer(message)\n    time.sleep(3600)\n",
    # Answers the first command, then writes what is not JSON, and lives on.
    "garbled": "for message in commands():\n    answer(message)\n    os.write(4, b'{not json\\0')\n    time.sleep(3600)\n",
    # Answers the first command, then exits.
    "exits": "for message in commands():\n    answer(message)\n    sys.exit(3)\n",
    # Answers every command (an expression's value is false), Browser.close too, and never
    # exits (SIGTERM ignored).
    "stays": "for message in commands():\n    answer(message, {'result': {'value': False}})\ntime.sleep(3600)\n",
}


class BrowserDeadlines(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tintab-browser-session-")
        self.saved = browser_session.TIMEOUT, browser_session.EXIT_TIMEOUT
        browser_session.TIMEOUT, browser_session.EXIT_TIMEOUT = 2.0, 1.0

    def tearDown(self):
        browser_session.TIMEOUT, browser_session.EXIT_TIMEOUT = self.saved
        for name in os.listdir(self.folder):
            os.unlink(os.path.join(self.folder, name))
        os.rmdir(self.folder)

    def stand_in(self, kind):
        path = os.path.join(self.folder, kind.replace(" ", "-"))
        with open(path, "w") as f:
            f.write("#!%s\n%s%s" % (sys.executable, PRELUDE, STAND_INS[kind]))
        os.chmod(path, stat.S_IRWXU)
        return path

    def assertGone(self, browser):
        self.assertIsNotNone(browser.process.poll(), "the stand-in still runs")

    def test_a_call_fails_in_time_and_says_why(self):
        """(stand-in, what the first call after the start does, words its error holds)."""
        cases = [
            ("stops reading", lambda b: b.call("Runtime.evaluate", {"expression": "x" * (4 << 20)}),
             "did not take Runtime.evaluate in 2 s: it hangs, and was killed"),
            ("garbled", lambda b: b.call("Browser.getVersion"), "not a DevTools message"),
            ("exits", lambda b: b.call("Browser.getVersion"), "closed its pipe (exit status 3)"),
        ]
        for kind, act, words in cases:
            with self.subTest(kind):
                browser = browser_session.Browser(self.stand_in(kind))
                start = time.monotonic()
                with self.assertRaises(browser_session.BrowserError) as caught:
                    act(browser)
                self.assertIn(words, str(caught.exception))
                self.assertLess(time.monotonic() - start, 3 * browser_session.TIMEOUT, kind)
                # Every later call fails at once, naming the same cause.
                start = time.monotonic()
                with self.assertRaises(browser_session.BrowserError) as later:
                    browser.call("Browser.getVersion")
                self.assertIn(words.split(" in ")[0] if kind == "stops reading" else words, str(later.exception))
                self.assertLess(time.monotonic() - start, 1.0, kind)
                browser.close()
                self.assertGone(browser)

    def test_a_browser_that_never_answers_is_killed_at_the_start(self):
        start = time.monotonic()
        with self.assertRaises(browser_session.BrowserError) as caught:
            browser_session.Browser(self.stand_in("silent"))
        self.assertIn("did not answer Browser.getVersion in 2 s: it hangs, and was killed", str(caught.exception))
        self.assertLess(time.monotonic() - start, 3 * browser_session.TIMEOUT)

    def test_a_page_wait_ends_at_its_deadline(self):
        browser = browser_session.Browser(self.stand_in("stays"))
        browser.call("Browser.getVersion")
        tab = browser_session.Tab.__new__(browser_session.Tab)
        tab.browser, tab.session = browser, "s"
        start = time.monotonic()
        with self.assertRaises(browser_session.BrowserError) as caught:
            tab.wait_for("false", "nothing", timeout=1.0)
        self.assertIn("waited 1 s for nothing", str(caught.exception))
        self.assertLess(time.monotonic() - start, 1.0 + browser_session.TIMEOUT)
        browser.close()

    def test_close_kills_a_browser_that_does_not_exit(self):
        browser = browser_session.Browser(self.stand_in("stays"))
        start = time.monotonic()
        browser.close()
        self.assertGone(browser)
        self.assertLess(time.monotonic() - start, 3 * browser_session.EXIT_TIMEOUT + 1)
        self.assertFalse(os.path.exists(browser.profile))
        browser.close()  # a second close (as at exit) does nothing


if __name__ == "__main__":
    unittest.main(verbosity=2)
