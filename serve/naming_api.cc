// naming_api.cc - the routes and their answers; see naming_api.h.
#include "naming_api.h"

#include <string>

#include "colour_fields.h"
#include "colour_text.h"
#include "json_text.h"
#include "serve_limits.h"
#include "swatch.h"
#include "url_query.h"
#include "utf8_text.h"

namespace tintab {
namespace {

constexpr std::string_view kJson = "application/json; charset=utf-8";
constexpr std::string_view kSvg = "image/svg+xml; charset=utf-8";
constexpr std::string_view kHtml = "text/html; charset=utf-8";
// Answers that change when a list is rebuilt may be kept, but are checked
// with their ETag before each use; a swatch depends on its URL alone.
constexpr std::string_view kRevalidate = "no-cache";
constexpr std::string_view kSwatchCache = "public, max-age=86400";
constexpr std::string_view kNoStore = "no-store";

Answer answer(int status, std::string_view type, std::string_view cache, std::string body) {
  Answer a;
  a.status = status;
  a.content_type = type;
  a.cache_control = cache;
  a.body = std::make_shared<const Body>(make_body(std::move(body)));
  return a;
}

Answer refusal(int status, std::string_view message) {
  return answer(status, kJson, kNoStore, error_json(status, message));
}

// A value a client sent, quoted for a message: escaped, and cut short.
std::string quoted_value(std::string_view value) {
  constexpr std::size_t kShown = 40;
  if (value.size() <= kShown) return quoted_for_message(value);
  return quoted_for_message(value.substr(0, kShown)) + "...";
}

// The parameters of a query, each to be given at most once.
class Parameters {
 public:
  explicit Parameters(const std::vector<QueryParameter>& query) : query_(query) {}

  // The value of `name`; nullptr when it is not given. Sets `twice` when
  // it is given more than once.
  const std::string* get(std::string_view name) {
    const std::string* found = nullptr;
    for (const QueryParameter& p : query_) {
      if (p.name != name) continue;
      if (found != nullptr) twice_ = std::string(name);
      found = &p.value;
    }
    return found;
  }
  const std::string& twice() const { return twice_; }

 private:
  const std::vector<QueryParameter>& query_;
  std::string twice_;
};

// The list that list=NAME names (the first one when not given), or the
// refusal for a name that none has or a list not loaded.
struct ChosenList {
  std::shared_ptr<const LoadedList> list;
  std::string name;
  std::optional<Answer> refusal;
};
ChosenList choose_list(const std::string* name, std::span<const std::shared_ptr<const ListState>> lists) {
  ChosenList chosen;
  const ListState* state = nullptr;
  if (name == nullptr) {
    state = lists.front().get();
  } else {
    for (const auto& s : lists)
      if (s->name == *name) state = s.get();
  }
  if (state == nullptr) {
    chosen.refusal = refusal(404, "unknown list " + quoted_value(*name) + ": /v1/lists/ gives the lists served");
    return chosen;
  }
  chosen.name = state->name;
  chosen.list = state->serving;
  if (chosen.list == nullptr) {
    const std::string why = state->trouble.empty() ? "it is still loading" : state->trouble;
    chosen.refusal = refusal(503, "list " + quoted_for_message(state->name) + " is not loaded: " + why);
  }
  return chosen;
}

// The JSON string of a stored name: as it is when it is UTF-8, with U+FFFD
// for each stray byte when not.
std::string name_json(std::string_view key) {
  return is_valid_utf8(key) ? json_string_body(key) : json_string_body(repaired_utf8(key));
}

// Holds a place at the gate for as long as it lives, when it got one.
class GatePlace {
 public:
  explicit GatePlace(UniqueGate* gate) : gate_(gate) {
    if (gate_ != nullptr && gate_->running.fetch_add(1) >= gate_->most) {
      gate_->running.fetch_sub(1);
      gate_ = nullptr;
      refused_ = true;
    }
  }
  ~GatePlace() {
    if (gate_ != nullptr) gate_->running.fetch_sub(1);
  }
  GatePlace(const GatePlace&) = delete;
  GatePlace& operator=(const GatePlace&) = delete;
  bool refused() const { return refused_; }

