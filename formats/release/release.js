// release.js - the release page: a section for each kind of change between
// two colour lists or databases, with its count, drawn from the page's JSON
// block (the objects of tintab-diff --format=json, in key byte order); a
// filter by name or hex over every section; a press on an entry copies its
// hex; the arrow keys, Home and End move within a section; the filter is
// kept in the fragment (#filter=TEXT). A section draws its first entries,
// and more each time its "Show more" button is pressed.
"use strict";
(function () {
  const F = TintabNameFilter, P = TintabPage;
  const changes = JSON.parse(document.getElementById("changes").textContent);
  const about = JSON.parse(document.getElementById("about").textContent);
  const kChunk = 120; // entries a section draws at once
  const kinds = [
    ["added", "Added"],
    ["removed", "Removed"],
    ["renamed", "Renamed"],
    ["recoloured", "Recoloured"],
  ];
  if (about.spellings) kinds.push(["respelled", "Spelling only"]);

  const root = document.documentElement;
  const main = document.getElementById("sections");
  const kindList = document.getElementById("kinds");
  const filterBox = document.getElementById("filter");
  const shown = document.getElementById("shown");
  const empty = document.getElementById("empty");
  const copy = P.copier(document.getElementById("copy-status"));
  document.getElementById("total").textContent = String(changes.length);

  // What the filter looks at, folded as the chart folds names
  // (name_filter.js): every name of a change, and its colours.
  const folded = changes.map((c) => [c.name, c.old_name, c.spelling, c.old_spelling].filter((n) => n !== undefined).map(F.fold));
  const colours = changes.map((c) => [c.colour, c.old_colour].filter((h) => h !== undefined).map((h) => parseInt(h.slice(1), 16)));

  function rgbText(hex) {
    return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(" ");
  }

  function swatch(hex, className) {
    const e = P.span("", "swatch" + (className ? " " + className : ""));
    e.style.backgroundColor = hex;
    return e;
  }

  function was(name) {
    const e = P.span("was ", "was");
    e.append(P.isolated(name, "old"));
    return e;
  }

  // An entry is a button, as a chart's tile is: pressing it copies the new
  // colour's hex (a removed entry's: the colour it had).
  function entry(c, position, group) {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "entry";
    b.tabIndex = group.tabIndexFor(position);
    const name = c.kind === "respelled" ? c.spelling : c.name;
    b.dataset.name = name;
    b.dataset.hex = c.colour;
    b.title = name;
    const swatches = P.span("", "swatches");
    swatches.setAttribute("aria-hidden", "true");
    const text = P.span("", "text");
    const colours = P.span(c.colour + " \u00b7 " + rgbText(c.colour), "hex");
    text.append(P.isolated(name, "name"));
    if (c.kind === "recoloured") {
      swatches.append(swatch(c.old_colour, "before"), swatch(c.colour, "after"));
      colours.textContent = c.old_colour + " to " + c.colour;
      text.append(colours, P.span("\u0394E " + Number(c.difference).toFixed(2), "difference"));
    } else {
      swatches.append(swatch(c.colour));
      if (c.kind === "renamed") text.append(was(c.old_name));
      if (c.kind === "respelled") text.append(was(c.old_spelling));
      text.append(colours);
    }
    b.append(swatches, text);
    return b;
  }

  // One section a kind: its heading and count, its entries, and a button
  // that draws more of them.
  const sections = kinds.map(([kind, title]) => {
    const s = { kind, title, all: [], visible: [], rendered: 0, drawn: [] };
    changes.forEach((c, i) => {
      if (c.kind === kind) s.all.push(i);
    });
    s.element = document.createElement("section");
    s.element.className = "kind";
    s.element.id = "kind-" + kind;
    s.heading = document.createElement("h2");
    s.heading.id = "kind-" + kind + "-title";
    s.heading.tabIndex = -1;
    s.count = P.span("", "n");
    s.heading.append(title + " ", s.count);
    s.element.setAttribute("aria-labelledby", s.heading.id);
    s.entries = document.createElement("div");
    s.entries.className = "entries";
    s.entries.setAttribute("role", "group");
    s.entries.setAttribute("aria-label", title);
    s.entries.setAttribute("aria-describedby", "help");
    s.none = P.span("", "none status");
    s.more = document.createElement("button");
    s.more.type = "button";
    s.more.className = "more";
    s.element.append(s.heading, s.entries, s.none, s.more);
    main.append(s.element);
    s.group = new P.RovingGroup(s.entries, {
      count: () => s.visible.length,
      element: (i) => s.drawn[i],
      ensure: (i) => renderTo(s, i + 1),
      press: copy,
    });
    s.more.addEventListener("click", () => renderTo(s, s.rendered + kChunk));
    // The list of kinds at the top: each one's count, and a way to it.
    const item = document.createElement("li");
    s.link = document.createElement("button");
    s.link.type = "button";
    s.link.addEventListener("click", () => {
      s.element.scrollIntoView();
      s.heading.focus({ preventScroll: true });
    });
    item.append(s.link);
    kindList.append(item);
    return s;
  });

  // Draws a section's entries up to `end` of those the filter leaves.
  function renderTo(s, end) {
    end = Math.min(s.visible.length, end);
    if (end > s.rendered) {
      const part = document.createDocumentFragment();
      for (; s.rendered < end; ++s.rendered) {
        const e = entry(changes[s.visible[s.rendered]], s.rendered, s.group);
        s.drawn.push(e);
        part.append(e);
      }
      s.entries.append(part);
    }
    const left = s.visible.length - s.rendered;
    s.more.hidden = left === 0;
    s.more.textContent = "Show " + Math.min(left, kChunk) + " more (" + left + " not shown)";
  }

  const state = { filter: "" };

  // Draws every section anew for the current filter; returns the time it
  // took, the layout it forces included, in milliseconds.
  function applyFilter() {
    const start = performance.now();
    // A change matches when one of its names holds the text, or one of its
    // colours starts with the hex digits the text asks for.
    const text = F.filterText(state.filter);
    const hex = F.hexStart(text);
    const shift = hex === null ? 0 : 4 * (6 - hex.digits);
    const matches = (i) => folded[i].some((name) => name.includes(text)) ||
      (hex !== null && colours[i].some((colour) => colour >>> shift === hex.value));
    let total = 0;
    for (const s of sections) {
      s.visible = text === "" ? s.all : s.all.filter(matches);
      total += s.visible.length;
      const count = text === "" ? String(s.all.length) : s.visible.length + " of " + s.all.length;
      s.count.textContent = count;
      s.link.textContent = s.title + " " + count;
      s.none.hidden = s.visible.length > 0;
      s.none.textContent = s.all.length === 0 ? "None." : "None that matches the filter.";
      s.entries.replaceChildren();
      s.rendered = 0;
      s.drawn = [];
      s.group.reset();
      renderTo(s, kChunk);
    }
    shown.textContent = String(total);
    empty.hidden = total > 0 || text === "";
    if (!empty.hidden) empty.replaceChildren("No change matches \u201c", P.isolated(state.filter.trim()), "\u201d.");
    void main.offsetHeight;
    const ms = performance.now() - start;
    root.dataset.filterMs = ms.toFixed(2);
    return ms;
  }

  function readFragment() {
    state.filter = P.readFragment(["filter"]).filter || "";
    filterBox.value = state.filter;
  }

  filterBox.addEventListener("input", () => {
    state.filter = filterBox.value;
    applyFilter();
    P.writeFragment([["filter", state.filter]]);
  });
  window.addEventListener("hashchange", () => {
    readFragment();
    applyFilter();
  });

  readFragment();
  applyFilter();
  // From the start of the page's load to its first sections drawn and laid out.
  root.dataset.readyMs = performance.now().toFixed(2);
})();
