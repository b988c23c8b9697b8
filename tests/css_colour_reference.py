#!/usr/bin/env python3
"""The table of CSS colour forms (tests/data/css_colour_forms.tsv), worked out
here from the CSS Color Module Level 4 definitions on their own, with no
colour library and none of tintab's code: the matrices are derived in exact
fractions from the primaries' and whites' chromaticities and the Bradford cone
matrix, OKLab's from the M1 and M2 that Björn Ottosson published (M1 with
the gains that map the D65 white to LMS (1, 1, 1), as CSS takes it), and each
form's conversion is written out from its definition.

    css_colour_reference.py            writes the table on stdout
    css_colour_reference.py --check F  exits 1, with the difference, unless F is that table

Each computed case must land at least 0.02 away from a rounding boundary of
its 8-bit channels, so that the last digits of two faithful derivations
(exact fractions here, doubles in tintab) cannot change the expected value.
"""
import math
import sys
from fractions import Fraction as F


def inverse(m):
    n = len(m)
    a = [list(row) + [F(int(i == j)) for j in range(n)] for i, row in enumerate(m)]
    for col in range(n):
        pivot = next(r for r in range(col, n) if a[r][col] != 0)
        a[col], a[pivot] = a[pivot], a[col]
        p = a[col][col]
        a[col] = [x / p for x in a[col]]
        for r in range(n):
            if r != col and a[r][col] != 0:
                f = a[r][col]
                a[r] = [x - f * y for x, y in zip(a[r], a[col])]
    return [row[n:] for row in a]


def mul(m, v):
    return [sum(m[i][k] * v[k] for k in range(3)) for i in range(3)]


def matmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def xyz(x, y):
    x, y = F(x), F(y)
    return [x / y, F(1), (1 - x - y) / y]


D65 = xyz("0.3127", "0.3290")
D50 = xyz("0.3457", "0.3585")
PRIMARIES = [xyz("0.64", "0.33"), xyz("0.30", "0.60"), xyz("0.15", "0.06")]
P = [[PRIMARIES[j][i] for j in range(3)] for i in range(3)]
S = mul(inverse(P), D65)
SRGB_TO_XYZ = [[P[i][j] * S[j] for j in range(3)] for i in range(3)]
XYZ_TO_SRGB = inverse(SRGB_TO_XYZ)
BRADFORD = [[F("0.8951"), F("0.2664"), F("-0.1614")],
            [F("-0.7502"), F("1.7135"), F("0.0367")],
            [F("0.0389"), F("-0.0685"), F("1.0296")]]
_to, _from = mul(BRADFORD, D65), mul(BRADFORD, D50)
D50_TO_D65 = matmul(matmul(inverse(BRADFORD), [[_to[i] / _from[i] if i == j else F(0) for j in range(3)]
                                                for i in range(3)]), BRADFORD)
# Ottosson's published XYZ (D65) to LMS, and LMS' (cube roots) to OKLab.
M1 = [[F("0.8189330101"), F("0.3618667424"), F("-0.1288597137")],
      [F("0.0329845436"), F("0.9293118715"), F("0.0361456387")],
      [F("0.0482003018"), F("0.2643662691"), F("0.6338517070")]]
M2 = [[F("0.2104542553"), F("0.7936177850"), F("-0.0040720468")],
      [F("1.9779984951"), F("-2.4285922050"), F("0.4505937099")],
      [F("0.0259040371"), F("0.7827717662"), F("-0.8086757660")]]
# CSS rescales M1's rows so that the D65 white maps to LMS (1, 1, 1) exactly.
_gains = mul(M1, D65)
M1 = [[M1[i][j] / _gains[i] for j in range(3)] for i in range(3)]
M1_INV, M2_INV = inverse(M1), inverse(M2)


def encode(linear):
    out = []
    for c in linear:
        c = float(c)
        m = abs(c)
        e = 1.055 * m ** (1 / 2.4) - 0.055 if m > 0.0031308 else 12.92 * m
        out.append(math.copysign(e, c))
    return out