 private:
  UniqueGate* gate_;
  bool refused_ = false;
};

Answer answer_names(Parameters& parameters, std::span<const std::shared_ptr<const ListState>> lists,
                    UniqueGate* gate) {
  const std::string* values = parameters.get("values");
  const std::string* list = parameters.get("list");
  const std::string* unique = parameters.get("noduplicates");
  if (!parameters.twice().empty()) return refusal(400, parameters.twice() + " is given more than once");
  if (values == nullptr || values->empty())
    return refusal(400, "give the colours to name: values=HEX[,HEX...], as values=aaffcc,5d6e7f");
  bool noduplicates = false;
  if (unique != nullptr) {
    if (*unique == "true") {
      noduplicates = true;
    } else if (*unique != "false") {
      return refusal(400, "bad value " + quoted_value(*unique) + " for noduplicates: give true or false");
    }
  }
  std::size_t count = 1;
  for (const char c : *values) count += c == ',';
  if (count > kMaxValues)
    return refusal(400, std::to_string(count) + " values: a request takes at most " + std::to_string(kMaxValues));
  if (noduplicates && count > kMaxUniqueValues)
    return refusal(400, std::to_string(count) + " values: a request with noduplicates=true takes at most " +
                            std::to_string(kMaxUniqueValues));
  std::vector<Rgb8> targets;
  targets.reserve(count);
  std::string_view rest = *values;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    const std::optional<Rgb8> colour = parse_hex_value(item);
    if (!colour)
      return refusal(400, "bad hex " + quoted_value(item) + " in values: give 6 or 3 hex digits, as aaffcc or afc");
    targets.push_back(*colour);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  const ChosenList chosen = choose_list(list, lists);
  if (chosen.refusal) return *chosen.refusal;
  const ColourSnapshot& snapshot = chosen.list->snapshot();

  std::vector<NearColour> named;
  named.reserve(targets.size());
  if (noduplicates) {
    const GatePlace place(targets.size() > kSmallUniqueValues ? gate : nullptr);
    if (place.refused())
      return refusal(503, "too many large noduplicates requests are being answered: ask again shortly");
    UniqueResult result = snapshot.nearest_unique(targets);
    if (!result.ok()) return refusal(400, "noduplicates: " + result.error);
    named = std::move(result.answers);
  } else {
    for (const Rgb8& target : targets) {
      NearResult result = snapshot.nearest(target, 1);
      if (result.answers.empty()) break;
      named.push_back(std::move(result.answers.front()));
    }
  }
  if (named.size() != targets.size())
    return refusal(404, "list " + quoted_for_message(chosen.name) + " holds no record to name a colour by");

  std::string body = "{\"paletteTitle\":\"" + name_json(named.front().key) + "\",\"colors\":[";
  body.reserve(64 + named.size() * 480);
  for (std::size_t i = 0; i < named.size(); ++i) {
    const NearColour& n = named[i];
    const Rgb8 colour = rgb8_from_ints(n.intensities.red, n.intensities.green, n.intensities.blue).value_or(Rgb8{});
    if (i > 0) body += ',';
    const std::string key = is_valid_utf8(n.key) ? n.key : repaired_utf8(n.key);
    body += named_colour_json(key, colour, targets[i], n.difference);
  }
  body += "]}\n";
  return answer(200, kJson, kRevalidate, std::move(body));
}

Answer answer_swatch(Parameters& parameters) {
  const std::string* colour = parameters.get("color");
  const std::string* name = parameters.get("name");
  if (!parameters.twice().empty()) return refusal(400, parameters.twice() + " is given more than once");
  if (colour == nullptr) return refusal(400, "give the colour of the swatch: color=HEX, as color=aaffcc");
  const std::optional<Rgb8> rgb = parse_hex_value(*colour);
  if (!rgb) return refusal(400, "bad hex " + quoted_value(*colour) + " in color: give 6 or 3 hex digits, as aaffcc or afc");
  std::optional<std::string_view> shown;
  if (name != nullptr) shown = *name;
  return answer(200, kSvg, kSwatchCache, swatch_svg(*rgb, shown));
}

Answer answer_lists(std::span<const std::shared_ptr<const ListState>> lists) {
  std::string body = "{\"lists\":[";
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const ListState& s = *lists[i];
    if (i > 0) body += ',';
    body += "{\"name\":\"" + name_json(s.name) + "\",\"records\":";
    body += s.serving ? std::to_string(s.serving->snapshot().size()) : "null";
    body += ",\"loaded\":";
    if (s.serving) {
      body += '"';
      body += s.serving->loaded_at();
      body += '"';
    } else {
      body += "null";
    }
    body += ",\"error\":";
    if (s.trouble.empty()) {
      body += "null";
    } else {
      body += '"';
      body += json_string_body(s.trouble);
      body += '"';
    }
    body += "}";
  }
  body += "]}\n";
  return answer(200, kJson, kRevalidate, std::move(body));
}

Answer answer_health(std::span<const std::shared_ptr<const ListState>> lists) {
  std::string waiting;
  for (const auto& s : lists)
    if (s->serving == nullptr) waiting += (waiting.empty() ? "\"" : ",\"") + name_json(s->name) + "\"";
  if (!waiting.empty())
    return answer(503, kJson, kNoStore, "{\"status\":\"loading\",\"waiting\":[" + waiting + "]}\n");
  return answer(200, kJson, kNoStore, "{\"status\":\"ok\",\"lists\":" + std::to_string(lists.size()) + "}\n");
}

Answer answer_chart(Parameters& parameters, std::span<const std::shared_ptr<const ListState>> lists) {
  const std::string* list = parameters.get("list");
  if (!parameters.twice().empty()) return refusal(400, parameters.twice() + " is given more than once");
  const ChosenList chosen = choose_list(list, lists);
  if (chosen.refusal) return *chosen.refusal;
  Answer a;
  a.content_type = kHtml;
  a.cache_control = kRevalidate;
  // The page is the loaded list's: the answer holds the list while it is sent.
  a.body = std::shared_ptr<const Body>(chosen.list, &chosen.list->chart_page());
  return a;
}

}  // namespace

