// chart.js - the colour chart page: renders a tile per record from the
// page's JSON block (greys first, then hue families; or key order), filters
// the tiles by name or hex, names a colour by its 10 nearest records, copies
// a tile's or an answer's hex when it is clicked or pressed, and keeps the
// location's fragment (#near=rrggbb&filter=TEXT) in step with the fields.
// Only the first tiles of the current order and filter are in the page;
// more are added for as long as the end of them is near the view. What it
// shares with the release page (copying, the keys, the fragment) is page.js.
"use strict";
(function () {
  const C = TintabColour, P = TintabPage;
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
  const { isolated, span } = P;
  const copy = P.copier(copyStatus);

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
    t.tabIndex = tileGroup.tabIndexFor(position);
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

  // Redraws the tiles for the current order and filter; returns the time
  // it took, the layout it forces included, in milliseconds.
  function applyFilter() {
    const start = performance.now();
    const order = state.keyOrder ? keyOrder : colourOrder;
    const text = P.filterText(state.filter);
    const match = P.matcher(text);
    visible = text === "" ? order : order.filter((i) => match.name(folded[i]) || match.hex(hexes[i]));
    shown.textContent = String(visible.length);
    empty.hidden = visible.length > 0 || text === "";
    if (!empty.hidden) empty.replaceChildren("No colour matches \u201c", isolated(state.filter.trim()), "\u201d.");
    tiles.replaceChildren();
    rendered = 0;
    drawn = [];
    tileGroup.reset();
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

  // The tiles are one group with one tab stop (page.js); a key that moves
  // past the drawn tiles draws up to it.
  const tileGroup = new P.RovingGroup(tiles, {
    count: () => visible.length,
    element: (i) => drawn[i],
    ensure: (i) => {
      renderTo(i + 1);
      watchTheEnd();
    },
    press: copy,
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
    const fields = P.readFragment(["near", "filter"]);
    state.near = fields.near || "";
    state.filter = fields.filter || "";
    filterBox.value = state.filter;
    nearBox.value = state.near;
  }

  function writeFragment() {
    const colour = C.parseColour(state.near);
    P.writeFragment([["near", colour === null ? "" : C.hex(colour[0], colour[1], colour[2]).slice(1)], ["filter", state.filter]]);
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
