#!/usr/bin/env bash
# api_compat.sh - tintab-serve against the Node naming service's own HTTP
# tests: the npm package color-name-api 0.131.0 is installed in a scratch
# folder, the lists its tests name (default, bestOf, short, basic) are
# written there as colour lists from the colour data packages it depends
# on, and tintab-serve serves those lists while the package's test/test.js,
# test/gzip-headers.test.js and test/test-exhausted-colors.js run unchanged
# with PORT set, and the OpenAPI part of test/test-well-known.js is checked.
# Then both services name the same 1,000 seeded colours, and every field of
# every answer is compared: where both name a colour by the same record,
# every field; where they name it by different records, which is nearer by
# CIEDE2000, and the fields of the Node service's record as tintab-serve
# gives them (its search is not exact: tintab-serve's must never be the
# farther one).
#   bench/api_compat.sh [BUILD_DIR]
# The package, its lists and everything else here live in the scratch
# folder alone, and go with it; nothing of them is kept. Exits 1 when a
# test fails or a field differs.
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
serve=$build/pgms/utils/tintab-serve
. "$here/timing.sh"
need "$serve"
for tool in node npm curl; do
  command -v "$tool" >/dev/null || { echo "api_compat.sh: $tool is missing (node and npm are Node.js's; scripts/setup --tests installs curl)" >&2; exit 1; }
done
enter_scratch
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT

mkdir npm
(cd npm && npm install --no-audit --no-fund --loglevel=error color-name-api@0.131.0 >/dev/null)
package=$work/npm/node_modules/color-name-api

# The lists, each with header comments that say what it is.
mkdir lists
(cd npm && node --input-type=module -e '
import fs from "fs";
import colorNameLists from "color-name-lists";
import { colornames as all } from "color-name-list";
import { colornames as bestOf } from "color-name-list/bestof";
import { colornames as short } from "color-name-list/short";
const lists = {
  default: [all, { title: "Handpicked Color Names", description: "The color-name-list package: every name." }],
  bestOf: [bestOf, { title: "Best of Color Names", description: "The color-name-list package: its best names." }],
  short: [short, { title: "Short Color Names", description: "The color-name-list package: names of 12 characters at most." }],
  basic: [colorNameLists.lists.basic, colorNameLists.meta.basic || {}],
};
for (const [key, [colours, meta]] of Object.entries(lists)) {
  const lines = [];
  for (const field of ["title", "description", "source", "license"])
    if (meta[field]) lines.push(`! ${field}: ${String(meta[field]).replace(/\s+/g, " ")}`);
  for (const c of colours) {
    const h = (c.hex || c.value).replace("#", "");
    lines.push(`${parseInt(h.slice(0, 2), 16)} ${parseInt(h.slice(2, 4), 16)} ${parseInt(h.slice(4, 6), 16)} ${c.name}`);
  }
  fs.writeFileSync(`../lists/${key}.txt`, lines.join("\n") + "\n");
}')
for l in default bestOf short basic; do echo "list $l: $(grep -vc '^!' "lists/$l.txt") names"; done

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_for() {  # URL: until it answers 200, 30 s at most
  for _ in $(seq 3000); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "$1" 2>/dev/null)" = 200 ] && return 0
    sleep 0.01
  done
  echo "api_compat.sh: $1 never answered" >&2
  exit 1
}

port=$(free_port)
"$serve" --quiet --listen=127.0.0.1:"$port" lists/default.txt lists/bestOf.txt lists/short.txt lists/basic.txt \
  2>serve.log &
pids+=($!)
wait_for "http://127.0.0.1:$port/health"
sed 's/^/  /' serve.log

failed=0
run_test() {  # NAME COMMAND...: runs one of the package's tests and prints its result
  local name=$1 status=0
  shift
  echo
  echo "== $name"
  (cd "$package" && PORT=$port "$@") > test.out 2>&1 || status=$?
  sed 's/^/  /' test.out
  if [ "$status" -eq 0 ]; then echo "PASS $name"; else echo "FAIL $name (status $status)"; failed=1; fi
}
run_test test/test.js node test/test.js
run_test test/gzip-headers.test.js node test/gzip-headers.test.js
run_test test/test-exhausted-colors.js node test/test-exhausted-colors.js
# test-well-known.js also asks for security.txt and ai-plugin.json, which
# tintab-serve does not serve: its OpenAPI part, as it checks it.
run_test "test/test-well-known.js (its /.well-known/openapi.json part)" node --input-type=module -e '
const res = await fetch(`http://127.0.0.1:${process.env.PORT}/.well-known/openapi.json`);
if (!res.ok) throw new Error(`HTTP ${res.status}`);
const data = await res.json();
if (!(data && (data.openapi || data.swagger))) throw new Error("Missing openapi/swagger field in JSON");
if (!data.info || !data.paths) throw new Error("OpenAPI JSON missing required fields (info/paths)");
console.log("✅ /.well-known/openapi.json OK: openapi " + data.openapi + ", " + Object.keys(data.paths).length + " paths");'