def hsl(h, s, l):
    h %= 360

    def f(n):
        k = (n + h / 30) % 12
        a = s * min(l, 1 - l)
        return l - a * max(-1, min(k - 3, 9 - k, 1))
    return [f(0), f(8), f(4)]


def hwb(h, w, b):
    if w + b >= 1:
        return [w / (w + b)] * 3
    return [c * (1 - w - b) + w for c in hsl(h, 1, 0.5)]


def lab(L, a, b):
    L, a, b = F(L), F(a), F(b)
    kappa, eps = F(24389, 27), F(216, 24389)
    f1 = (L + 16) / 116
    f0, f2 = a / 500 + f1, f1 - b / 200
    x = f0 ** 3 if f0 ** 3 > eps else (116 * f0 - 16) / kappa
    y = f1 ** 3 if L > kappa * eps else L / kappa
    z = f2 ** 3 if f2 ** 3 > eps else (116 * f2 - 16) / kappa
    d50 = [x * D50[0], y * D50[1], z * D50[2]]
    return encode(mul(XYZ_TO_SRGB, mul(D50_TO_D65, d50)))


def polar(c, h):
    return c * math.cos(math.radians(h)), c * math.sin(math.radians(h))


def lch(L, c, h):
    return lab(L, *map(F, polar(c, h)))


def oklab(L, a, b):
    lms_ = mul(M2_INV, [F(L), F(a), F(b)])
    lms = [x ** 3 for x in lms_]
    return encode(mul(XYZ_TO_SRGB, mul(M1_INV, lms)))


def oklch(L, c, h):
    return oklab(L, *map(F, polar(c, h)))


SPACES = {"srgb": lambda r, g, b: [r / 255, g / 255, b / 255], "hsl": hsl, "hwb": hwb, "lab": lab, "lch": lch,
          "oklab": oklab, "oklch": oklch}

