// chart.js - the colour chart page: renders a tile per record from the
// page's JSON block (greys first, then hue families; or key order), filters
// the tiles by name or hex (name_filter.js), names a colour by its 10
// nearest records, copies a tile's or an answer's hex when it is clicked or
// pressed, and keeps the location's fragment (#near=rrggbb&filter=TEXT) in
// step with the fields. Copying and the fragment are page.js's, which the
// release page shares.
// The grid is virtual: it has the height of every tile of the current order
// and filter, but only the rows in and next to the view have tiles, so that
// End, Home and a long scroll keep a screenful or two of tiles in the page.
"use strict";
(function () {
  const C = TintabColour;
  const F = TintabNameFilter;
  const P = TintabPage;
  // The block: {"names": every name, each ended by "\n", "colours": six hex
  // digits a record}, in key byte order. The CIELAB values are worked out
  // here with the page's conversion constants, step for step as the C++
  // reader works them out (the cube roots may differ in the last bit).
  const data = JSON.parse(document.getElementById("colours").textContent);
  const conversion = JSON.parse(document.getElementById("conversion").textContent);
  const namesText = data.names, hexText = data.colours;
  const n = hexText.length / 6;
  const kNearest = 10;       // answers to "name that colour"
  const kGreyChroma = 6;     // CIELCh chroma below which a colour is a grey
  const kFamilyDegrees = 30; // the width of a hue family
  const kFamilyStart = 15;   // hue at which the first family starts
  const kSpareRows = 2;      // rows of tiles kept above and below the view
  const kMaxHeight = 8e6;    // the grid's height at most, in pixels (browsers cap a box's height)

  const nameStarts = new Int32Array(n + 1);
  for (let i = 0, at = 0; i < n; ++i) {
    nameStarts[i] = at;
    at = namesText.indexOf("\n", at) + 1;
    nameStarts[i + 1] = at;
  }
  const nameOf = (i) => namesText.substring(nameStarts[i], nameStarts[i + 1] - 1);
  const hexOf = (i) => "#" + hexText.substr(6 * i, 6);

  const colours = new Uint32Array(n);
  const labs = new Float64Array(3 * n);
  const chromas = new Float64Array(n);
  for (let i = 0; i < n; ++i) {
    const c = parseInt(hexText.substr(6 * i, 6), 16);
    colours[i] = c;
    const lab = C.labFromRgb(c >>> 16, (c >>> 8) & 255, c & 255, conversion);
    labs[3 * i] = lab[0];
    labs[3 * i + 1] = lab[1];
    labs[3 * i + 2] = lab[2];
    chromas[i] = Math.hypot(lab[1], lab[2]);
  }

  // Colour order: greys light to dark, then each hue family in hue order,
  // light to dark within it, ties in key byte order (the block's own).
  function colourOrderOf() {
    const group = new Int32Array(n);
    for (let i = 0; i < n; ++i) {
      const a = labs[3 * i + 1], b = labs[3 * i + 2];
      if (chromas[i] < kGreyChroma) {
        group[i] = -1;
      } else {
        const h = (Math.atan2(b, a) * 180) / Math.PI;
        group[i] = Math.floor((((h - kFamilyStart) % 360) + 360) % 360 / kFamilyDegrees);
      }
    }
    const order = new Int32Array(n);
    if (13 * n * n >= Number.MAX_SAFE_INTEGER) {
      for (let i = 0; i < n; ++i) order[i] = i;
      return order.sort((x, y) => group[x] - group[y] || labs[3 * y] - labs[3 * x] || x - y);
    }
    // A sort with a comparator takes a second at a million records; a
    // number sort a tenth of it. Each record's place in the order is one
    // exact integer: (group, the rank of its lightness from the lightest,
    // its index), each a digit in base n, and the index comes back as the
    // key modulo n.
    const lightness = new Float64Array(n);
    for (let i = 0; i < n; ++i) lightness[i] = labs[3 * i];
    const sorted = Float64Array.from(lightness).sort();
    const keys = new Float64Array(n);
    for (let i = 0; i < n; ++i) {
      let lo = 0, hi = n;  // the first of sorted not less than lightness[i]
      while (lo < hi) {
        const mid = (lo + hi) >>> 1;
        if (sorted[mid] < lightness[i]) lo = mid + 1;
        else hi = mid;
      }
      keys[i] = ((group[i] + 1) * n + (n - 1 - lo)) * n + i;
    }
    keys.sort();
    for (let k = 0; k < n; ++k) order[k] = keys[k] % n;
    return order;
  }
  const colourOrder = colourOrderOf();
  const keyOrder = new Int32Array(n);
  for (let i = 0; i < n; ++i) keyOrder[i] = i;
  const filter = new F.NameFilter(namesText, colours);

  const root = document.documentElement;
  const space = document.getElementById("space");
  const tiles = document.getElementById("tiles");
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
  let active = 0;            // the position (in visible) of the tile that is the grid's one tab stop
  // The tiles in the page are those of positions first to end - 1, in order.
  const drawn = { first: 0, end: 0 };

  const { isolated, span } = P;

  // A tile is a button: pressing it copies the hex, which is what a button
  // is for, and Enter and Space press it without a line of ours. Not a
  // grid's cells, whose rows and columns would have to follow the width of
  // the window, nor a listbox's options, which are picked rather than
  // pressed. The tiles are one group with one tab stop, the active tile;
  // the arrow keys move between them.
  function tile(i, position) {
    const t = document.createElement("button");
    const name = nameOf(i), hex = hexOf(i), c = colours[i];
    const r = c >>> 16, g = (c >>> 8) & 255, b = c & 255;
    t.type = "button";
    t.className = "tile";
    t.tabIndex = position === active ? 0 : -1;
    t.dataset.name = name;
    t.dataset.hex = hex;
    t.dataset.position = String(position);
    t.title = name;
    t.style.backgroundColor = hex;
    t.style.color = C.textColour(r, g, b);
    t.append(isolated(name, "name"), span(hex, "hex"), span(r + " " + g + " " + b, "rgb"));
    return t;
  }

  // The grid's measures: the columns and the gap between rows, read from
  // the page's style when its width changes; the pitch of a row (a tile's
  // height and the gap below it), from a tile; and for the records shown,
  // the rows and the grid's height, capped.
  const grid = { columns: 0, gap: 6, pitch: 0, measured: false, top: 0, rows: 0, height: 0, scaled: false };

  function readColumns() {
    const style = getComputedStyle(tiles);
    grid.columns = Math.max(1, style.gridTemplateColumns.split(" ").filter(Boolean).length);
    grid.gap = parseFloat(style.rowGap) || 0;
    if (!grid.measured) grid.pitch = 6.6 * parseFloat(getComputedStyle(root).fontSize) + grid.gap;
  }

  function sizeGrid() {
    grid.rows = Math.ceil(visible.length / grid.columns);
    const full = grid.rows * grid.pitch;
    grid.scaled = full > kMaxHeight;
    grid.height = Math.max(0, Math.min(full, kMaxHeight) - grid.gap);
    space.style.height = grid.height + "px";
  }

  // Where the view is on the grid: {scrolled, row, rows}: how far the view's
  // top is past the grid's, the row (a fraction) at the top of the view and
  // how many it shows. A grid taller than the cap spreads its rows evenly
  // over its height, so that its top shows the first rows and its end the
  // last. Read while the layout is clean, before the page is changed.
  function view() {
    grid.top = space.getBoundingClientRect().top + window.scrollY;
    const scrolled = window.scrollY - grid.top;
    const rows = (window.innerHeight - Math.max(0, -scrolled)) / grid.pitch;
    if (!grid.scaled) return { scrolled, row: Math.max(0, scrolled) / grid.pitch, rows };
    const perScreen = window.innerHeight / grid.pitch;
    const span = Math.max(1, grid.height - window.innerHeight);
    return { scrolled, row: Math.min(1, Math.max(0, scrolled) / span) * Math.max(0, grid.rows - perScreen), rows };
  }

  // The scroll position that puts `row` (a fraction) at the top of the view.
  function scrollForRow(row) {
    if (!grid.scaled) return grid.top + row * grid.pitch;
    const perScreen = window.innerHeight / grid.pitch;
    const span = Math.max(1, grid.height - window.innerHeight);
    return grid.top + (row / Math.max(1, grid.rows - perScreen)) * span;
  }

  // Puts in the page the tiles of the rows in the view `v` and of `spare`
  // rows on either side, and takes out the others; the tiles kept stay as
  // they are (the focus with them).
  function place(v, spare = kSpareRows) {
    const columns = grid.columns, count = visible.length;
    const firstRow = Math.max(0, Math.floor(v.row) - spare);
    const first = Math.min(count, firstRow * columns);
    const end = Math.min(count, (Math.ceil(v.row + Math.max(0, v.rows)) + spare) * columns);
    if (first >= drawn.end || end <= drawn.first) {
      tiles.replaceChildren();
      drawn.first = drawn.end = first;
    }
    for (; drawn.first < first; ++drawn.first) tiles.firstElementChild.remove();
    for (; drawn.end > end; --drawn.end) tiles.lastElementChild.remove();
    if (first < drawn.first) {
      const before = document.createDocumentFragment();
      for (let p = first; p < drawn.first; ++p) before.append(tile(visible[p], p));
      tiles.prepend(before);
      drawn.first = first;
    }
    if (drawn.end < end) {
      const after = document.createDocumentFragment();
      for (let p = drawn.end; p < end; ++p) after.append(tile(visible[p], p));
      tiles.append(after);
      drawn.end = end;
    }
    const top = grid.scaled ? Math.max(0, v.scrolled) + (firstRow - v.row) * grid.pitch : firstRow * grid.pitch;
    const at = Math.max(0, Math.min(top, grid.height - Math.ceil((end - first) / columns) * grid.pitch)) + "px";
    if (tiles.style.top !== at) tiles.style.top = at;
    // The tab stop stays in the page: it follows the view when the view leaves it.
    if (drawn.end > drawn.first && (active < drawn.first || active >= drawn.end)) {
      setActive(Math.min(Math.max(active, drawn.first), drawn.end - 1), false);
    }
  }

  // Clears the grid and places the tiles of `v` afresh, the rows beside
  // the view in the next frame; the first time, measures a tile's height
  // too (the one layout this forces).
  function redraw(v) {
    sizeGrid();
    tiles.replaceChildren();
    drawn.first = drawn.end = 0;
    place(v, 0);
    placeSoon();
    const first = tiles.firstElementChild;
    if (!grid.measured && first) {
      grid.measured = true;
      const pitch = first.getBoundingClientRect().height + grid.gap;  // not offsetHeight, which is rounded
      if (pitch !== grid.pitch) {
        grid.pitch = pitch;
        redraw(view());
      }
    }
  }

  // Places the tiles in the next frame; after a new width, reads the
  // columns first, and redraws if they changed. A ResizeObserver only asks
  // for it: a redraw changes the grid's height, which it must not do inside
  // the observer's own callback.
  let placing = 0, newWidth = false;
  function placeSoon() {
    if (placing) return;
    placing = requestAnimationFrame(() => {
      placing = 0;
      const before = grid.columns;
      if (newWidth) readColumns();
      newWidth = false;
      if (grid.columns !== before) redraw(view());
      else place(view());
    });
  }
  window.addEventListener("scroll", placeSoon, { passive: true });
  let width = -1;
  new ResizeObserver((entries) => {
    const now = entries[entries.length - 1].contentRect.width;
    if (now === width) return;
    width = now;
    newWidth = true;
    placeSoon();
  }).observe(space);
  window.addEventListener("resize", () => {
    newWidth = true;
    placeSoon();
  });

  // Redraws the tiles for the current order and filter; returns the time
  // it took, the layout it forces included, in milliseconds.
  function applyFilter() {
    const start = performance.now();
    if (!grid.columns) readColumns();
    // A new answer starts at its first tile.
    let v = view();
    if (v.scrolled > 0) {
      window.scrollTo(0, grid.top);
      v = { scrolled: 0, row: 0, rows: window.innerHeight / grid.pitch };
    }
    const order = state.keyOrder ? keyOrder : colourOrder;
    visible = filter.select(order, state.filter);
    const text = F.filterText(state.filter);
    shown.textContent = String(visible.length);
    empty.hidden = visible.length > 0 || text === "";
    if (!empty.hidden) empty.replaceChildren("No colour matches \u201c", isolated(state.filter.trim()), "\u201d.");
    active = 0;
    redraw(v);
    void tiles.offsetHeight;
    const ms = performance.now() - start;
    root.dataset.filterMs = ms.toFixed(2);
    const first = tiles.firstElementChild;
    if (first) {
      const r = first.getBoundingClientRect();
      root.dataset.firstTile = [r.left, r.top + window.scrollY, r.width, r.height].map(Math.round).join(",");
    }
    return ms;
  }

  // Copying (page.js): the hex goes to the clipboard, a "Copied" note shows
  // on what was pressed for a moment, and the status line says it.
  const copy = P.copier(copyStatus);

  // The tile at a position, if it is in the page.
  function tileAt(position) {
    return position >= drawn.first && position < drawn.end ? tiles.children[position - drawn.first] : null;
  }

  function setActive(position, focus) {
    const before = tileAt(active);
    if (before) before.tabIndex = -1;
    active = position;
    const t = tileAt(active);
    if (!t) return;
    t.tabIndex = 0;
    if (focus) t.focus({ preventScroll: true });
  }

  // Scrolls the least that shows the row of `position` whole, and places the tiles.
  function reveal(position) {
    const row = Math.floor(position / grid.columns);
    const v = view(), perScreen = (window.innerHeight - grid.gap) / grid.pitch;
    const margin = grid.scaled ? 0 : 12 / grid.pitch;  // the grid's margin, as rows
    let to = null;
    if (row < v.row) to = row - margin;
    else if (row + 1 > v.row + Math.min(v.rows, perScreen)) to = row + 1 - perScreen + margin;
    // The first row shows with the fields above it.
    if (to !== null) window.scrollTo(0, row === 0 ? 0 : Math.max(0, scrollForRow(to)));
    place(view());
  }

  tiles.addEventListener("click", (e) => {
    const t = e.target.closest(".tile");
    if (!t) return;
    setActive(Number(t.dataset.position), false);
    copy(t);
  });
  tiles.addEventListener("keydown", (e) => {
    if (!e.target.closest(".tile") || e.altKey || e.ctrlKey || e.metaKey) return;
    const columns = grid.columns;
    const steps = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns, ArrowDown: columns };
    let to;
    if (e.key in steps) to = active + steps[e.key];
    else if (e.key === "Home") to = 0;
    else if (e.key === "End") to = visible.length - 1;
    else return;
    e.preventDefault();
    if (to < 0 || to >= visible.length) return;
    reveal(to);
    setActive(to, true);
  });
  tiles.addEventListener("focusin", (e) => {
    const t = e.target.closest(".tile");
    if (t && Number(t.dataset.position) !== active) setActive(Number(t.dataset.position), false);
  });
  nearest.addEventListener("click", (e) => {
    const answer = e.target.closest("button");
    if (answer) copy(answer);
  });

  function applyNear() {
    const start = performance.now();
    nearest.replaceChildren();
    placeSoon();  // the answers move the grid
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
      const name = nameOf(i), hex = hexOf(i);
      li.dataset.name = name;
      li.dataset.hex = hex;
      li.dataset.difference = differences[i].toFixed(2);
      const answer = document.createElement("button");
      answer.type = "button";
      answer.title = name;
      const chip = span("", "chip");
      chip.style.backgroundColor = hex;
      answer.append(chip, isolated(name, "name"), span(hex + " \u0394E " + li.dataset.difference, "difference"));
      li.append(answer);
      part.append(li);
    }
    nearest.append(part);
    nearStatus.textContent = n === 0 ? "The database is empty." : "Nearest to " + C.hex(colour[0], colour[1], colour[2]) + " by CIEDE2000 (press one to copy it):";
    void nearest.offsetHeight;
    root.dataset.nearMs = (performance.now() - start).toFixed(2);
  }

  // The fragment: near=rrggbb and filter=TEXT (URL-encoded), joined by &.
  // With no near= in it, the page opens on the colour it was written with.
  function readFragment() {
    const fields = P.readFragment(["near", "filter"]);
    state.near = fields.near !== undefined ? fields.near : nearBox.defaultValue;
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
  // The answers first: they sit above the grid and move it, and the tiles
  // are placed for where the grid then is (placed before, a list of answers
  // taken away would leave the view's foot without tiles until a frame).
  window.addEventListener("hashchange", () => {
    readFragment();
    applyNear();
    applyFilter();
  });

  readFragment();
  applyNear();
  applyFilter();
  // The folded names are needed from the first letter typed; they are made
  // once the first tiles are on the screen.
  requestAnimationFrame(() => setTimeout(() => filter.warm(colourOrder), 0));
})();
