#!/usr/bin/env python3
"""json_format_test.py - tintab-dump --format=json read back by Python's JSON
parser: every record, the nearest colours and named lookups, as the dump
shows them; and the keys that JSON, the palette and the chart page cannot
carry, reported and not dropped.

    json_format_test.py TINTAB TINTAB_DUMP SOURCE_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_fixtures import *  # noqa: E402,F401,F403


class JsonFormat(PageTest):
    def test_json_is_valid_and_holds_what_the_dump_shows(self):
        for base in (self.sample, self.generated):
            want = dump_lines(base)
            r = run([TINTAB_DUMP, "--format=json", base])
            self.assertEqual(r.returncode, 0, r.stderr)
            got = json.loads(r.stdout.decode("utf-8", errors="strict"))
            self.assertEqual([o["name"] for o in got], [w[0] for w in want])
            for o, (key, red, green, blue) in zip(got, want):
                self.assertEqual(o["rgb"], [red, green, blue])
                self.assertEqual(o["hex"], hex_of(red, green, blue))
                self.assertNotIn("difference", o)
        near = json.loads(run([TINTAB_DUMP, "--format=json", "--near=#4a7a3c", "--count=7", self.sample]).stdout)
        want = run([TINTAB_DUMP, "--near=#4a7a3c", "--count=7", self.sample]).stdout.decode().splitlines()
        self.assertEqual([o["name"] for o in near], [w.split("\t")[1].split(" ", 3)[3] for w in want])
        self.assertEqual(["%.2f" % o["difference"] for o in near], [w.split("\t")[0] for w in want])
        named = json.loads(run([TINTAB_DUMP, "--format=json", self.sample, "MOSS", "chalk"]).stdout)
        self.assertEqual([o["name"] for o in named], ["moss", "chalk"])
        empty = run([TINTAB_DUMP, "--format=json", self.sample, "no such colour"])
        self.assertEqual(empty.returncode, 1)
        self.assertEqual(json.loads(empty.stdout), [])

    def test_keys_that_are_not_utf8_are_reported_not_dropped(self):
        for fmt in ("json", "html", "gpl"):
            r = run([TINTAB_DUMP, "--format=" + fmt, self.awkward])
            self.assertEqual(r.returncode, 1, fmt)
            self.assertIn(b'record "caf\\xe9 latin-1" cannot be shown: its key is not valid UTF-8', r.stderr, fmt)
            text = r.stdout.decode("utf-8", errors="strict")
            self.assertIn("fine", text)
        self.assertEqual([o["name"] for o in json.loads(run([TINTAB_DUMP, "--format=json", self.awkward]).stdout)],
                         ["fine", "tab\tinside"])
        gpl = run([TINTAB_DUMP, "--format=gpl", self.awkward])
        self.assertIn(b'record "tab\\tinside" cannot be shown: its key holds a control byte', gpl.stderr)


if __name__ == "__main__":
    main()
