// naming_api.h - the routes of tintab-serve: the naming API (/v1/, its
// swatches, its name search and its lists), the service's description or
// the chart page (/), /health, the OpenAPI document, and CORS preflights. Each request is
// answered from the lists' states as they were when it began, with a JSON
// body that says what was wrong for every request it refuses. No I/O.
#ifndef TINTAB_NAMING_API_H
#define TINTAB_NAMING_API_H

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http_answer.h"
#include "rgb8.h"
#include "served_lists.h"

namespace tintab {

// A colour of values= or color=: "rrggbb" or "rgb" in hex digits of either
// case, with or without a "#" before them.
std::optional<Rgb8> parse_hex_value(std::string_view text);

// The bound on large noduplicates requests solved at once: `running`
// counts them, and `most` may run at a time.
struct UniqueGate {
  std::atomic<unsigned> running{0};
  unsigned most = 1;
};

// Every path served, as the 404 for another one says them; the OpenAPI
// document (openapi.json) describes each.
inline constexpr std::string_view kServedPaths =
    "/, /health, /v1/, /v1/HEX,HEX..., /v1/names/, /v1/names/QUERY, /v1/lists/, /v1/swatch/, /openapi.json, "
    "/openapi.yaml and /.well-known/openapi.json";

// The name search: a query of fewer characters is refused; at most
// kMaxNameResults names, kDefaultNameResults unless maxResults= says.
inline constexpr std::size_t kMinNameQuery = 3;
inline constexpr std::size_t kDefaultNameResults = 20;
inline constexpr std::size_t kMaxNameResults = 50;

// The answer to `method` on `target` (the request line's path and query,
// as sent) from `lists`, the first of which is the default; with `gate`,
// large noduplicates requests are bounded by it. `accept` is the request's
// Accept header: / gives the chart page to one that asks for HTML, and
// the service's description in JSON to any other.
Answer answer_request(std::string_view method, std::string_view target,
                      std::span<const std::shared_ptr<const ListState>> lists, UniqueGate* gate = nullptr,
                      std::string_view accept = {});

// A refusal: `status` with the JSON error body below.
Answer refusal_answer(int status, std::string_view message);

// The JSON error body: {"error":{"status":STATUS,"message":"MESSAGE"}}.
std::string error_json(int status, std::string_view message);

}  // namespace tintab

#endif  // TINTAB_NAMING_API_H
