// page.js - what the colour chart and the release page share, beside the
// filter (name_filter.js): names put in the page as isolated text, copying
// a hex on a click or a key with a note that says so, a group of buttons
// with one tab stop that the arrow keys, Home and End move through (the
// release page's; the chart's virtual grid moves its own), and the fragment
// that keeps the page's fields (#name=value&...).
"use strict";
var TintabPage = (function () {
  // A name as text of its own direction, so that a right-to-left name turns
  // nothing around it.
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

  // Copying: the hex of what was pressed (its data-hex, or its nearest
  // holder's) goes to the clipboard, a "Copied" note shows on it for a
  // moment, and the status line (a live region) says it. Returns copy(element).
  function copier(status) {
    let copiedTimer = 0;
    return async function copy(element) {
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
      status.classList.remove("faded");
      if (!done) {
        status.replaceChildren("Could not copy " + hex + ": the browser did not allow it.");
        return;
      }
      const note = span("Copied", "copied");
      note.setAttribute("aria-hidden", "true");
      element.append(note);
      status.replaceChildren("Copied " + hex + " (", isolated(name), ")");
      copiedTimer = setTimeout(() => {
        note.remove();
        status.classList.add("faded");
      }, 3000);
    };
  }

  // A group of buttons with one tab stop, the active one. ArrowLeft and
  // ArrowRight move by one, ArrowUp and ArrowDown by a row of the group's
  // grid, Home and End to the ends; a click or a focus makes a button the
  // active one. The group need not have every button drawn:
  //   count()       how many positions there are
  //   element(i)    the button drawn at position i, if it is
  //   ensure(i)     draws the buttons up to position i
  //   press(button) what a click does (the keys press a button by themselves)
  function RovingGroup(container, options) {
    this.container = container;
    this.options = options;
    this.active = 0;
    const positionOf = (button) => {
      for (let i = 0; options.element(i); ++i) if (options.element(i) === button) return i;
      return -1;
    };
    container.addEventListener("click", (e) => {
      const b = e.target.closest("button");
      if (!b || !container.contains(b) || positionOf(b) < 0) return;
      this.setActive(positionOf(b), false);
      options.press(b);
    });
    container.addEventListener("keydown", (e) => {
      if (!e.target.closest("button") || e.altKey || e.ctrlKey || e.metaKey) return;
      const columns = this.columns();
      const steps = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns, ArrowDown: columns };
      let to;
      if (e.key in steps) to = this.active + steps[e.key];
      else if (e.key === "Home") to = 0;
      else if (e.key === "End") to = options.count() - 1;
      else return;
      e.preventDefault();
      if (to < 0 || to >= options.count()) return;
      options.ensure(to);
      this.setActive(to, true);
    });
    container.addEventListener("focusin", (e) => {
      const b = e.target.closest("button");
      if (b && b !== options.element(this.active)) {
        const at = positionOf(b);
        if (at >= 0) this.setActive(at, false);
      }
    });
  }

  // The tabIndex of a button drawn at `position`.
  RovingGroup.prototype.tabIndexFor = function (position) {
    return position === this.active ? 0 : -1;
  };

  RovingGroup.prototype.setActive = function (position, focus) {
    const was = this.options.element(this.active);
    if (was) was.tabIndex = -1;
    this.active = position;
    const now = this.options.element(position);
    now.tabIndex = 0;
    if (focus) now.focus();
  };

  // Back to the first position, for a group drawn anew.
  RovingGroup.prototype.reset = function () {
    this.active = 0;
  };

  RovingGroup.prototype.columns = function () {
    return Math.max(1, getComputedStyle(this.container).gridTemplateColumns.split(" ").filter(Boolean).length);
  };

  // The fragment's fields, name=value (URL-encoded) joined by &: those of
  // `names` that it has, as an object.
  function readFragment(names) {
    const fields = {};
    for (const part of location.hash.replace(/^#/, "").split("&")) {
      const eq = part.indexOf("=");
      if (eq < 0 || !names.includes(part.slice(0, eq))) continue;
      try {
        fields[part.slice(0, eq)] = decodeURIComponent(part.slice(eq + 1).replace(/\+/g, " "));
      } catch (e) {
        continue;
      }
    }
    return fields;
  }

  // Puts [name, value] pairs in the fragment, in their order, without a new
  // entry in the history; an empty value leaves its name out.
  function writeFragment(pairs) {
    const parts = pairs.filter(([, value]) => value !== "").map(([name, value]) => name + "=" + encodeURIComponent(value));
    const hash = parts.length ? "#" + parts.join("&") : "";
    if (hash !== location.hash) history.replaceState(null, "", hash || location.pathname + location.search);
  }

  return { isolated, span, copier, RovingGroup, readFragment, writeFragment };
})();
if (typeof module === "object" && module.exports) module.exports = TintabPage;
