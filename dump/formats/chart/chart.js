// chart.js - the colour chart page: renders a tile per record from the
// page's JSON block (greys first, then hue families; or key order), filters
// the tiles by name, names a colour by its 10 nearest records, and keeps
// the location's fragment (#near=rrggbb&filter=TEXT) in step with both.
// Only the first tiles of the current order and filter are in the page;
// more are added as the reader scrolls to the end.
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
  const filterBox = document.getElementById("filter");
  const nearBox = document.getElementById("near");
  const picker = document.getElementById("picker");
  const orderButton = document.getElementById("order");
  const shown = document.getElementById("shown");
  const nearest = document.getElementById("nearest");
  const nearStatus = document.getElementById("near-status");
  document.getElementById("total").textContent = String(n);

  const state = { filter: "", near: "", keyOrder: false };
  let visible = colourOrder;
  let rendered = 0;

  function tile(i) {
    const t = document.createElement("div");
    t.className = "tile";
    t.dataset.name = names[i];
    t.dataset.hex = hexes[i];
    t.style.backgroundColor = hexes[i];
    t.style.color = texts[i];
    const name = document.createElement("span");
    name.className = "name";
    name.textContent = names[i];
    const hex = document.createElement("span");
    hex.className = "hex";
    hex.textContent = hexes[i];
    const rgb = document.createElement("span");
    rgb.className = "rgb";
    rgb.textContent = rgbs[3 * i] + " " + rgbs[3 * i + 1] + " " + rgbs[3 * i + 2];
    t.append(name, hex, rgb);
    return t;
  }

  function renderMore() {
    const end = Math.min(visible.length, rendered + kChunk);
    if (end === rendered) return;
    const part = document.createDocumentFragment();
    for (; rendered < end; ++rendered) part.append(tile(visible[rendered]));
    tiles.append(part);
  }

  // Redraws the tiles for the current order and filter; returns the time
  // it took, the layout it forces included, in milliseconds.
  function applyFilter() {
    const start = performance.now();
    const order = state.keyOrder ? keyOrder : colourOrder;
    const text = C.fold(state.filter);
    visible = text === "" ? order : order.filter((i) => folded[i].includes(text));
    shown.textContent = String(visible.length);
    tiles.replaceChildren();
    rendered = 0;
    renderMore();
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

  function applyNear() {
    const start = performance.now();
    nearest.replaceChildren();
    const text = state.near.trim();
    const colour = text === "" ? null : C.parseColour(text);
    if (text !== "" && colour === null) {
      nearStatus.textContent = "Give #rrggbb, rrggbb or R,G,B, each from 0 to 255.";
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
      const chip = document.createElement("span");
      chip.className = "chip";
      chip.style.backgroundColor = hexes[i];
      const name = document.createElement("span");
      name.textContent = names[i];
      const hex = document.createElement("span");
      hex.className = "difference";
      hex.textContent = hexes[i] + " \u0394E " + li.dataset.difference;
      li.append(chip, name, hex);
      part.append(li);
    }
    nearest.append(part);
    nearStatus.textContent = n === 0 ? "The database is empty." : "Nearest to " + C.hex(colour[0], colour[1], colour[2]) + " by CIEDE2000:";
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
    const colour = C.parseColour(state.near.trim());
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
  orderButton.addEventListener("click", () => {
    state.keyOrder = !state.keyOrder;
    orderButton.setAttribute("aria-pressed", String(state.keyOrder));
    orderButton.textContent = state.keyOrder ? "Colour order" : "Key order";
    applyFilter();
  });
  window.addEventListener("hashchange", () => {
    readFragment();
    applyFilter();
    applyNear();
  });
  if ("IntersectionObserver" in window) {
    new IntersectionObserver((entries) => {
      if (!entries.some((e) => e.isIntersecting)) return;
      do renderMore();
      while (rendered < visible.length && more.getBoundingClientRect().top < window.innerHeight + 800);
    }, { rootMargin: "800px" }).observe(more);
  } else {
    window.addEventListener("scroll", () => {
      if (more.getBoundingClientRect().top < window.innerHeight + 800) renderMore();
    });
  }

  readFragment();
  applyFilter();
  applyNear();
})();
