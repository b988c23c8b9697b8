// nearest_color.js - names each colour of QUERIES (#rrggbb, one a line) with
// npm's nearest-color over the colour list LIST ("R G B name" lines), in
// one node process, for bench/near_batch.sh: "#rrggbb<tab>name" a line.
//   node nearest_color.js MODULE_DIR LIST QUERIES
"use strict";
const fs = require("fs");
const path = require("path");
const [moduleDir, list, queries] = process.argv.slice(2);
const colours = {};
for (const line of fs.readFileSync(list, "utf8").split("\n")) {
  const m = /^\s*(\d+)\s+(\d+)\s+(\d+)\s+(.*)$/.exec(line);
  if (!m) continue;
  colours[m[4].toLowerCase()] = "#" + [m[1], m[2], m[3]].map((v) => Number(v).toString(16).padStart(2, "0")).join("");
}
const nearest = require(path.resolve(moduleDir, "node_modules", "nearest-color")).from(colours);
const out = [];
for (const q of fs.readFileSync(queries, "utf8").split("\n")) if (q) out.push(q + "\t" + nearest(q).name);
process.stdout.write(out.join("\n") + "\n");
