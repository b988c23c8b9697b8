-- random_requests.lua - wrk's requests for bench/serve.sh and
-- bench/http_layers.sh: BENCH_VALUES random colours a request (1 unless
-- set), from a fixed seed for each of wrk's threads, so that every server
-- loaded gets the same URLs, then BENCH_SUFFIX; with BENCH_VALUES "names",
-- a name search for a random line of queries.txt (in wrk's folder), then
-- BENCH_SUFFIX; with "health", /health.
local values = os.getenv("BENCH_VALUES") or "1"
local suffix = os.getenv("BENCH_SUFFIX") or ""
local count = tonumber(values)
local queries = {}
if values == "names" then
  for line in io.lines("queries.txt") do queries[#queries + 1] = line:gsub(" ", "%%20") end
end
local threads = 0
function setup(thread)
  threads = threads + 1
  thread:set("seed", 7919 * threads)
end
function init(args)
  math.randomseed(seed)
end
function request()
  if values == "health" then return wrk.format("GET", "/health") end
  if count == nil then
    return wrk.format("GET", "/v1/names/?name=" .. queries[math.random(1, #queries)] .. suffix)
  end
  local v = {}
  for i = 1, count do v[i] = string.format("%06x", math.random(0, 0xffffff)) end
  return wrk.format("GET", "/v1/?values=" .. table.concat(v, ",") .. suffix)
end