# Each case: the text, and either (space, values) to work out, or the
# outcome word. Hues in degrees; hsl and hwb from 0 to 1; lab and lch as CSS
# writes them; oklab and oklch L from 0 to 1.
CASES = [
    # rgb() and rgba(): numbers, percentages, both, none, CSS numbers, alpha.
    ("rgb(31% 62% 88%)", ("srgb", 79.05, 158.1, 224.4)),
    ("rgb(12.6 200.4 99.5)", ("srgb", 12.6, 200.4, 99.5)),
    ("rgb(20% 100 40%)", ("srgb", 51, 100, 102)),
    ("rgb(1e1 2e+1 3E1)", ("srgb", 10, 20, 30)),
    ("rgb(+10 .5 1)", ("srgb", 10, 0.5, 1)),
    ("rgb(none 117 44)", ("srgb", 0, 117, 44)),
    ("RGB(74 117 44 / 100%)", ("srgb", 74, 117, 44)),
    ("rgb(74 117 44/1)", ("srgb", 74, 117, 44)),
    ("rgba(74, 117, 44, 1)", ("srgb", 74, 117, 44)),
    ("rgba(74 117 44)", ("srgb", 74, 117, 44)),
    ("rgb(12%, 22%, 36%)", ("srgb", 30.6, 56.1, 91.8)),
    ("rgb(74, 117, 44, 100%)", ("srgb", 74, 117, 44)),
    ("rgb(74 117 44 / 0.5)", "translucent"),
    ("rgba(74, 117, 44, 0.99)", "translucent"),
    ("rgb(74 117 44 / none)", "translucent"),
    ("rgb(74 117 44 / 1.5)", "out of range"),
    ("rgb(300 0 0)", "out of range"),
    ("rgb(0 -1 0)", "out of range"),
    ("rgb(0 0 101%)", "out of range"),
    ("rgb(74, 117 44)", "not a colour"),
    ("rgb(74 117, 44)", "not a colour"),
    ("rgb(10%, 20, 30)", "not a colour"),
    ("rgb(none, 1, 2)", "not a colour"),
    ("rgb(1 2 3 4)", "not a colour"),
    ("rgb(1 2 / 3 4)", "not a colour"),
    ("rgb(1 2 3 /)", "not a colour"),
    ("rgb(1 2 3 / 1 / 1)", "not a colour"),
    ("rgb(1,2,3,)", "not a colour"),
    ("rgb(1deg 2 3)", "not a colour"),
    ("rgb(+10 .5 1.)", "not a colour"),
    ("rgb(1px 2 3)", "not a colour"),
    ("rgb()", "not a colour"),
    ("rgb(74 117 44", "not a colour"),
    ("rgb (74 117 44)", "not a colour"),
    # hsl() and hsla(), both syntaxes; hue units.
    ("hsl(120 50% 50%)", ("hsl", 120, 0.5, 0.5)),
    ("hsl(200deg 40 60)", ("hsl", 200, 0.4, 0.6)),
    ("hsla(15, 80%, 45%)", ("hsl", 15, 0.8, 0.45)),
    ("hsl(0.6turn, 35%, 70%, 1)", ("hsl", 216, 0.35, 0.7)),
    ("hsl(3.5rad 60% 30% / 100%)", ("hsl", math.degrees(3.5), 0.6, 0.3)),
    ("hsl(-30 70% 55%)", ("hsl", -30, 0.7, 0.55)),
    ("hsl(50grad 65% 35%)", ("hsl", 45, 0.65, 0.35)),
    ("HSL(300DEG 25% 80%)", ("hsl", 300, 0.25, 0.8)),
    ("hsl(none 0% 40%)", ("hsl", 0, 0, 0.4)),
    ("  hsl( 120 50% 50% )  ", ("hsl", 120, 0.5, 0.5)),
    ("hsl(120, 50, 50)", "not a colour"),
    ("hsl(120% 50% 50%)", "not a colour"),
    ("hsl(120 50deg 50%)", "not a colour"),
    ("hsl(120 120% 50%)", "out of range"),
    ("hsl(120 50% -5%)", "out of range"),
    ("hsl(120 50% 50% / 0.3)", "translucent"),
    ("hsla(120deg, 50%, 50%, 40%)", "translucent"),
    # hwb(): blank separated only; whiteness and blackness over 100% give a grey.
    ("hwb(210 20% 35%)", ("hwb", 210, 0.2, 0.35)),
    ("hwb(45deg 12 5)", ("hwb", 45, 0.12, 0.05)),
    ("hwb(90 70% 50%)", ("hwb", 90, 0.7, 0.5)),
    ("hwb(90, 20%, 30%)", "not a colour"),
    ("hwb(90 20% 130%)", "out of range"),
    # lab() and lch(): D50, Bradford to D65.
    ("lab(52 40 -30)", ("lab", 52, 40, -30)),
    ("lab(80% 20% 10%)", ("lab", 80, 25, 12.5)),
    ("lab(30 -20 25 / 1)", ("lab", 30, -20, 25)),
    ("lab(0 0 0)", ("lab", 0, 0, 0)),
    ("lab(100 0 0)", ("lab", 100, 0, 0)),
    ("lab(5 3 -2)", ("lab", 5, 3, -2)),
    ("lab(none 0 0)", ("lab", 0, 0, 0)),
    ("lch(55 35 140)", ("lch", 55, 35, 140)),
    ("lch(70% 20% 1rad)", ("lch", 70, 30, math.degrees(1))),
    ("lch(62 18 -100)", ("lch", 62, 18, -100)),
    ("lab(120 0 0)", "out of range"),
    ("lab(60 120 0)", "out of gamut"),
    ("lch(40 -5 0)", "out of range"),
    ("lch(50 130 300)", "out of gamut"),
    ("lab(50, 20, 30)", "not a colour"),
    ("lab(50 20 30 40)", "not a colour"),
    ("lab(50 20deg 30)", "not a colour"),
    ("lab(50 20 30 / 0.25)", "translucent"),
    # oklab() and oklch().
    ("oklab(0.62 0.08 -0.05)", ("oklab", 0.62, 0.08, -0.05)),
    ("oklab(45% -10% 15%)", ("oklab", 0.45, -0.04, 0.06)),
    ("oklab(0.3 0.01 0.02)", ("oklab", 0.3, 0.01, 0.02)),
    ("oklch(0.7 0.1 200)", ("oklch", 0.7, 0.1, 200)),
    ("oklch(58% 30% 25deg)", ("oklch", 0.58, 0.12, 25)),
    ("OKLCH(0.5 0.05 0.25turn)", ("oklch", 0.5, 0.05, 90)),
    ("oklch(0.85 0.06 310 / 100%)", ("oklch", 0.85, 0.06, 310)),
    ("oklab(1.2 0 0)", "out of range"),
    ("oklab(-0.1 0 0)", "out of range"),
    ("oklch(0.9 0.3 140)", "out of gamut"),
    ("oklch(0.5 -0.1 20)", "out of range"),
    ("oklch(0.5 0.1 20%)", "not a colour"),
    ("oklch(0.5, 0.1, 20)", "not a colour"),
    # Hex with alpha, and the sRGB forms that --near read before.
    ("#4a752cff", ("srgb", 74, 117, 44)),
    ("#ABCF", ("srgb", 170, 187, 204)),
    ("#4a752c80", "translucent"),
    ("#abc8", "translucent"),
    ("#abc0", "translucent"),
    ("#4a752cf", "not a colour"),
    ("#4a752cfg", "not a colour"),
    ("#4a752c", ("srgb", 74, 117, 44)),
    ("4a752c", ("srgb", 74, 117, 44)),
    ("74 117 44", ("srgb", 74, 117, 44)),
    ("74,117,44", ("srgb", 74, 117, 44)),
    ("4a752cff", "not a colour"),
    ("foo(1 2 3)", "not a colour"),
    ("hsl", "not a colour"),
    ("", "not a colour"),
]