std::string error_json(int status, std::string_view message) {
  return "{\"error\":{\"status\":" + std::to_string(status) + ",\"message\":\"" + json_string_body(message) + "\"}}\n";
}

std::optional<Rgb8> parse_hex_value(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Only hex digits: the colour parser's other forms (R,G,B, blanks) would
  // clash with the commas between values.
  if (text.size() != 3 && text.size() != 6) return std::nullopt;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return std::nullopt;
  ColourValue colour;
  std::string hex = "#";
  hex += text;
  if (!parse_colour(hex, &colour)) return std::nullopt;
  return rgb8_from_ints(colour.red, colour.green, colour.blue);
}

Answer answer_request(std::string_view method, std::string_view target,
                      std::span<const std::shared_ptr<const ListState>> lists, UniqueGate* gate) {
  if (target.size() > kMaxTargetBytes)
    return refusal(414, "the URL is " + std::to_string(target.size()) + " bytes long: it may be at most " +
                            std::to_string(kMaxTargetBytes));
  if (method != "GET" && method != "HEAD")
    return refusal(405, "method " + quoted_value(method) + " is not served: use GET or HEAD");
  const RequestTarget parsed = parse_request_target(target);
  if (!parsed.error.empty()) return refusal(400, parsed.error);
  Parameters parameters(parsed.query);
  const std::string& path = parsed.path;
  if (path == "/v1/" || path == "/v1") return answer_names(parameters, lists, gate);
  if (path == "/v1/swatch/" || path == "/v1/swatch") return answer_swatch(parameters);
  if (path == "/v1/lists/" || path == "/v1/lists") return answer_lists(lists);
  if (path == "/health") return answer_health(lists);
  if (path == "/") return answer_chart(parameters, lists);
  return refusal(404, "no such path " + quoted_value(path) + ": the paths served are /v1/, /v1/swatch/, /v1/lists/, / and /health");
}

}  // namespace tintab