# The Node service itself, on the same machine, for the field comparison.
# Its server.js listens on every address: this preload makes it listen on
# 127.0.0.1 and the port chosen here.
cat > listen_local.cjs <<'JS'
const net = require("net");
const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (...args) {
  const done = args.find((a) => typeof a === "function");
  return listen.call(this, Number(process.env.BENCH_PORT), "127.0.0.1", ...(done ? [done] : []));
};
JS
node_port=$(free_port)
(cd "$package" && exec env -u SOCKET NODB=1 ILA_SKIP_INITIAL_RELOAD=true ILA_AUTO_UPDATE=false BENCH_PORT="$node_port" \
  node --require "$work/listen_local.cjs" src/server.js >"$work/node.log" 2>&1) &
pids+=($!)
wait_for "http://127.0.0.1:$node_port/v1/?values=aaffcc"

echo
echo "== fields on 1,000 seeded colours (default list, 10 a request), and 100 name searches"
status=0
(cd npm && TINTAB=$port NODE=$node_port node --input-type=module -e '
let seed = 20270101;
const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
const hexes = Array.from({ length: 1000 }, () => Math.floor(random() * 0x1000000).toString(16).padStart(6, "0"));
const get = async (port, path) => (await fetch(`http://127.0.0.1:${port}${path}`)).json();
const fields = ["name", "hex", "rgb", "hsl", "lab", "luminance", "luminanceWCAG", "bestContrast", "swatchImg",
                "requestedHex", "distance"];
const differ = Object.fromEntries(fields.map((f) => [f, 0]));
const examples = [];
let compared = 0, sameRecord = 0, oursNearer = 0, theirsNearer = 0;
const compare = (o, t, which) => {
  for (const f of which)
    if (JSON.stringify(o[f]) !== JSON.stringify(t[f])) {
      differ[f]++;
      if (examples.length < 10) examples.push(`${t.requestedHex || t.hex} ${f}: tintab-serve ${JSON.stringify(o[f])}, node ${JSON.stringify(t[f])}`);
    }
};
const others = [];
for (let i = 0; i < hexes.length; i += 10) {
  const path = `/v1/?values=${hexes.slice(i, i + 10).join(",")}`;
  const [ours, theirs] = await Promise.all([get(process.env.TINTAB, path), get(process.env.NODE, path)]);
  theirs.colors.forEach((t, j) => {
    const o = ours.colors[j];
    compared++;
    if (o.name === t.name && o.hex === t.hex) {
      sameRecord++;
      compare(o, t, fields);
      return;
    }
    // Another record: the nearer of the two by CIEDE2000, and the fields
    // of the record the Node service chose, as tintab-serve gives them.
    if (o.distance < t.distance) oursNearer++; else theirsNearer++;
    console.log(`  ${t.requestedHex}: tintab-serve names it ${JSON.stringify(o.name)} (${o.hex}, distance ${o.distance}), ` +
                `node ${JSON.stringify(t.name)} (${t.hex}, distance ${t.distance})`);
    others.push(t);
  });
}
for (const t of others) {
  const o = (await get(process.env.TINTAB, `/v1/names/?name=${encodeURIComponent(t.name)}&maxResults=50`)).colors
    .find((c) => c.name === t.name && c.hex === t.hex);
  if (o) compare(o, t, fields.filter((f) => !["swatchImg", "requestedHex", "distance"].includes(f)));
}
console.log(`colours compared: ${compared}; the same record named in ${sameRecord}; another in ${compared - sameRecord} ` +
            `(tintab-serve nearer by CIEDE2000 in ${oursNearer}, node in ${theirsNearer})`);
for (const f of fields) console.log(`  ${f.padEnd(14)} ${differ[f] === 0 ? "same in all" : differ[f] + " differ"}`);
for (const e of examples) console.log("  e.g. " + e);
// Name searches: the names tintab-serve answers are among those
// the Node service finds for the same query (its order ranks by
// similarity), and the fields of a name both give are the same.
let searched = 0, nameFields = 0, nameDiffer = 0, exactFirst = 0, exactAsked = 0;
for (let i = 0; i < 100; i++) {
  const t = (await get(process.env.NODE, `/v1/?values=${hexes[i]}`)).colors[0];
  const q = t.name.length > 5 && i % 2 ? t.name.slice(1, 5) : t.name;
  const path = `/v1/names/?name=${encodeURIComponent(q)}&maxResults=50`;
  const [ours, theirs] = await Promise.all([get(process.env.TINTAB, path), get(process.env.NODE, path)]);
  searched++;
  if (q === t.name) {
    exactAsked++;
    if (ours.colors.length && ours.colors[0].name.toLowerCase() === q.toLowerCase()) exactFirst++;
  }
  const byName = new Map(theirs.colors.map((c) => [c.name, c]));
  for (const o of ours.colors) {
    const n = byName.get(o.name);
    if (!n) continue;
    nameFields++;
    if (fields.some((f) => f in n && JSON.stringify(o[f]) !== JSON.stringify(n[f]))) nameDiffer++;
  }
}
console.log(`name searches: ${searched}; the exact name first in ${exactFirst} of ${exactAsked} that asked for one; ` +
            `${nameFields} names both found, ${nameDiffer} with a field that differs`);
process.exit(Object.values(differ).some((n) => n > 0) || nameDiffer > 0 || theirsNearer > 0 ? 1 : 0);') || status=$?
if [ "$status" -ne 0 ]; then echo "FAIL fields"; failed=1; else echo "PASS fields"; fi

echo
if [ "$failed" -eq 0 ]; then echo "api_compat.sh: every test passed, every field the same"; else echo "api_compat.sh: some failed"; fi
exit "$failed"