def expected(case):
    space, *values = case
    channels = [c * 255 for c in SPACES[space](*values)]
    if any(not (-0.5 <= c < 255.5) for c in channels):
        return "out of gamut", channels
    if space != "srgb":
        for c in channels:
            if abs((c + 0.5) - round(c + 0.5)) < 0.02:
                raise SystemExit(f"{case}: channel {c} lies too near a rounding boundary to be a fair case")
    return "#" + "".join(f"{math.floor(c + 0.5):02x}" for c in channels), channels


def table():
    lines = ["# CSS colour forms that tintab-dump --near reads, and what each one is: #rrggbb, or",
             "# \"not a colour\", \"out of range\", \"translucent\" or \"out of gamut\". Written by",
             "# tests/css_colour_reference.py from the CSS Color 4 definitions; do not edit by hand."]
    for text, want in CASES:
        if isinstance(want, str):
            if want == "out of gamut":
                raise SystemExit(f"{text}: an out-of-gamut case needs its values, to show that it is")
            lines.append(f"{text}\t{want}")
            continue
        got, channels = expected(want)
        if got == "out of gamut" and text not in GAMUT_CASES:
            raise SystemExit(f"{text}: comes to {channels}, outside the gamut")
        lines.append(f"{text}\t{got}")
    return "\n".join(lines) + "\n"


# The out-of-gamut refusals, with the values that show each one is.
GAMUT_VALUES = {"lab(60 120 0)": ("lab", 60, 120, 0), "lch(50 130 300)": ("lch", 50, 130, 300),
                "oklch(0.9 0.3 140)": ("oklch", 0.9, 0.3, 140)}
GAMUT_CASES = set(GAMUT_VALUES)
CASES = [(text, GAMUT_VALUES.get(text, want)) if want == "out of gamut" else (text, want) for text, want in CASES]

if __name__ == "__main__":
    text = table()
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2], encoding="utf-8") as f:
            stored = f.read()
        if stored != text:
            import difflib
            sys.stdout.writelines(difflib.unified_diff(stored.splitlines(True), text.splitlines(True),
                                                       sys.argv[2], "worked out"))
            sys.exit(1)
        sys.exit(0)
    sys.stdout.write(text)
