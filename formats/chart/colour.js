// colour.js - the colour arithmetic of the chart page, the same as the C++
// reader's (colour_difference.cc, near_index.cc): 8-bit sRGB to CIELAB with
// the constants that the page carries, CIEDE2000, the nearest records with
// tintab-dump's order of ties, the colours --near accepts, and the WCAG 2
// contrast that picks black or white text. Works in a page and in node.
"use strict";
var TintabColour = (function () {
  const kRadians = Math.PI / 180;
  const kDegrees = 180 / Math.PI;
  const k25To7 = 6103515625; // 25^7
  const kEpsilon = 216 / 24389;
  const kKappa = 24389 / 27;
  // Differences this close count as equal, and go in key byte order.
  const kTie = 1e-9;

  function pow7(x) {
    const x2 = x * x;
    return x2 * x2 * x2 * x;
  }

  function hueDegrees(a, b) {
    if (a === 0 && b === 0) return 0;
    const h = Math.atan2(b, a) * kDegrees;
    return h < 0 ? h + 360 : h;
  }

  function labF(t) {
    return t > kEpsilon ? Math.cbrt(t) : (kKappa * t + 16) / 116;
  }

  // [L, a, b] of 8-bit intensities, with the page's conversion constants.
  function labFromRgb(r, g, b, conversion) {
    const m = conversion.matrix, w = conversion.white, lin = conversion.linear;
    const rgb = [lin[r & 255], lin[g & 255], lin[b & 255]];
    const f = [0, 0, 0];
    for (let i = 0; i < 3; ++i) {
      const v = m[i][0] * rgb[0] + m[i][1] * rgb[1] + m[i][2] * rgb[2];
      f[i] = labF(v / w[i]);
    }
    return [116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])];
  }

  function lightnessWeight(meanL) {
    const d2 = (meanL - 50) * (meanL - 50);
    return 1 + (0.015 * d2) / Math.sqrt(20 + d2);
  }

  // CIEDE2000 (kL = kC = kH = 1) from colour 1 to colour 2, computed step
  // for step as the C++ reader computes it.
  function ciede2000(L1, a1in, b1, L2, a2in, b2) {
    const c1 = Math.hypot(a1in, b1), c2 = Math.hypot(a2in, b2);
    const meanC7 = pow7((c1 + c2) / 2);
    const g = 0.5 * (1 - Math.sqrt(meanC7 / (meanC7 + k25To7)));
    const a1 = (1 + g) * a1in, a2 = (1 + g) * a2in;
    const cp1 = Math.hypot(a1, b1), cp2 = Math.hypot(a2, b2);
    const hp1 = hueDegrees(a1, b1), hp2 = hueDegrees(a2, b2);

    const dl = L2 - L1;
    const dc = cp2 - cp1;
    const chromaProduct = cp1 * cp2;
    let dh = 0;
    if (chromaProduct !== 0) {
      dh = hp2 - hp1;
      if (dh > 180) dh -= 360;
      else if (dh < -180) dh += 360;
    }
    const dH = 2 * Math.sqrt(chromaProduct) * Math.sin((dh * kRadians) / 2);

    const meanL = (L1 + L2) / 2;
    const meanCp = (cp1 + cp2) / 2;
    let meanH = hp1 + hp2;
    if (chromaProduct !== 0) {
      if (Math.abs(hp1 - hp2) <= 180) meanH /= 2;
      else if (meanH < 360) meanH = (meanH + 360) / 2;
      else meanH = (meanH - 360) / 2;
    }
    const t = 1 - 0.17 * Math.cos((meanH - 30) * kRadians) + 0.24 * Math.cos(2 * meanH * kRadians) +
      0.32 * Math.cos((3 * meanH + 6) * kRadians) - 0.2 * Math.cos((4 * meanH - 63) * kRadians);
    const dtheta = 30 * Math.exp(-((meanH - 275) / 25) * ((meanH - 275) / 25));
    const meanCp7 = pow7(meanCp);
    const rc = 2 * Math.sqrt(meanCp7 / (meanCp7 + k25To7));
    const sl = lightnessWeight(meanL);
    const sc = 1 + 0.045 * meanCp;
    const sh = 1 + 0.015 * meanCp * t;
    const rt = -Math.sin(2 * dtheta * kRadians) * rc;

    const lt = dl / sl, ct = dc / sc, ht = dH / sh;
    return Math.sqrt(lt * lt + ct * ct + ht * ht + rt * ct * ht);
  }

  // A lower bound of ciede2000 from the lightness term and the distance in
  // a*b*, with no trigonometry (colour_difference.cc has the reasoning);
  // chroma1 and chroma2 are hypot(a, b) of each.
  function lowerBound(L1, a1, b1, chroma1, L2, a2, b2, chroma2) {
    const kLeastRotation = 1 - 0.8660254037844387;
    const lightness = Math.abs(L2 - L1) / lightnessWeight((L1 + L2) / 2);
    const sc = 1 + (0.0675 * (chroma1 + chroma2)) / 2;
    const da = a2 - a1, db = b2 - b1;
    return Math.sqrt(lightness * lightness + ((kLeastRotation - 1e-12) * (da * da + db * db)) / (sc * sc));
  }

  // The indexes of the `count` records nearest by `differences`, nearest
  // first; a run of differences each within 1e-9 of the one before counts
  // as one, and goes in index order (the records are in key byte order).
  // The same answers as sorting every record so. A difference of Infinity
  // marks a record known to be farther than every answer.
  function nearestIndexes(differences, count) {
    const n = differences.length;
    const finite = [];
    for (let i = 0; i < n; ++i) if (differences[i] !== Infinity) finite.push(differences[i]);
    count = Math.min(count, finite.length);
    if (count <= 0) return [];
    const kth = kthLeast(Float64Array.from(finite), count - 1);
    for (let slack = 1e-6; ; slack *= 16) {
      const limit = kth + slack;
      const found = [];
      for (let i = 0; i < n; ++i) if (differences[i] <= limit) found.push(i);
      found.sort((x, y) => differences[x] - differences[y] || x - y);
      const answers = [];
      let open = false;  // the last run reached the edge of what was found
      for (let i = 0; i < found.length && answers.length < count;) {
        let j = i + 1;
        while (j < found.length && differences[found[j]] - differences[found[j - 1]] <= kTie) ++j;
        if (j === found.length && found.length < finite.length) {
          open = true;
          break;
        }
        const run = found.slice(i, j).sort((x, y) => x - y);
        for (const k of run) answers.push(k);
        i = j;
      }
      if (!open) return answers.slice(0, count);
    }
  }

  // A colour as people write it, blanks (space, tab) allowed around it:
  // "#rrggbb", "rrggbb", "#rgb" (hex digits, any case), "R,G,B" or "R G B"
  // (between the numbers a comma, blanks, or a comma with blanks), and
  // "rgb(R G B)" or "rgb(R, G, B)" ("rgb" in any case, blanks inside the
  // brackets). Each number is 1 to 3 decimal digits, 0 to 255. The same
  // rules as tintab-dump --near. [r, g, b], or null for anything else.
  const kThreeNumbers = "([0-9]{1,3})(?:[ \\t]*,[ \\t]*|[ \\t]+)([0-9]{1,3})(?:[ \\t]*,[ \\t]*|[ \\t]+)([0-9]{1,3})";
  const kColourForm = new RegExp("^[ \\t]*(?:#?([0-9a-f]{6})|#([0-9a-f]{3})|" + kThreeNumbers +
    "|rgb\\([ \\t]*" + kThreeNumbers + "[ \\t]*\\))[ \\t]*$", "i");
  function parseColour(text) {
    const m = kColourForm.exec(text);
    if (m === null) return null;
    if (m[1] !== undefined) return [0, 2, 4].map((i) => parseInt(m[1].slice(i, i + 2), 16));
    if (m[2] !== undefined) return [0, 1, 2].map((i) => 17 * parseInt(m[2].charAt(i), 16));
    const numbers = (m[3] !== undefined ? m.slice(3, 6) : m.slice(6, 9)).map(Number);
    return numbers.every((v) => v <= 255) ? numbers : null;
  }
  const kColourForms = "#rrggbb, rrggbb, #rgb, R,G,B, R G B or rgb(R, G, B), each number from 0 to 255";

  function hex(r, g, b) {
    return "#" + [r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("");
  }

  // WCAG 2 relative luminance of 8-bit sRGB.
  function luminance(r, g, b) {
    const channel = (c) => {
      const v = c / 255;
      return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  }

  // The WCAG 2 contrast ratio of two colours, each [r, g, b].
  function contrast(x, y) {
    const lx = luminance(x[0], x[1], x[2]), ly = luminance(y[0], y[1], y[2]);
    return (Math.max(lx, ly) + 0.05) / (Math.min(lx, ly) + 0.05);
  }

  // Black or white: whichever has the higher WCAG 2 contrast ratio against
  // the colour (never under 4.58:1).
  function textColour(r, g, b) {
    const y = luminance(r, g, b);
    return (y + 0.05) / 0.05 >= 1.05 / (y + 0.05) ? "#000000" : "#ffffff";
  }

  // A-Z to a-z, every other character as it is: the builder's folding.
  function fold(text) {
    return text.replace(/[A-Z]+/g, (s) => s.toLowerCase());
  }

  // The k-th least of `values` (0 the least); reorders them. Quickselect.
  function kthLeast(values, k) {
    let lo = 0, hi = values.length - 1;
    while (lo < hi) {
      const pivot = values[(lo + hi) >> 1];
      let i = lo, j = hi;
      while (i <= j) {
        while (values[i] < pivot) ++i;
        while (values[j] > pivot) --j;
        if (i <= j) {
          const t = values[i];
          values[i++] = values[j];
          values[j--] = t;
        }
      }
      if (k <= j) hi = j;
      else if (k >= i) lo = i;
      else return values[k];
    }
    return values[k];
  }

  // The differences from (L, a, b) to the records (labs: L, a, b of each in
  // a row; chromas: hypot(a, b) of each) that can matter to the `count`
  // nearest: the full formula for every record whose lower bound is within
  // 1e-3 of the count-th least difference found among the likeliest 64,
  // Infinity for the rest, which are all farther than every answer.
  function differencesFor(L, a, b, labs, chromas, count) {
    const n = chromas.length;
    const chroma = Math.hypot(a, b);
    const bounds = new Float64Array(n);
    for (let i = 0; i < n; ++i)
      bounds[i] = lowerBound(L, a, b, chroma, labs[3 * i], labs[3 * i + 1], labs[3 * i + 2], chromas[i]);
    const differences = new Float64Array(n).fill(Infinity);
    const full = (i) => ciede2000(L, a, b, labs[3 * i], labs[3 * i + 1], labs[3 * i + 2]);
    if (n === 0) return differences;
    const likeliest = kthLeast(Float64Array.from(bounds), Math.min(n, Math.max(64, count)) - 1);
    const first = [];
    for (let i = 0; i < n; ++i) if (bounds[i] <= likeliest) first.push((differences[i] = full(i)));
    first.sort((x, y) => x - y);
    const limit = first[Math.min(count, first.length) - 1] + 1e-3;
    for (let i = 0; i < n; ++i) if (differences[i] === Infinity && bounds[i] <= limit) differences[i] = full(i);
    return differences;
  }

  return { labFromRgb, ciede2000, lowerBound, differencesFor, nearestIndexes, parseColour, kColourForms, hex, textColour, contrast, fold };
})();
if (typeof module === "object" && module.exports) module.exports = TintabColour;
