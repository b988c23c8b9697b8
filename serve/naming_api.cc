// naming_api.cc - the routes and their answers; see naming_api.h.
#include "naming_api.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "colour_fields.h"
#include "colour_text.h"
#include "json_text.h"
#include "list_line.h"
#include "name_search.h"
#include "serve_files.h"
#include "tintab_version.h"
#include "serve_limits.h"
#include "swatch.h"
#include "url_query.h"
#include "utf8_text.h"

namespace tintab {
namespace {

// Turns a request's method, target and Accept header into an Answer, as JSON, SVG, HTML or YAML.
// The flow starts in answer_request, which checks length and method, splits the target and picks a
// route by path; the route reads its parameters, settles which list to use and builds the body.
// Each route makes its Parameters lookups first and tests twice() after them, because a repeat is
// noticed only during a lookup. Bad input becomes an error Answer that is returned early, not
// thrown. Lists arrive as shared pointers, so a chosen one stays alive while its answer is built.
constexpr std::string_view kJson = "application/json; charset=utf-8";
constexpr std::string_view kSvg = "image/svg+xml; charset=utf-8";
constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kYaml = "application/yaml; charset=utf-8";
// Answers that change when a list is rebuilt may be kept, but are checked
// with their ETag before each use; a swatch depends on its URL alone.
constexpr std::string_view kRevalidate = "no-cache";
// max-age counts seconds, so 86400 lets browsers and shared caches reuse a swatch for one day
// without asking again.
constexpr std::string_view kSwatchCache = "public, max-age=86400";
// For answers true only at this moment: refusals, such as a 503 while a list loads, and health
// reports.
constexpr std::string_view kNoStore = "no-store";

// The body is taken by value and moved into a shared, constant Body, so the Answer can be copied
// without copying the text.
Answer answer(int status, std::string_view type, std::string_view cache, std::string body) {
  Answer a;
  a.status = status;
  a.content_type = type;
  a.cache_control = cache;
  a.body = std::make_shared<const Body>(make_body(std::move(body)));
  return a;
}

// Goes out as no-store whatever the status, so a client that retries after a 503 or 404 reaches
// the server again.
Answer refusal(int status, std::string_view message) {
  return answer(status, kJson, kNoStore, error_json(status, message));
}

// A value a client sent, quoted for a message: escaped, and cut short.
std::string quoted_value(std::string_view value) {
  // The limit counts bytes before escaping: a 40-byte value is shown whole, a 41-byte one as its
  // first 40 bytes and three dots.
  constexpr std::size_t kShown = 40;
  if (value.size() <= kShown) return quoted_for_message(value);
  return quoted_for_message(value.substr(0, kShown)) + "...";
}

// The parameters of a query, each to be given at most once.
class Parameters {
 public:
  // Keeps a reference, not a copy: the query vector must outlive this object and the pointers that
  // get() returns.
  explicit Parameters(const std::vector<QueryParameter>& query) : query_(query) {}

