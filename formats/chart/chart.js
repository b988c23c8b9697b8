// chart.js - the colour chart page: renders a tile per record from the
// page's JSON block (greys first, then hue families; or key order), filters
// the tiles by name or hex, names a colour by its 10 nearest records, copies
// a tile's or an answer's hex when it is clicked or pressed, and keeps the
// location's fragment (#near=rrggbb&filter=TEXT) in step with the fields.
// Only the first tiles of the current order and filter are in the page;
// more are added for as long as the end of them is near the view.
"use strict";
(function () {
  const C = TintabColour;
  const rows = JSON.parse(document.getElementById("colours").textContent);
  const conversion = JSON.parse(document.getElementById("conversion").textContent);
  const n = rows.length;
  const kChunk = 60;         // tiles drawn at once: a screenful, then more as needed
  const kNearest = 10;       // answers to "name that colour"
  const kGreyChroma = 6;     // CIELCh chroma below which a colour is a grey
  const kFamilyDegrees = 30; // the width of a hue family
  const kFamilyStart = 15;   // hue at which the first family starts

  const names = new Array(n), folded = new Array(n), hexes = new Array(n), texts = new Array(n);
  const rgbs = new Uint8Array(3 * n);
  const labs = new Float64Array(3 * n);
  const chromas = new Float64Array(n);
  for (let i = 0; i < n; ++i) {
    const [name, hex, L, a, b] = rows[i];
    names[i] = name;
    folded[i] = C.fold(name);
    hexes[i] = hex;
    const r = parseInt(hex.slice(1, 3), 16), g = parseInt(hex.slice(3, 5), 16), bl = parseInt(hex.slice(5, 7), 16);
    rgbs.set([r, g, bl], 3 * i);
    labs.set([L, a, b], 3 * i);
    chromas[i] = Math.hypot(a, b);
    texts[i] = C.textColour(r, g, bl);
  }

  // Colour order: greys light to dark, then each hue family in hue order,
  // light to dark within it; the data block's own order is key byte order.
  const keyOrder = Array.from({ length: n }, (_, i) => i);
  const group = new Int32Array(n);
  for (let i = 0; i < n; ++i) {
    const a = labs[3 * i + 1], b = labs[3 * i + 2];
    if (Math.hypot(a, b) < kGreyChroma) {
      group[i] = -1;
    } else {
      const h = (Math.atan2(b, a) * 180) / Math.PI;
      group[i] = Math.floor((((h - kFamilyStart) % 360) + 360) % 360 / kFamilyDegrees);
    }
  }
  const colourOrder = keyOrder.slice().sort((x, y) => group[x] - group[y] || labs[3 * y] - labs[3 * x] || x - y);

  const root = document.documentElement;
  const tiles = document.getElementById("tiles");
  const more = document.getElementById("more");
  const empty = document.getElementById("empty");
  const filterBox = document.getElementById("filter");
  const nearBox = document.getElementById("near");
  const picker = document.getElementById("picker");
  const orderButton = document.getElementById("order");
  const shown = document.getElementById("shown");
  const nearest = document.getElementById("nearest");
  const nearStatus = document.getElementById("near-status");
  const copyStatus = document.getElementById("copy-status");
  document.getElementById("total").textContent = String(n);

  const state = { filter: "", near: "", keyOrder: false };
  let visible = colourOrder; // the records the order and filter give, as indexes
  let rendered = 0;          // how many of them have a tile in the page
  let drawn = [];            // those tiles, in order
  let active = 0;            // the tile that is the grid's one tab stop

  function isolated(text, className) {
    const e = document.createElement("bdi");
    if (className) e.className = className;
    e.textContent = text;
    return e;
  }

  function span(text, className) {
    const e = document.createElement("span");
    e.className = className;
    e.textContent = text;
    return e;
  }

  // A tile is a button: pressing it copies the hex, which is what a button
  // is for, and Enter and Space press it without a line of ours. Not a
  // grid's cells, whose rows and columns would have to follow the width of
  // the window, nor a listbox's options, which are picked rather than
  // pressed. The tiles are one group with one tab stop, the active tile;
  // the arrow keys move between them.
  function tile(i, position) {
    const t = document.createElement("button");
    t.type = "button";
    t.className = "tile";
    t.tabIndex = position === active ? 0 : -1;
    t.dataset.name = names[i];
    t.dataset.hex = hexes[i];
    t.title = names[i];
    t.style.backgroundColor = hexes[i];
    t.style.color = texts[i];
    t.append(isolated(names[i], "name"), span(hexes[i], "hex"),
             span(rgbs[3 * i] + " " + rgbs[3 * i + 1] + " " + rgbs[3 * i + 2], "rgb"));
    return t;
  }

  // Adds tiles up to `end` of the visible records.
  function renderTo(end) {
    end = Math.min(visible.length, end);
    if (end <= rendered) return;
    const part = document.createDocumentFragment();
    for (; rendered < end; ++rendered) {
      const t = tile(visible[rendered], rendered);
      drawn.push(t);
      part.append(t);
    }
    tiles.append(part);
  }

  // How far below the view the end of the tiles counts as near, in pixels.
  const kNearMargin = 800;

  // The end of the tiles is near the view: within the observer's margin.
  function endIsNear() {
    return more.getBoundingClientRect().top < window.innerHeight + kNearMargin;
  }

  // The observer reports only a change between near and far, and the end
  // of the tiles is near at every filter that leaves few, so after each
  // drawing it is observed afresh: a new observation always reports, and
  // one that finds the end still near draws more.
  const observer = "IntersectionObserver" in window ? new IntersectionObserver((entries) => {
    if (!entries.some((e) => e.isIntersecting)) return;
    do renderTo(rendered + kChunk);
    while (rendered < visible.length && endIsNear());
    watchTheEnd();
  }, { rootMargin: kNearMargin + "px" }) : null;

  function watchTheEnd() {
    if (observer === null || rendered >= visible.length) return;
    observer.unobserve(more);
    observer.observe(more);
  }

  if (observer === null) {
    window.addEventListener("scroll", () => {
      while (rendered < visible.length && endIsNear()) renderTo(rendered + kChunk);
    });
  }

  // The text a filter looks for: A-Z folded, blanks at its ends dropped.
  function filterText() {
    return C.fold(state.filter).replace(/^[ \t]+|[ \t]+$/g, "");
  }

  // Redraws the tiles for the current order and filter; returns the time
  // it took, the layout it forces included, in milliseconds.
  function applyFilter() {
    const start = performance.now();
    const order = state.keyOrder ? keyOrder : colourOrder;
    const text = filterText();
    // A name holds the text, or the hex starts with it (the # may be left out).
    const hexStart = /^#?[0-9a-f]{1,6}$/.test(text) ? (text.charAt(0) === "#" ? text : "#" + text) : null;
    visible = text === "" ? order : order.filter((i) => folded[i].includes(text) || (hexStart !== null && hexes[i].startsWith(hexStart)));
    shown.textContent = String(visible.length);
    empty.hidden = visible.length > 0 || text === "";
    if (!empty.hidden) empty.replaceChildren("No colour matches \u201c", isolated(state.filter.trim()), "\u201d.");
    tiles.replaceChildren();
    rendered = 0;
    drawn = [];
    active = 0;
    renderTo(kChunk);
    void tiles.offsetHeight;
    const ms = performance.now() - start;
    root.dataset.filterMs = ms.toFixed(2);
    const first = tiles.firstElementChild;
    if (first) {
      const r = first.getBoundingClientRect();
      root.dataset.firstTile = [r.left, r.top + window.scrollY, r.width, r.height].map(Math.round).join(",");
    }
    watchTheEnd();
    return ms;
  }

  // Copying: the hex goes to the clipboard, a "Copied" note shows on what
  // was pressed for a moment, and the status line (a live region) says it.
  let copiedTimer = 0;
  function copyFallback(text) {
    const area = document.createElement("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.opacity = "0";
    document.body.append(area);
    area.select();
    let done = false;
    try {
      done = document.execCommand("copy");
    } catch (e) {
      done = false;
    }
    area.remove();
    return done;
  }

  async function copy(element) {
    const hex = element.dataset.hex || element.closest("[data-hex]").dataset.hex;
    const name = element.dataset.name || element.closest("[data-name]").dataset.name;
    let done = false;
    try {
      await navigator.clipboard.writeText(hex);
      done = true;
    } catch (e) {
      done = copyFallback(hex);
    }
    clearTimeout(copiedTimer);
    for (const note of document.querySelectorAll(".copied")) note.remove();
    copyStatus.classList.remove("faded");
    if (!done) {
      copyStatus.replaceChildren("Could not copy " + hex + ": the browser did not allow it.");
      return;
    }
    const note = span("Copied", "copied");
    note.setAttribute("aria-hidden", "true");
    element.append(note);
    copyStatus.replaceChildren("Copied " + hex + " (", isolated(name), ")");
    copiedTimer = setTimeout(() => {
      note.remove();
      copyStatus.classList.add("faded");
    }, 3000);
  }

  function setActive(position, focus) {
    if (drawn[active]) drawn[active].tabIndex = -1;
    active = position;
    drawn[active].tabIndex = 0;
    if (focus) drawn[active].focus();
  }

  function columns() {
    return Math.max(1, getComputedStyle(tiles).gridTemplateColumns.split(" ").filter(Boolean).length);
  }

  tiles.addEventListener("click", (e) => {
    const t = e.target.closest(".tile");
    if (!t) return;
    setActive(drawn.indexOf(t), false);
    copy(t);
  });
  tiles.addEventListener("keydown", (e) => {
    if (!e.target.closest(".tile") || e.altKey || e.ctrlKey || e.metaKey) return;
    const steps = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns(), ArrowDown: columns() };
    let to;
    if (e.key in steps) to = active + steps[e.key];
    else if (e.key === "Home") to = 0;
    else if (e.key === "End") to = visible.length - 1;
    else return;
    e.preventDefault();
    if (to < 0 || to >= visible.length) return;
    renderTo(to + 1);
    setActive(to, true);
    watchTheEnd();
  });
  tiles.addEventListener("focusin", (e) => {
    const t = e.target.closest(".tile");
    if (t && t !== drawn[active]) setActive(drawn.indexOf(t), false);
  });
  nearest.addEventListener("click", (e) => {
    const answer = e.target.closest("button");
    if (answer) copy(answer);
  });

  function applyNear() {
    const start = performance.now();
    nearest.replaceChildren();
    const colour = C.parseColour(state.near);
    if (colour === null && state.near.trim() !== "") {
      nearStatus.textContent = "Not a colour: give " + C.kColourForms + ".";
      nearStatus.classList.add("bad");
      return;
    }
    nearStatus.classList.remove("bad");
    if (colour === null) {
      nearStatus.textContent = "";
      return;
    }
    picker.value = C.hex(colour[0], colour[1], colour[2]);
    const [L, a, b] = C.labFromRgb(colour[0], colour[1], colour[2], conversion);
    const differences = C.differencesFor(L, a, b, labs, chromas, kNearest);
    const part = document.createDocumentFragment();
    for (const i of C.nearestIndexes(differences, kNearest)) {
      const li = document.createElement("li");
      li.dataset.name = names[i];
      li.dataset.hex = hexes[i];
      li.dataset.difference = differences[i].toFixed(2);
      const answer = document.createElement("button");
      answer.type = "button";
      answer.title = names[i];
      const chip = span("", "chip");
      chip.style.backgroundColor = hexes[i];
      answer.append(chip, isolated(names[i], "name"), span(hexes[i] + " \u0394E " + li.dataset.difference, "difference"));
      li.append(answer);
      part.append(li);
    }
    nearest.append(part);
    nearStatus.textContent = n === 0 ? "The database is empty." : "Nearest to " + C.hex(colour[0], colour[1], colour[2]) + " by CIEDE2000 (press one to copy it):";
    void nearest.offsetHeight;
    root.dataset.nearMs = (performance.now() - start).toFixed(2);
  }

  // The fragment: near=rrggbb and filter=TEXT (URL-encoded), joined by &.
  function readFragment() {
    state.near = "";
    state.filter = "";
    for (const part of location.hash.replace(/^#/, "").split("&")) {
      const eq = part.indexOf("=");
      if (eq < 0) continue;
      let value;
      try {
        value = decodeURIComponent(part.slice(eq + 1).replace(/\+/g, " "));
      } catch (e) {
        continue;
      }
      if (part.slice(0, eq) === "near") state.near = value;
      else if (part.slice(0, eq) === "filter") state.filter = value;
    }
    filterBox.value = state.filter;
    nearBox.value = state.near;
  }

  function writeFragment() {
    const parts = [];
    const colour = C.parseColour(state.near);
    if (colour !== null) parts.push("near=" + C.hex(colour[0], colour[1], colour[2]).slice(1));
    if (state.filter !== "") parts.push("filter=" + encodeURIComponent(state.filter));
    const hash = parts.length ? "#" + parts.join("&") : "";
    if (hash !== location.hash) history.replaceState(null, "", hash || location.pathname + location.search);
  }

  filterBox.addEventListener("input", () => {
    state.filter = filterBox.value;
    applyFilter();
    writeFragment();
  });
  nearBox.addEventListener("input", () => {
    state.near = nearBox.value;
    applyNear();
    writeFragment();
  });
  picker.addEventListener("input", () => {
    state.near = picker.value;
    nearBox.value = picker.value;
    applyNear();
    writeFragment();
  });
  // A toggle with a fixed label: pressed is key order, not pressed colour order.
  orderButton.addEventListener("click", () => {
    state.keyOrder = !state.keyOrder;
    orderButton.setAttribute("aria-pressed", String(state.keyOrder));
    applyFilter();
  });
  window.addEventListener("hashchange", () => {
    readFragment();
    applyFilter();
    applyNear();
  });

  readFragment();
  applyFilter();
  applyNear();
})();
