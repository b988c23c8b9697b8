// name_filter.js - the filter of a page of colours by name or hex: folds
// names and the text looked for alike, finds the records whose folded name
// holds the text or whose hex starts with it, and narrows from the last
// answer when the new text extends the old. No page of its own: the chart
// (and any page that lists records) gives it names and colours. Works in a
// page and in node.
"use strict";
var TintabNameFilter = (function () {
  // The folding, the same for a name and for the text looked for, and the
  // same as tintab-lint's (common/name_fold.h) but that spacing and
  // punctuation stay, as a filter by substring needs them: the
  // compatibility decomposition (NFKD), full case folding, every combining
  // mark (\p{M}) and default-ignorable character dropped, then the
  // canonical composition (NFC). So "ZHĒN", "Zhen" and "zhēn" all fold to
  // "zhen", "Straße" to "strasse", "ＲＥＤ" to "red" and "ﬁr" to "fir".
  // Exactly: a name's fold here, cut into its runs of letters and numbers
  // (\p{L} and \p{N}) joined by single spaces, is lint's folded text of it
  // (tests/data/name_folding.tsv, which the page tests check so); both
  // read Unicode 15's tables or later, and a character assigned later than
  // the lint's tables may fold here and not there.
  //
  // JavaScript has lower case but not case folding; after the
  // decomposition, lower case gives case folding but for the characters
  // kSubscripts and kFolds below take on (found by comparing this folding
  // with lint's over every code point Unicode 15 assigns):
  //  - before the decomposition, a Greek vowel with the iota subscript
  //    (precomposed) has the subscript as a letter iota ("ᾳ" as "αι"): the
  //    lint folds such a character before it decomposes it, while the
  //    subscript alone (U+0345, a mark) is dropped;
  //  - after lower case, "ß" is "ss", the final sigma "ς" is "σ", Cherokee
  //    small letters are their capitals (Cherokee folds to upper case), and
  //    the Cyrillic small letter variants U+1C80 to U+1C88 their letters.
  const kSubscripts = /[\u1f80-\u1faf\u1fb2-\u1fb4\u1fb7\u1fbc\u1fc2-\u1fc4\u1fc7\u1fcc\u1ff2-\u1ff4\u1ff7\u1ffc]/g;
  const kFolds = /[\u00df\u03c2\u13f8-\u13fd\u1c80-\u1c88\uab70-\uabbf]/g;
  const kCyrillicVariants = "\u0432\u0434\u043e\u0441\u0442\u0442\u044a\u0463\ua64b";
  function foldOne(c) {
    const u = c.charCodeAt(0);
    if (u === 0xdf) return "ss";
    if (u === 0x3c2) return "\u03c3";
    if (u >= 0xab70) return String.fromCharCode(u - 0xab70 + 0x13a0);
    if (u >= 0x1c80) return kCyrillicVariants[u - 0x1c80];
    return String.fromCharCode(u - 8);  // U+13F8 to U+13FD
  }
  // What folding drops. The runs that may hold such characters are found
  // first by a plain class (no mark or default-ignorable character lies
  // below U+0300 but the soft hyphen): a Unicode-property class run over
  // every character of a million names costs more than the rest of the
  // folding.
  const kMaybeDropped = /[\u00ad\u0300-\uffff]+/g;
  const kDropped = /[\p{M}\p{Default_Ignorable_Code_Point}]+/gu;
  const kAccentsOnly = /^[\u0300-\u036f]+$/;
  const dropped = (run) => (kAccentsOnly.test(run) ? "" : run.replace(kDropped, ""));
  function fold(text) {
    return text.replace(kSubscripts, (c) => c.normalize("NFD").replace("\u0345", "\u03b9"))
      .normalize("NFKD").toLowerCase().replace(kFolds, foldOne).replace(kMaybeDropped, dropped).normalize("NFC");
  }

  // The text a filter looks for, folded, blanks (space, tab) at its ends dropped.
  function filterText(text) {
    return fold(text).replace(/^[ \t]+|[ \t]+$/g, "");
  }

  // What a hex filter asks for: 1 to 6 hex digits, the # optional, as
  // {digits, value}; null for any other text.
  function hexStart(text) {
    const m = /^#?([0-9a-f]{1,6})$/.exec(text);
    return m === null ? null : { digits: m[1].length, value: parseInt(m[1], 16) };
  }

  // A filter over n records: namesText (each name ended by "\n", as
  // joinNames() gives them) and colours (0xrrggbb each, a Uint32Array). select(order, text) gives, as an Int32Array, the records
  // of `order` (an Int32Array of record indexes) that the text matches, in
  // that order.
  //
  // The folded names are one string, each name ended by "\n" (no name holds
  // a line end), with where each starts: a search is then a run of indexOf
  // over one string, and the index costs two numbers a record. It is built
  // on the first search, or earlier by prepare().
  function NameFilter(namesText, colours) {
    this.namesText = namesText;
    this.n = colours.length;
    this.colours = colours;
    this.folded = null;
    this.starts = null;
    this.marks = new Uint8Array(this.n);
    // The answers along the text as it was typed, each {order, text, hex,
    // result} extending the one before: a new letter narrows from the last,
    // and Backspace finds its answer here.
    this.trail = [];
  }

  // How many answers the trail keeps (a million records' answer is 4 MB at most).
  const kTrail = 16;

  NameFilter.prototype.prepare = function () {
    if (this.folded !== null) return;
    const n = this.n;
    const folded = fold(this.namesText);
    const starts = new Int32Array(n + 1);
    // Folding keeps every line end and adds none, so the n-th "\n" ends the n-th name.
    for (let i = 0, at = 0; i < n; ++i) {
      starts[i] = at;
      at = folded.indexOf("\n", at) + 1;
      starts[i + 1] = at;
    }
    this.folded = folded;
    this.starts = starts;
  };

  // Builds the index, and runs two searches over `order` whose answers it
  // drops, so that the first letter typed finds its loops compiled.
  NameFilter.prototype.warm = function (order) {
    const trail = this.trail;
    this.trail = [];
    this.select(order, "e");
    this.select(order, "e e");
    this.trail = trail;
  };

  // Marks (in this.marks, which it clears first) every record whose folded
  // name holds `text`, by a scan of the whole folded string.
  NameFilter.prototype.markAll = function (text) {
    const marks = this.marks, starts = this.starts, folded = this.folded, n = this.n;
    marks.fill(0);
    let record = 0;
    for (let at = folded.indexOf(text); at >= 0;) {
      // The matches come in string order; the record they fall in only moves on.
      while (starts[record + 1] <= at) ++record;
      marks[record] = 1;
      if (++record >= n) break;
      at = folded.indexOf(text, starts[record]);
    }
  };

  // Whether record i's folded name holds `text`.
  NameFilter.prototype.holds = function (i, text) {
    const from = this.starts[i], to = this.starts[i + 1] - 1;
    if (to - from < text.length) return false;
    return this.folded.substring(from, to).includes(text);
  };

  NameFilter.prototype.select = function (order, rawText) {
    const text = filterText(rawText);
    if (text === "") {
      this.trail = [];
      return order;
    }
    this.prepare();
    const hex = hexStart(text);
    // An answer holds every record the new text matches when the new text
    // holds its text (a name that holds the new holds the old) and any hex
    // the new asks for starts with the one it asked for (a hex of the old
    // text counted no more than its name did if it asked for none).
    const narrows = (last) => last.order === order && text.includes(last.text) &&
      (hex === null || (last.hex !== null && hex.digits >= last.hex.digits &&
                        hex.value >>> (4 * (hex.digits - last.hex.digits)) === last.hex.value));
    let kept = this.trail.length;
    while (kept > 0 && !narrows(this.trail[kept - 1])) --kept;
    this.trail.length = kept;
    const last = kept > 0 ? this.trail[kept - 1] : null;
    if (last !== null && last.text === text) return last.result;
    const from = last !== null ? last.result : order;
    const out = new Int32Array(from.length);
    let count = 0;
    // No name holds a line end (and no hex); else the names are looked at
    // each on its own when few are left, or all at once in one scan.
    const names = text.includes("\n") ? null : from.length * 32 < this.n ? "each" : "scan";
    const colours = this.colours;
    const shift = hex === null ? 0 : 4 * (6 - hex.digits), value = hex === null ? -1 : hex.value;
    // One loop for each case, each with nothing to decide inside: this is
    // the loop over a million records at a keystroke.
    if (names === "scan") {
      this.markAll(text);
      const marks = this.marks;
      if (hex === null) {
        for (let k = 0; k < from.length; ++k) if (marks[from[k]] === 1) out[count++] = from[k];
      } else {
        for (let k = 0; k < from.length; ++k) {
          const i = from[k];
          if (marks[i] === 1 || colours[i] >>> shift === value) out[count++] = i;
        }
      }
    } else {
      for (let k = 0; k < from.length; ++k) {
        const i = from[k];
        if ((names === "each" && this.holds(i, text)) || colours[i] >>> shift === value) out[count++] = i;
      }
    }
    const result = out.slice(0, count);
    this.trail.push({ order, text, hex, result });
    if (this.trail.length > kTrail) this.trail.shift();
    return result;
  };

  // Names as NameFilter takes them: each ended by "\n".
  function joinNames(names) {
    return names.length ? names.join("\n") + "\n" : "";
  }

  return { fold, filterText, hexStart, NameFilter, joinNames };
})();
if (typeof module === "object" && module.exports) module.exports = TintabNameFilter;