  // The value of `name`; nullptr when it is not given. Sets `twice` when
  // it is given more than once.
  const std::string* get(std::string_view name) {
    // The loop runs to the end instead of stopping at the first match, since that is how a repeat
    // is found. With a=1&a=2 it returns "2" and records "a". A parameter that no route looks up is
    // ignored, repeated or not.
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
  // Shared ownership: the list stays alive while an answer is made from it, even if its ListState
  // lets go of it meanwhile. It is null whenever `refusal` is set, so callers test `refusal`
  // first.
  std::shared_ptr<const LoadedList> list;
  std::string name;
  std::optional<Answer> refusal;
};
ChosenList choose_list(const std::string* name, std::span<const std::shared_ptr<const ListState>> lists) {
  ChosenList chosen;
  const ListState* state = nullptr;
  // Without a name the first list is the default, so `lists` must not be empty here. It also means
  // `state` can be null below only when a name was given, which is why the 404 message may
  // dereference `name`.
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
  // A known name with nothing loaded is a 503, not a 404: the same request can succeed later. The
  // reason shown is the recorded trouble, or that loading is still under way when there is none.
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
  // Counts itself in first and looks at the count before it, so two threads cannot both take the
  // last place. With `most` at 2, the third caller reads 2, takes its own count back and is
  // refused. A null gate means no limit: nothing is counted or refused.
  explicit GatePlace(UniqueGate* gate) : gate_(gate) {
    if (gate_ != nullptr && gate_->running.fetch_add(1) >= gate_->most) {
      gate_->running.fetch_sub(1);
      // The place was given back just above; clearing the pointer keeps the destructor from giving
      // it back a second time.
      gate_ = nullptr;
      refused_ = true;
    }
  }
  ~GatePlace() {
    if (gate_ != nullptr) gate_->running.fetch_sub(1);
  }
  // A copy would give the same place back twice, and the count would then let too many in.
  GatePlace(const GatePlace&) = delete;
  GatePlace& operator=(const GatePlace&) = delete;
  bool refused() const { return refused_; }

 private:
  UniqueGate* gate_;
  bool refused_ = false;
};

// The list goodnamesonly=true stands for.
constexpr std::string_view kGoodNamesList = "bestOf";

// list=, or goodnamesonly=true's list when list= is not given; a refusal
// for a bad goodnamesonly or one whose list is not served.
struct ListAsked {
  const std::string* name = nullptr;
  std::string good;
  std::optional<Answer> refusal;
};
ListAsked list_asked(Parameters& parameters, std::span<const std::shared_ptr<const ListState>> lists) {
  ListAsked asked;
  asked.name = parameters.get("list");
  const std::string* good = parameters.get("goodnamesonly");
  // `name` may still be null here, when neither parameter picks a list; choose_list then takes the
  // first one.
  if (good == nullptr || *good == "false") return asked;
  // The comparison is exact, so "True" or "1" is refused rather than read as false.
  if (*good != "true") {
    asked.refusal = refusal(400, "bad value " + quoted_value(*good) + " for goodnamesonly: give true or false");
    return asked;
  }
  // An explicit list= wins over goodnamesonly=true, even when the good names' list is not served.
  // A malformed goodnamesonly was already refused above, whatever list= says.
  if (asked.name != nullptr) return asked;
  for (const auto& s : lists)
    if (s->name == kGoodNamesList) {
      asked.good = std::string(kGoodNamesList);
      asked.name = &asked.good;
      return asked;
    }
  asked.refusal = refusal(400, "goodnamesonly=true names by the list \"" + std::string(kGoodNamesList) +
                                   "\", and no list of that name is served: /v1/lists/ gives the lists served");
  return asked;
}

// The /v1/ answer of every record a list names by, made as it is sent.
class WholeListStream : public BodyStream {
 public:
  // Owns a share of the list, so the records and spellings it walks stay valid until the last
  // piece is sent.
  explicit WholeListStream(std::shared_ptr<const LoadedList> list) : list_(std::move(list)) {}

  // Appends one piece and returns true, or returns false once everything is out. A list of 130
  // colours takes four calls: 64, 64, then 2 with the closing brackets, then false. An empty list
  // gives its opening and closing together in the first call.
  bool next(std::string* out) override {
    if (ended_) return false;
    if (at_ == 0 && !begun_) {
      *out += "{\"paletteTitle\":\"All the " + name_json(list_->name()) + " names\",\"colors\":[";
      begun_ = true;
    }
    // These are places in the snapshot's records, not records themselves; at_ counts along this
    // vector, and `i` below is the place to look up.
    const std::vector<std::uint32_t>& records = list_->searchable();
    const std::size_t end = std::min(records.size(), at_ + kPerPiece);
    for (; at_ < end; ++at_) {
      const std::uint32_t i = records[at_];
      const SnapshotRecord& r = list_->snapshot().records()[i];
      ColourValue c;
      // Called for the colour it writes to `c`; the reason it returns is not needed here.
      foreign_record_reason(r.key, r.value, &c);
      if (at_ > 0) *out += ',';
      const std::string& spelling = list_->spelling(i);
      append_colour_json(*out, is_valid_utf8(spelling) ? spelling : repaired_utf8(spelling),
                         rgb8_from_ints(c.red, c.green, c.blue).value_or(Rgb8{}));
    }
    if (at_ == records.size()) {
      *out += "]}\n";
      ended_ = true;
    }
    return true;
  }

