#!/usr/bin/env python3
"""palette_format_test.py - tintab-dump --format=gpl (a GIMP palette) read
back line by line: its header, and every record as the dump shows it.

    palette_format_test.py TINTAB TINTAB_DUMP SOURCE_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_fixtures import *  # noqa: E402,F401,F403


class PaletteFormat(PageTest):
    def test_gpl_reads_back(self):
        for base in (self.sample, self.generated):
            r = run([TINTAB_DUMP, "--format=gpl", base])
            self.assertEqual(r.returncode, 0, r.stderr)
            lines = r.stdout.decode("utf-8").split("\n")
            self.assertEqual(lines[0], "GIMP Palette")
            self.assertEqual(lines[1], "Name: " + os.path.basename(base))
            self.assertRegex(lines[2], r"^Columns: \d+$")
            self.assertEqual(lines[3], "#")
            self.assertEqual(lines[-1], "")
            got = []
            for line in lines[4:-1]:
                m = re.fullmatch(r"([ \d]{3}) ([ \d]{3}) ([ \d]{3})\t(.*)", line)
                self.assertIsNotNone(m, line)
                got.append((m.group(4), int(m.group(1)), int(m.group(2)), int(m.group(3))))
            self.assertEqual(got, dump_lines(base))


if __name__ == "__main__":
    main()
