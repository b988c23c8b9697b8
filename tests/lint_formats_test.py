#!/usr/bin/env python3
"""lint_formats_test.py - tintab-lint's four formats read back against each
other: over one list with every kind of finding, each output is parsed (the
text lines, JSON Lines, GitHub workflow commands with their escapes undone,
and the SARIF log), and all carry the same findings in the same order, with
the same status; plus the exact bytes of the escapes.

    lint_formats_test.py TINTAB_LINT
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

LINT = os.path.abspath(sys.argv[1])
del sys.argv[1]

# Every kind of finding, once or more; names with the bytes each format escapes.
LIST = (
    b"\xef\xbb\xbf10 20 30 Moss\n"
    b"1 2\n"
    b"300 0 0 Big\n"
    b"10 20 30 kiln ember\n40 50 60 Kiln Ember\n"
    b"5 5 5 fog\n5 5 5 Fog\n"
    b"1 2 3 dusk\r\n"
    b"90 11 11 haze  \n"
    b"12 90 12 a\x01b\n"
    b"13 13 90 caf\xe9\n"
    + "140 14 140 txt\u202egpj\n".encode()
    + b"1 200 3 " + b"x" * 600 + b"\n"
    b"70 80 90 Slate-Blue\n71 120 90 slate blue\n"
    b"100 30 30 Brick\n160 30 30 Bricks\n"
    b"30 100 30 Lichen of the Moor\n30 160 30 lichen moor\n"
    b"30 30 100 Rain Forest\n60 30 160 Forest Rain\n"
    b"200 10 10 Ember %,:\n200 10 10 Glow\n"
    b"0 40 0 Fern\n2 38 0 Bracken\n"
    b"0 0 250 Sea, deep: 50%\n0 0 251 Sea\n"
)
KINDS = [
    "byte-order-mark", "syntax-error", "out-of-range", "replaced-key", "repeat", "carriage-return",
    "trailing-blank", "control-byte", "not-utf8", "c1-or-bidi", "long-line", "look-alike", "plural",
    "stopword", "word-order", "same-colour", "near-duplicate",
]
# A list name with the bytes a property escapes.
PATH = "odd, list: 100%.txt"


def github_unescape(text):
    return re.sub(r"%(25|0D|0A|2C|3A)", lambda m: chr(int(m.group(1), 16)), text)


class LintFormats(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        with open(os.path.join(cls.dir.name, PATH), "wb") as f:
            f.write(LIST)
        cls.runs = {}
        for form in ("text", "json", "github", "sarif"):
            args = [LINT] if form == "text" else [LINT, "--format=" + form]
            cls.runs[form] = subprocess.run(args + [PATH, "missing.txt"], cwd=cls.dir.name, capture_output=True,
                                            timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    # (file, line, message) of each finding, and its kind where the format names it.
    def text_findings(self):
        out = []
        for line in self.runs["text"].stdout.decode().splitlines():
            self.assertTrue(line.startswith(PATH + ":"), line)
            number, message = line[len(PATH) + 1:].split(": ", 1)
            out.append((PATH, int(number), message))
        return out

    def json_findings(self):
        return [json.loads(line) for line in self.runs["json"].stdout.decode().splitlines()]

    def github_findings(self):
        out = []
        for line in self.runs["github"].stdout.decode().splitlines():
            m = re.fullmatch(r"::warning file=([^,:]*),line=(\d+),title=([^,:]*)::(.*)", line)
            self.assertIsNotNone(m, line)
            out.append((github_unescape(m[1]), int(m[2]), github_unescape(m[3]), github_unescape(m[4])))
        return out

    def sarif_log(self):
        return json.loads(self.runs["sarif"].stdout)

    def test_every_format_gives_the_same_findings_in_the_same_order(self):
        text = self.text_findings()
        self.assertEqual(len(text), 21)
        as_json = [(f["file"], f["line"], f["message"]) for f in self.json_findings()]
        github = [(f, n, m) for f, n, _, m in self.github_findings()]
        log = self.sarif_log()
        results = log["runs"][0]["results"]
        sarif = [(r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
                  r["locations"][0]["physicalLocation"]["region"]["startLine"], r["message"]["text"]) for r in results]
        self.assertEqual(as_json, text)
        self.assertEqual(github, text)
        self.assertEqual(sarif, [("odd%2C%20list%3A%20100%25.txt", n, m) for _, n, m in text])
        kinds = [f["kind"] for f in self.json_findings()]
        self.assertEqual([k for _, _, k, _ in self.github_findings()], kinds)
        self.assertEqual([r["ruleId"] for r in results], kinds)
        self.assertEqual(set(kinds), set(KINDS))
        # The same status and summary whatever the format: 2, since a list is missing.
        for form, run in self.runs.items():
            self.assertEqual(run.returncode, 2, form)
            self.assertEqual(run.stderr, self.runs["text"].stderr, form)

    def test_json_gives_names_colours_and_distance(self):
        by_kind = {}
        for f in self.json_findings():
            by_kind.setdefault(f["kind"], f)
        self.assertEqual(by_kind["syntax-error"], {"file": PATH, "line": 1, "kind": "syntax-error",
                                                   "message": "syntax error"})
        self.assertEqual(by_kind["out-of-range"]["name"], "Big")
        replaced = by_kind["replaced-key"]
        self.assertEqual((replaced["name"], replaced["colour"], replaced["other"], replaced["other_line"],
                          replaced["other_colour"]), ("Kiln Ember", [40, 50, 60], "kiln ember", 4, [10, 20, 30]))
        self.assertEqual(by_kind["trailing-blank"]["name"], "haze  ")
        self.assertEqual(by_kind["control-byte"]["name"], "a\x01b")
        # A name that is not UTF-8: shown with U+FFFD, and its bytes in hex beside it.
        self.assertEqual((by_kind["not-utf8"]["name"], by_kind["not-utf8"]["name_bytes"]), ("caf\ufffd", "636166e9"))
        self.assertEqual(by_kind["c1-or-bidi"]["name"], "txt\u202egpj")
        self.assertEqual((by_kind["plural"]["name"], by_kind["plural"]["other"], by_kind["plural"]["other_line"]),
                         ("Bricks", "Brick", 17))
        shared = by_kind["same-colour"]
        self.assertEqual((shared["other"], shared["colour"], shared["other_colour"]),
                         ("Ember %,:", [200, 10, 10], [200, 10, 10]))
        near = [f for f in self.json_findings() if f["kind"] == "near-duplicate"]
        fern = next(f for f in near if f["other"] == "Fern")
        self.assertEqual((fern["name"], fern["colour"], fern["other_colour"], fern["other_line"]),
                         ("Bracken", [2, 38, 0], [0, 40, 0], 25))
        for f in near:  # the figure of the message, as a number
            self.assertIn("they differ by %s (CIEDE2000)" % re.search(r"by ([0-9.]+) ", f["message"])[1], f["message"])
            self.assertEqual(f["distance"], float(re.search(r"by ([0-9.]+) ", f["message"])[1]))
        self.assertIn(b'"distance":0.996}', self.runs["json"].stdout)
        for f in self.json_findings():
            if f["kind"] in ("byte-order-mark", "syntax-error", "carriage-return", "long-line"):
                self.assertNotIn("name", f)

    def test_github_escapes_exactly(self):
        lines = self.runs["github"].stdout.split(b"\n")
        self.assertIn(b"::warning file=odd%2C list%3A 100%25.txt,line=24,title=same-colour::"
                      b"\"Glow\" has the colour of \"Ember %25,:\" on line 23 (200 10 10)", lines)
        self.assertIn(b"::warning file=odd%2C list%3A 100%25.txt,line=28,title=near-duplicate::"
                      b"\"Sea\" is a near duplicate of \"Sea, deep: 50%25\" on line 27: they differ by 0.13 (CIEDE2000)",
                      lines)

    def test_sarif_log_has_the_fields_its_schema_requires(self):
        log = self.sarif_log()
        self.assertEqual(log["version"], "2.1.0")
        self.assertTrue(self.runs["sarif"].stdout.startswith(b'{"version":"2.1.0"'))
        (run,) = log["runs"]
        driver = run["tool"]["driver"]
        self.assertEqual(driver["name"], "tintab-lint")
        self.assertEqual([r["id"] for r in driver["rules"]], KINDS)
        for rule in driver["rules"]:
            self.assertTrue(rule["help"]["text"] and rule["shortDescription"]["text"])
        for r in run["results"]:
            self.assertEqual(driver["rules"][r["ruleIndex"]]["id"], r["ruleId"])
            self.assertTrue(r["message"]["text"])
            self.assertGreaterEqual(r["locations"][0]["physicalLocation"]["region"]["startLine"], 1)
            if r["ruleId"] in ("look-alike", "near-duplicate"):
                self.assertLess(r["relatedLocations"][0]["physicalLocation"]["region"]["startLine"],
                                r["locations"][0]["physicalLocation"]["region"]["startLine"])
        # A list could not be opened: the run says it did not go well.
        self.assertEqual(run["invocations"], [{"executionSuccessful": False}])

    def test_a_path_that_is_not_utf8(self):
        name = b"caf\xe9.txt"
        with open(os.path.join(os.fsencode(self.dir.name), name), "wb") as f:
            f.write(b"1 2\n")
        run = subprocess.run([LINT, "--format=json", name], cwd=self.dir.name, capture_output=True, timeout=60)
        self.assertEqual(run.stdout, b'{"file":"caf\xef\xbf\xbd.txt","file_bytes":"636166e92e747874","line":1,'
                                     b'"kind":"syntax-error","message":"syntax error"}\n')
        run = subprocess.run([LINT, "--format=sarif", name], cwd=self.dir.name, capture_output=True, timeout=60)
        uri = json.loads(run.stdout)["runs"][0]["results"][0]["locations"][0]["physicalLocation"]["artifactLocation"]
        self.assertEqual(uri, {"uri": "caf%E9.txt"})
        run = subprocess.run([LINT, "--format=github", name], cwd=self.dir.name, capture_output=True, timeout=60)
        self.assertEqual(run.stdout, b"::warning file=caf\xe9.txt,line=1,title=syntax-error::syntax error\n")

    def test_a_clean_list_is_an_empty_log_and_status_0(self):
        with open(os.path.join(self.dir.name, "clean.txt"), "wb") as f:
            f.write(b"10 20 30 Moss\n")
        for form in ("json", "github", "sarif"):
            run = subprocess.run([LINT, "--format=" + form, "clean.txt"], cwd=self.dir.name, capture_output=True,
                                 timeout=60)
            self.assertEqual(run.returncode, 0, form)
            if form == "sarif":
                log = json.loads(run.stdout)
                self.assertEqual(log["runs"][0]["results"], [])
                self.assertEqual(log["runs"][0]["invocations"], [{"executionSuccessful": True}])
            else:
                self.assertEqual(run.stdout, b"", form)


if __name__ == "__main__":
    unittest.main()