 private:
  static constexpr std::size_t kPerPiece = 64;  // colours, some 30 KiB
  std::shared_ptr<const LoadedList> list_;
  std::size_t at_ = 0;
  bool begun_ = false;
  bool ended_ = false;
};

Answer answer_names(Parameters& parameters, const std::string* path_values,
                    std::span<const std::shared_ptr<const ListState>> lists, UniqueGate* gate) {
  // The values come from values= or, without it, from the path. Cheap checks of the text run
  // first, then the list is chosen, then the search runs, so a malformed request is refused before
  // it costs a lookup.
  const std::string* values = parameters.get("values");
  const std::string* unique = parameters.get("noduplicates");
  ListAsked asked = list_asked(parameters, lists);
  // Must follow the lookups above, those inside list_asked included, or a repeated list= would go
  // unnoticed.
  if (!parameters.twice().empty()) return refusal(400, parameters.twice() + " is given more than once");
  if (asked.refusal) return *asked.refusal;
  // values= wins over the path: /v1/fff?values=000 names 000 alone.
  if (values == nullptr) values = path_values;
  bool noduplicates = false;
  if (unique != nullptr) {
    if (*unique == "true") {
      noduplicates = true;
    } else if (*unique != "false") {
      return refusal(400, "bad value " + quoted_value(*unique) + " for noduplicates: give true or false");
    }
  }
  if (values == nullptr || values->empty()) {
    // No colours: the whole list.
    const ChosenList chosen = choose_list(asked.name, lists);
    if (chosen.refusal) return *chosen.refusal;
    Answer a;
    a.content_type = kJson;
    a.cache_control = kRevalidate;
    // The lambda holds its own share of the list, and each call of it starts a new stream from the
    // first record.
    a.stream = [list = chosen.list] { return std::make_unique<WholeListStream>(list); };
    // The body does not exist yet, so it cannot be hashed for an ETag; the list supplies one for
    // the whole answer.
    a.stream_etag = chosen.list->whole_list_etag();
    return a;
  }
  // One more than the number of commas: "fff,000,abc" gives 3. Counting first lets an oversized
  // request be refused before anything is parsed or reserved.
  std::size_t count = 1;
  for (const char c : *values) count += c == ',';
  if (count > kMaxValues)
    return refusal(400, std::to_string(count) + " values: a request takes at most " + std::to_string(kMaxValues));
  // Each thread's own, kept from one request to the next for their room.
  thread_local std::vector<Rgb8> targets;
  // These views point into this request's `values`. The vector outlives the call, so what it holds
  // must not be read after the return; the clear() below drops it at the next request.
  thread_local std::vector<std::string_view> texts;
  targets.clear();
  texts.clear();
  targets.reserve(count);
  texts.reserve(count);
  std::string_view rest = *values;
  // Takes one item per turn. At the last one find() gives npos, substr() then takes all that is
  // left, and the loop ends. A trailing comma, as in "fff,", leaves an empty last item, which
  // parse_hex_value rejects, so the request gets a 400.
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    const std::optional<Rgb8> colour = parse_hex_value(item);
    if (!colour)
      return refusal(400, "bad hex " + quoted_value(item) + " in values: give 6 or 3 hex digits, as aaffcc or afc");
    targets.push_back(*colour);
    texts.push_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  const ChosenList chosen = choose_list(asked.name, lists);
  if (chosen.refusal) return *chosen.refusal;
  const LoadedList& list = *chosen.list;
  const ColourSnapshot& snapshot = list.snapshot();

  // Each answer's record (its place in the snapshot's records) and colour.
  struct Named {
    // May lie at or past the end of the records, meaning that no spelling can be looked up; each
    // use below checks this and falls back to an empty name.
    std::size_t record;
    ColourValue intensities;
  };
  thread_local std::vector<Named> named;
  named.clear();
  named.reserve(targets.size());
  if (noduplicates) {
    // Distinct names cannot be given to more colours than the list has names. This is a 409 with
    // the counts as numbers, so a client can retry with fewer: 5 colours against 3 names gives
    // availableCount 3 and requestedCount 5.
    if (count > list.named_count()) {
      const std::string n = std::to_string(list.named_count());
      const std::string message = std::to_string(count) + " colours were asked for with noduplicates=true, and list " +
                                  quoted_for_message(chosen.name) + " has " + n + " names to give";
      return answer(409, kJson, kNoStore,
                    "{\"error\":{\"status\":409,\"message\":\"" + json_string_body(message) + "\",\"availableCount\":" +
                        n + ",\"totalCount\":" + n + ",\"requestedCount\":" + std::to_string(count) + "}}\n");
    }
    if (count > kMaxUniqueValues)
      return refusal(400, std::to_string(count) + " values: a request with noduplicates=true takes at most " +
                              std::to_string(kMaxUniqueValues));
    // Small requests pass a null gate and are never held back. The place is a named object so that
    // it lasts through nearest_unique; it is released at the end of this block, before the body is
    // written.
    const GatePlace place(targets.size() > kSmallUniqueValues ? gate : nullptr);
    if (place.refused())
      return refusal(503, "too many large noduplicates requests are being answered: ask again shortly");
    UniqueResult result = snapshot.nearest_unique(targets);
    if (!result.ok()) return refusal(400, "noduplicates: " + result.error);
    // Answer i is paired with targets[i] and texts[i] further down, so the order must stay that of
    // the targets.
    for (const NearColour& n : result.answers) named.push_back({list.record_of_key(n.key), n.intensities});
  } else {
    for (const Rgb8& target : targets) {
      // nearest_places reports through the callback. If `named` did not grow, there was no record
      // to give, and the size check after the branches turns that into a 404.
      const std::size_t before = named.size();
      snapshot.nearest_places(target, 1, [](std::size_t record, const ColourValue& colour, double) {
        named.push_back({record, colour});
      });
      if (named.size() == before) break;
    }
  }
  if (named.size() != targets.size())
    return refusal(404, "list " + quoted_for_message(chosen.name) + " holds no record to name a colour by");

  // The first name is the title's too: looked up once. The answer up to
  // its first swatch link's digits depends on that record alone, and is
  // kept with the record, with its ETag hash, once made.
  const std::size_t first_record = named.front().record;
  const bool first_found = first_record < snapshot.records().size();
  // Static so that `first` can be a reference in both cases, with no copy and nothing temporary to
  // outlive.
  static const std::string none;
  const std::string& first = first_found ? list.spelling(first_record) : none;
  // A spelling as it is shown: itself when it is UTF-8 (no copy), else
  // repaired into `repaired`.
  const auto shown = [](const std::string& spelling, std::string& repaired) -> std::string_view {
    // The view returned points into the spelling or into the caller's buffer, so it holds only
    // until that buffer is next written.
    if (is_valid_utf8(spelling)) return spelling;
    repaired = repaired_utf8(spelling);
    return repaired;
  };
  const auto colour_of = [](const Named& n) {
    return rgb8_from_ints(n.intensities.red, n.intensities.green, n.intensities.blue).value_or(Rgb8{});
  };
  // Two buffers, because first_shown is still needed after the head is written, while `repaired`
  // is overwritten on each turn of the loop.
  std::string first_repaired, repaired;
  const std::string_view first_shown = shown(first, first_repaired);
  std::string body;
  // An estimate of room only: a longer answer still grows as needed.
  body.reserve(64 + named.size() * 520);
  std::uint64_t head_hash;
  // Kept text must match byte for byte what the other branch would write, hash included. The head
  // may therefore hold nothing that depends on the colour asked for, since one record's head
  // serves many requests.
  if (const LoadedList::AnswerHead* kept = first_found ? list.head_of(first_record) : nullptr) {
    body += kept->text;
    head_hash = kept->hash;
  } else {
    body += "{\"paletteTitle\":\"";
    body += name_json(first);
    body += "\",\"colors\":[";
    append_named_colour_head(body, first_shown, colour_of(named.front()));
    head_hash = etag_hash(body);
    if (first_found)
      list.keep_head(first_record, std::make_unique<LoadedList::AnswerHead>(LoadedList::AnswerHead{body, head_hash}));
  }
  // Measured before anything more is appended: head_hash covers exactly these first bytes, and
  // make_body_hashed is given both.
  const std::size_t head = body.size();
  append_named_colour_rest(body, first_shown, colour_of(named.front()), targets[0], texts[0]);
  for (std::size_t i = 1; i < named.size(); ++i) {
    const Named& n = named[i];
    const std::string& spelling = n.record < snapshot.records().size() ? list.spelling(n.record) : none;
    body += ',';
    append_named_colour_json(body, shown(spelling, repaired), colour_of(n), targets[i], texts[i]);
  }
  body += "]}\n";
  Answer a;
  a.content_type = kJson;
  a.cache_control = kRevalidate;
  a.body = std::make_shared<const Body>(make_body_hashed(std::move(body), head, head_hash));
  return a;
}

// The characters of `text` (UTF-8 code points, or bytes where it is not UTF-8).
std::size_t characters_of(std::string_view text) {
  // In UTF-8 every byte after a character's first has the form 10xxxxxx, so counting the other
  // bytes counts characters. "é" is c3 a9: c3 counts, a9 does not, giving 1.
  if (!is_valid_utf8(text)) return text.size();
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return n;
}

Answer answer_name_search(Parameters& parameters, const std::string* path_query,
                          std::span<const std::shared_ptr<const ListState>> lists) {
  const std::string* name = parameters.get("name");
  const std::string* most = parameters.get("maxResults");
  ListAsked asked = list_asked(parameters, lists);
  if (!parameters.twice().empty()) return refusal(400, parameters.twice() + " is given more than once");
  if (asked.refusal) return *asked.refusal;
  // Unlike values= in answer_names, an empty name= falls back to the path's text.
  if (name == nullptr || name->empty()) name = path_query;
  std::string_view query = name == nullptr ? std::string_view() : std::string_view(*name);
  while (!query.empty() && (query.front() == ' ' || query.front() == '\t')) query.remove_prefix(1);
  while (!query.empty() && (query.back() == ' ' || query.back() == '\t')) query.remove_suffix(1);
  // Counted after trimming but before folding, so the minimum applies to what the client typed.
  if (characters_of(query) < kMinNameQuery)
    return refusal(400, "give at least " + std::to_string(kMinNameQuery) +
                            " characters of a name to search for: /v1/names/?name=TEXT or /v1/names/TEXT");
  std::size_t limit = kDefaultNameResults;
  if (most != nullptr) {
    std::size_t n = 0;
    // At most nine digits, so `n` stays at or below 999999999 and cannot overflow. "007" reads as
    // 7; an empty value, a sign or a tenth digit is refused.
    bool good = !most->empty() && most->size() <= 9;
    for (const char c : *most) {
      // Once false, `good` stays false, and the digits after a bad character are no longer added.
      good = good && c >= '0' && c <= '9';
      if (good) n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (!good || n == 0)
      return refusal(400, "bad value " + quoted_value(*most) + " for maxResults: give a whole number from 1 up");
    // A number above the maximum is lowered to it, not refused.
    limit = std::min(n, kMaxNameResults);
  }
  const ChosenList chosen = choose_list(asked.name, lists);
  if (chosen.refusal) return *chosen.refusal;
  const LoadedList& list = *chosen.list;
  const std::string folded = NameIndex::fold(query);
  std::string body = "{\"colors\":[";
  bool first = true;
  // A query can be long enough and still fold to nothing. That is not an error: the answer is a
  // 200 with an empty colour list.
  if (!folded.empty()) {
    for (const std::uint32_t hit : list.names().search(folded, limit)) {
      // The search gives positions among the indexed names; searchable() turns each into a place
      // in the snapshot's records. The two must be in the same order, or colours would appear
      // under the wrong names.
      const std::size_t record = list.searchable()[hit];
      const SnapshotRecord& r = list.snapshot().records()[record];
      ColourValue c;
      foreign_record_reason(r.key, r.value, &c);
      if (!first) body += ',';
      first = false;
      const std::string& spelling = list.spelling(record);
      append_colour_json(body, is_valid_utf8(spelling) ? spelling : repaired_utf8(spelling),
                         rgb8_from_ints(c.red, c.green, c.blue).value_or(Rgb8{}));
    }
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
  // An absent name and an empty one stay apart: the first reaches swatch_svg as no value, the
  // second as an empty string.
  std::optional<std::string_view> shown;
  if (name != nullptr) shown = *name;
  return answer(200, kSvg, kSwatchCache, swatch_svg(*rgb, shown));
}

// One list's description for /v1/lists/.
std::string list_description(const ListState& s) {
  std::string out = "{";
  // Each field ends with a comma, so something must always follow; "error", written last without
  // one, closes the object in both branches.
  const auto field = [&](std::string_view name, std::string_view value) {
    out += "\"";
    out += name;
    out += "\":\"" + name_json(value) + "\",";
  };
  // Serving and trouble are independent: a list can be served and report an error at once, and
  // then both its counts and the error appear.
  if (s.serving) {
    const ListHeader& h = s.serving->header();
    field("title", h.title);
    field("description", h.description);
    field("source", h.source);
    field("key", s.name);
    out += "\"colorCount\":" + std::to_string(s.serving->named_count()) + ",";
    field("license", h.license);
    field("url", h.url);
    out += "\"records\":" + std::to_string(s.serving->snapshot().size()) + ",";
    out += "\"skippedLines\":" + std::to_string(s.serving->skipped_lines()) + ",";
    out += "\"loaded\":\"" + s.serving->loaded_at() + "\",";
  } else {
    // The same keys as for a loaded list, so clients need not test for missing ones. Counts are
    // null rather than 0, which would read as an empty list.
    field("title", s.name);
    field("description", "");
    field("source", "");
    field("key", s.name);
    out += "\"colorCount\":null,";
    field("license", "");
    field("url", "/v1/?list=" + percent_encode(s.name));
    out += "\"records\":null,\"skippedLines\":null,\"loaded\":null,";
  }
  out += "\"error\":";
  out += s.trouble.empty() ? "null" : "\"" + json_string_body(s.trouble) + "\"";
  out += "}";
  return out;
}

Answer answer_lists(Parameters& parameters, std::span<const std::shared_ptr<const ListState>> lists) {
  const std::string* list = parameters.get("list");
  if (!parameters.twice().empty()) return refusal(400, parameters.twice() + " is given more than once");
  // A list that is not loaded is still described here with a 200, where choose_list would refuse
  // it with a 503.
  if (list != nullptr) {
    for (const auto& s : lists)
      if (s->name == *list) return answer(200, kJson, kRevalidate, list_description(*s) + "\n");
    return refusal(404, "unknown list " + quoted_value(*list) + ": /v1/lists/ gives the lists served");
  }
  // Both strings are filled in one pass, so the array of keys and the object of descriptions have
  // the same order.
  std::string keys, descriptions;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const ListState& s = *lists[i];
    if (i > 0) keys += ',', descriptions += ',';
    const std::string key = name_json(s.name);
    keys += '"';
    keys += key;
    keys += '"';
    descriptions += '"';
    descriptions += key;
    descriptions += "\":";
    descriptions += list_description(s);
  }
  return answer(200, kJson, kRevalidate,
                "{\"availableColorNameLists\":[" + keys + "],\"listDescriptions\":{" + descriptions + "}}\n");
}

// The time now in UTC, to the millisecond: "2026-12-21T23:59:00.123Z".
std::string timestamp_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm parts{};
  // gmtime_r fills the local struct; plain gmtime shares one static buffer, which threads
  // answering together would overwrite.
  gmtime_r(&now.tv_sec, &parts);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  // Whole milliseconds, cut and not rounded: 7999999 ns gives ".007Z". The date takes 19
  // characters and this part 5, so with the ending zero 25 of the 40 bytes are used.
  std::snprintf(text + n, sizeof text - n, ".%03ldZ", now.tv_nsec / 1000000);
  return text;
}

// A single list with nothing to serve makes the whole answer a 503, and the waiting ones are
// named. A list that has trouble but still serves does not count as waiting.
Answer answer_health(std::span<const std::shared_ptr<const ListState>> lists) {
  std::string waiting;
  for (const auto& s : lists)
    if (s->serving == nullptr) waiting += (waiting.empty() ? "\"" : ",\"") + name_json(s->name) + "\"";
  const std::string stamp = ",\"timestamp\":\"" + timestamp_now() + "\"";
  if (!waiting.empty())
    return answer(503, kJson, kNoStore, "{\"status\":\"loading\"" + stamp + ",\"waiting\":[" + waiting + "]}\n");
  return answer(200, kJson, kNoStore, "{\"status\":\"ok\"" + stamp + ",\"lists\":" + std::to_string(lists.size()) + "}\n");
}

// True when an Accept header asks for HTML, as a browser's does.
bool asks_for_html(std::string_view accept) {
  return accept.find("text/html") != std::string_view::npos ||
         accept.find("application/xhtml+xml") != std::string_view::npos;
}

Answer answer_root(std::span<const std::shared_ptr<const ListState>> lists) {
  // TINTAB_VERSION is joined to its neighbours by the compiler, so it has to be a string literal.
  std::string body = "{\"name\":\"tintab-serve\",\"version\":\"" TINTAB_VERSION "\",\"apiVersion\":\"v1\","
                     "\"description\":\"Names for colours, nearest by CIEDE2000, from ";
  body += std::to_string(lists.size()) + (lists.size() == 1 ? " colour list" : " colour lists");
  body += "; a browser asking for / gets the colour chart\",\"endpoints\":{"
          "\"colors\":\"/v1/?values=aaffcc,5d6e7f\",\"colorsByPath\":\"/v1/aaffcc,5d6e7f\","
          "\"allColors\":\"/v1/\",\"names\":\"/v1/names/?name=QUERY\",\"namesByPath\":\"/v1/names/QUERY\","
          "\"lists\":\"/v1/lists/\",\"swatch\":\"/v1/swatch/?color=aaffcc&name=NAME\",\"health\":\"/health\","
          "\"openapi\":\"/openapi.json\",\"chart\":\"/ (Accept: text/html)\"},"
          "\"documentation\":\"/openapi.yaml\",\"source\":\"man tintab-serve\"}\n";
  Answer a = answer(200, kJson, kRevalidate, std::move(body));
  // The path / has two answers, chosen by Accept; without this mark a cache could hand the JSON to
  // a browser or the chart to a script.
  a.varies_by_accept = true;
  return a;
}

Answer answer_chart(Parameters& parameters, std::span<const std::shared_ptr<const ListState>> lists) {
  const std::string* list = parameters.get("list");
  if (!parameters.twice().empty()) return refusal(400, parameters.twice() + " is given more than once");
  const ChosenList chosen = choose_list(list, lists);
  if (chosen.refusal) return *chosen.refusal;
  Answer a;
  a.content_type = kHtml;
  a.cache_control = kRevalidate;
  a.varies_by_accept = true;
  // The page is the loaded list's: the answer holds the list while it is sent.
  a.body = std::shared_ptr<const Body>(chosen.list, &chosen.list->chart_page());
  return a;
}

Answer answer_openapi(bool yaml) {
  // Built at the first request for it and shared by all later ones; initialising a local static is
  // thread-safe. The same bytes go out for both paths, with only the content type differing.
  static const std::shared_ptr<const Body> document =
      std::make_shared<const Body>(make_body(std::string(serve_files::openapi_document), true));
  Answer a;
  a.content_type = yaml ? kYaml : kJson;
  a.cache_control = kRevalidate;
  a.body = document;
  return a;
}

}  // namespace

Answer refusal_answer(int status, std::string_view message) { return refusal(status, message); }

std::string error_json(int status, std::string_view message) {
  return "{\"error\":{\"status\":" + std::to_string(status) + ",\"message\":\"" + json_string_body(message) + "\"}}\n";
}

std::optional<Rgb8> parse_hex_value(std::string_view text) {
  // One leading # is dropped: "#afc" passes, while "##afc" keeps four characters and fails the
  // length test.
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Only hex digits: the colour parser's other forms (R,G,B, blanks) would
  // clash with the commas between values.
  if (text.size() != 3 && text.size() != 6) return std::nullopt;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return std::nullopt;
  ColourValue colour;
  // The # is put back for the colour parser, so "afc" and "#afc" take the same way through it.
  std::string hex = "#";
  hex += text;
  if (!parse_colour(hex, &colour)) return std::nullopt;
  return rgb8_from_ints(colour.red, colour.green, colour.blue);
}

Answer answer_request(std::string_view method, std::string_view target,
                      std::span<const std::shared_ptr<const ListState>> lists, UniqueGate* gate,
                      std::string_view accept) {
  // Comes before the parsing, so the work spent on an overlong target does not grow with its
  // length.
  if (target.size() > kMaxTargetBytes)
    return refusal(414, "the URL is " + std::to_string(target.size()) + " bytes long: it may be at most " +
                            std::to_string(kMaxTargetBytes));
  // Answered before the path is looked at, so a preflight succeeds for unknown paths too.
  if (method == "OPTIONS") {
    Answer a;
    a.preflight = true;
    return a;
  }
  // HEAD takes the same routes as GET and gets the same Answer from here.
  if (method != "GET" && method != "HEAD")
    return refusal(405, "method " + quoted_value(method) + " is not served: use GET, HEAD or OPTIONS");
  // `parsed` owns the query that Parameters refers to, so it has to live until the route returns.
  const RequestTarget parsed = parse_request_target(target);
  if (!parsed.error.empty()) return refusal(400, parsed.error);
  Parameters parameters(parsed.query);
  std::string_view path = parsed.path;
  if (path == "/") return asks_for_html(accept) ? answer_chart(parameters, lists) : answer_root(lists);
  if (path == "/health") return answer_health(lists);
  if (path == "/openapi.json" || path == "/.well-known/openapi.json") return answer_openapi(false);
  if (path == "/openapi.yaml") return answer_openapi(true);
  if (path == "/v1") return answer_names(parameters, nullptr, lists, gate);
  if (path.starts_with("/v1/")) {
    // The fixed words are tested before the rest is taken as colours, so a new route under /v1/
    // belongs above that last case.
    std::string_view rest = path.substr(4);
    if (rest.empty()) return answer_names(parameters, nullptr, lists, gate);
    if (rest == "swatch" || rest == "swatch/") return answer_swatch(parameters);
    if (rest == "lists" || rest == "lists/") return answer_lists(parameters, lists);
    if (rest == "names" || rest == "names/") return answer_name_search(parameters, nullptr, lists);
    if (rest.starts_with("names/")) {
      // Everything after "names/" is the query, further slashes included.
      const std::string query(rest.substr(6));
      return answer_name_search(parameters, &query, lists);
    }
    // A slash is accepted only as the last character: "fff,000/" is read as two colours, while
    // "fff/000" falls through to the 404. `rest` is not empty here, so back() and size() - 1 are
    // valid.
    if (rest.find('/') == std::string_view::npos || rest.find('/') == rest.size() - 1) {
      if (rest.back() == '/') rest.remove_suffix(1);
      const std::string values(rest);
      return answer_names(parameters, &values, lists, gate);
    }
  }
  return refusal(404, "no such path " + quoted_value(path) + ": the paths served are " + std::string(kServedPaths));
}

}  // namespace tintab
