// list_lint.cc - the colour list checks; see list_lint.h.
//
// A list is gathered in one pass: every entry's name (back to back in one
// string), line and colour, the line findings that need the line's bytes
// (kept as a hash), and an open-addressing index of keys. finish() then
// walks the lines in order and gives each finding as it is made: the
// findings that pair a record with earlier ones come from per-record
// partner arrays (one per name finding) and from the near-colour index,
// searched a batch of records ahead by worker threads (the next batch
// while the walk gives this one's), each batch sized so that the pairs
// held at once stay few.
#include "list_lint.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "colour_difference.h"
#include "colour_list_reader.h"
#include "colour_scan.h"
#include "key_index.h"
#include "list_records.h"
#include "list_line.h"
#include "name_fold.h"
#include "near_pairs.h"
#include "utf8_text.h"

namespace tintab {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

std::uint64_t bytes_hash(std::uint64_t h, std::string_view bytes) {
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  // A separator, so that ("ab", "c") and ("a", "bc") differ.
  h ^= 0x100;
  return h * 1099511628211ull;
}

// A few threads that share out the records of one batch, while the
// thread that started it goes on with other work.
class BatchWorkers {
 public:
  // No threads of its own for `threads` of 1: start() then does the work itself.
  explicit BatchWorkers(unsigned threads) {
    if (threads > 1)
      for (unsigned t = 0; t < threads; ++t) threads_.emplace_back([this, t] { serve(t); });
  }
  ~BatchWorkers() {
    wait();
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
  }  // the jthreads are joined here
  BatchWorkers(const BatchWorkers&) = delete;
  BatchWorkers& operator=(const BatchWorkers&) = delete;

  std::size_t threads() const { return std::max<std::size_t>(1, threads_.size()); }

  // Starts job(i, worker) for each i below count, worker from 0 to
  // threads() - 1; wait() returns when all are done. The last batch must
  // be waited for before the next starts.
  void start(std::size_t count, std::function<void(std::size_t, std::size_t)> job) {
    if (threads_.empty()) {
      for (std::size_t i = 0; i < count; ++i) job(i, 0);
      return;
    }
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      job_ = std::move(job);
      count_ = count;
      next_.store(0);
      busy_ = threads_.size();
      ++generation_;
    }
    wake_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [this] { return busy_ == 0; });
  }

 private:
  void serve(std::size_t worker) {
    std::size_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(mutex_);
        wake_.wait(hold, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
      }
      for (std::size_t i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) job_(i, worker);
      bool last = false;
      {
        const std::lock_guard<std::mutex> hold(mutex_);
        last = --busy_ == 0;
      }
      if (last) done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::function<void(std::size_t, std::size_t)> job_;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  std::size_t busy_ = 0;
  std::size_t generation_ = 0;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

// Appends quoted_for_message(name): most names are plain ASCII, with no
// byte to escape, and go as they are.
void append_quoted(std::string& out, std::string_view name) {
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7f && c != '"' && c != '\\';
  });
  if (!plain) {
    out += quoted_for_message(name);
    return;
  }
  out += '"';
  out += name;
  out += '"';
}

void append_number(std::string& out, std::int64_t n) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

constexpr FindingKind kNameKinds[] = {FindingKind::look_alike, FindingKind::plural, FindingKind::stopword,
                                      FindingKind::word_order};
constexpr NameKey kNameKeys[] = {NameKey::spelling, NameKey::plural, NameKey::stopword, NameKey::word_order};

// "the C1 control U+009B", "the bidi controls U+202E and U+2066".
std::string control_names(const std::vector<char32_t>& controls) {
  const bool all_c1 = std::all_of(controls.begin(), controls.end(), [](char32_t c) { return c <= 0x9f; });
  const bool no_c1 = std::none_of(controls.begin(), controls.end(), [](char32_t c) { return c <= 0x9f; });
  std::string text = all_c1 ? "the C1 control" : no_c1 ? "the bidi control" : "the C1 and bidi control";
  if (controls.size() > 1) text += 's';
  for (std::size_t i = 0; i < controls.size(); ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(controls[i]));
    text += i == 0 ? " " : i + 1 == controls.size() ? " and " : ", ";
    text += code;
  }
  return text;
}

}  // namespace

std::string difference_below_text(double difference, double limit) {
  char text[64];
  // Most figures settle at two decimals, away from a tie: worked out here
  // without printf, to the same digits (the rounding of the decimal
  // hundredths is plain when the scaled figure is not within a hair of a
  // half), and the figure shown is k / 100 as strtod would read it.
  if (difference >= 0 && difference < 1e6) {
    const double scaled = difference * 100.0;
    const double whole = std::floor(scaled), part = scaled - whole;
    if ((part > 1e-6 && part < 0.5 - 1e-6) || (part > 0.5 + 1e-6 && part < 1.0 - 1e-6)) {
      const auto k = static_cast<std::uint64_t>(whole) + (part > 0.5 ? 1 : 0);
      const double shown = static_cast<double>(k) / 100.0;
      if (shown < limit && (difference <= 0 || shown > 0)) {
        char* end = std::to_chars(text, text + sizeof text, k / 100).ptr;
        *end++ = '.';
        *end++ = static_cast<char>('0' + k % 100 / 10);
        *end++ = static_cast<char>('0' + k % 10);
        return std::string(text, end);
      }
    }
  }
  for (int digits = 2; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*f", digits, difference);
    const double shown = std::strtod(text, nullptr);
    if (shown < limit && (difference <= 0 || shown > 0)) return text;
  }
  std::snprintf(text, sizeof text, "%.17g", difference);
  return text;
}

// ---- gathering

ListLinter::ListLinter(LintSettings settings) : settings_(settings) {}

std::string_view ListLinter::name_of(const Entry& e) const { return {names_.data() + e.name_at, e.name_size}; }

void ListLinter::piece(std::string_view piece) {
  ++line_;
  if (pending_long_) events_.push_back({line_ - 1, FindingKind::long_line, long_hash_, 0});
  pending_long_ = piece.size() == kPieceLimit && piece.back() != '\n';
  if (pending_long_) long_hash_ = bytes_hash(0, piece);
  if (line_ == 1 && piece.starts_with("\xEF\xBB\xBF")) events_.push_back({1, FindingKind::byte_order_mark, 0, 0});

  const ColourLine line = scan_colour_line(piece);
  switch (line.kind) {
    case LineKind::comment:
      return;
    case LineKind::syntax_error:
      events_.push_back({line_, FindingKind::syntax_error, bytes_hash(0, piece), 0});
      return;
    case LineKind::out_of_range:
      events_.push_back({line_, FindingKind::out_of_range, names_.size(), static_cast<std::uint16_t>(line.name.size())});
      names_.append(line.name);
      return;
    case LineKind::entry:
      break;
  }
  if (line.name.back() == '\r') ++cr_names_;
  const auto index = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back({line_, names_.size(), static_cast<std::uint16_t>(line.name.size()), intensities_of(line), kNone, true});
  names_.append(line.name);

  const std::uint32_t replaced =
      keys_.put(index, line.name, [this](std::uint32_t i) { return name_of(entries_[i]); });
  if (replaced != KeyIndex::kAbsent) {
    entries_[replaced].stored = false;
    entries_.back().replaced = replaced;
  }
}

// ---- the walk

std::uint64_t ListLinter::identity(const Finding& f, std::string_view name, std::string_view other) const {
  std::uint64_t h = bytes_hash(0, std::string_view(reinterpret_cast<const char*>(&f.kind), sizeof f.kind));
  return bytes_hash(bytes_hash(h, name), other);
}

namespace {

// The findings that pair each stored record with an earlier one, made
// ready for the walk.
struct PairSearch {
  std::vector<std::uint32_t> stored;  // entry indexes of the stored records, in line order
  // By name kind: (record, the first record with its key) for each record
  // that has one, in line order of the first.
  std::array<std::vector<std::pair<std::uint32_t, std::uint32_t>>, 4> partners;
  std::vector<std::uint32_t> colour_of;  // each record's colour, an index into colours
  std::vector<ColourValue> colours;      // the distinct colours
  std::vector<std::uint32_t> colour_start, members;  // the records of each colour, in line order
};

}  // namespace

bool ListLinter::finish(bool whole, const std::function<bool(const Finding&)>& sink) {
  return walk_lines(whole, [&](const Finding& f, std::string_view, std::string_view) { return sink(f); });
}

LintBaseline ListLinter::take_baseline() {
  LintBaseline baseline;
  settings_.baseline = nullptr;
  settings_.allowed = nullptr;
  settings_.off = {};
  walk_lines(false, [&](const Finding& f, std::string_view name, std::string_view other) {
    baseline.add_line_finding(identity(f, name, other));
    return true;
  });
  for (const Entry& e : entries_)
    if (e.stored) baseline.add_record(colour_key(name_of(e)), e.intensities);
  baseline.seal();
  return baseline;
}

bool ListLinter::walk_lines(bool whole, const std::function<bool(const Finding&, std::string_view, std::string_view)>& give) {
  const LintSettings& set = settings_;
  const auto on = [&](FindingKind k) { return !set.off[static_cast<std::size_t>(k)]; };
  const LintBaseline* baseline = set.baseline;
  const AllowedPairs* allowed = set.allowed != nullptr && !set.allowed->empty() ? set.allowed : nullptr;
  Finding f{0, FindingKind::syntax_error, {}};
  // Offers one line finding: `name` and `other` are what its identity is made of.
  const auto offer = [&](std::int64_t line, FindingKind kind, std::string_view name, std::string_view other,
                         const auto& message) {
    if (!on(kind)) return true;
    f.line = line;
    f.kind = kind;
    if (baseline != nullptr && baseline->has_line_finding(identity(f, name, other))) return true;
    f.message = message();
    return give(f, name, other);
  };

  // The index of keys is done with: its room goes to the search.
  keys_.clear();
  // The pair findings, when they are sought.
  const bool pairs = whole && std::any_of(std::begin(kNameKinds), std::end(kNameKinds), on);
  const bool near = whole && on(FindingKind::near_duplicate) && set.distance > 0;
  const bool colours = whole && (near || on(FindingKind::same_colour));
  PairSearch search;
  if (whole && (pairs || colours)) {
    for (std::uint32_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].stored) search.stored.push_back(i);
  }
  const std::size_t m = search.stored.size();
  if (pairs) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    for (std::size_t k = 0; k < 4; ++k) {
      if (!on(kNameKinds[k])) continue;
      keyed.clear();
      keyed.reserve(m);
      for (std::uint32_t s = 0; s < m; ++s) {
        const std::string key = name_key(folded_words(name_of(entries_[search.stored[s]])), kNameKeys[k]);
        if (!key.empty()) keyed.push_back({bytes_hash(0, key), s});
      }
      std::sort(keyed.begin(), keyed.end());
      auto& partners = search.partners[k];
      for (std::size_t i = 0; i < keyed.size();) {
        std::size_t j = i + 1;
        while (j < keyed.size() && keyed[j].first == keyed[i].first) ++j;
        for (std::size_t r = i + 1; r < j; ++r) partners.push_back({keyed[r].second, keyed[i].second});
        i = j;
      }
      std::sort(partners.begin(), partners.end());
    }
    std::vector<std::pair<std::uint64_t, std::uint32_t>>().swap(keyed);
  }
  if (colours) {
    const auto packed = [](const ColourValue& c) {
      return static_cast<std::uint32_t>(c.red) << 16 | static_cast<std::uint32_t>(c.green) << 8 | c.blue;
    };
    std::vector<std::uint32_t> distinct(m);
    for (std::size_t s = 0; s < m; ++s) distinct[s] = packed(entries_[search.stored[s]].intensities);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    distinct.shrink_to_fit();
    search.colour_of.resize(m);
    search.colour_start.assign(distinct.size() + 1, 0);
    for (std::size_t s = 0; s < m; ++s) {
      const auto c = static_cast<std::uint32_t>(
          std::lower_bound(distinct.begin(), distinct.end(), packed(entries_[search.stored[s]].intensities)) -
          distinct.begin());
      search.colour_of[s] = c;
      ++search.colour_start[c + 1];
    }
    for (std::size_t c = 0; c < distinct.size(); ++c) search.colour_start[c + 1] += search.colour_start[c];
    search.members.resize(m);
    {
      std::vector<std::uint32_t> filled(search.colour_start.begin(), search.colour_start.end() - 1);
      for (std::uint32_t s = 0; s < m; ++s) search.members[filled[search.colour_of[s]]++] = s;
    }
    search.colours.reserve(distinct.size());
    for (const std::uint32_t p : distinct)
      search.colours.push_back({static_cast<std::uint16_t>(p >> 16), static_cast<std::uint16_t>((p >> 8) & 0xFF),
                                static_cast<std::uint16_t>(p & 0xFF)});
  }
  // The first record (in line order) of each colour.
  std::vector<std::uint32_t> first_of_colour;
  if (near) {
    first_of_colour.resize(search.colours.size());
    for (std::size_t c = 0; c < search.colours.size(); ++c) first_of_colour[c] = search.members[search.colour_start[c]];
  }
  static const std::vector<ColourValue> kNoColours;
  const NearColourIndex index(near ? search.colours : kNoColours, set.distance, &first_of_colour);
  std::vector<std::uint32_t>().swap(first_of_colour);  // filed in the index now

  // The near duplicates of a batch of records, searched ahead of the walk
  // and worded by the threads that found them: each thread's words go
  // back to back into its own text, and each record notes where its own are.
  struct Near {
    std::uint32_t earlier;  // a record, by its place in line order
    double difference;
  };
  struct Worded {
    std::uint32_t earlier;
    std::uint32_t end;  // where its message ends in the thread's text
    std::string_view other;  // the earlier record's name, read already by the thread
  };
  struct ThreadWork {
    std::vector<NearColourIndex::Neighbour> near_colours;
    std::vector<Near> found;
    std::string text;
    std::vector<Worded> worded;
  };
  struct Span {
    std::uint32_t worker, first, count;
  };
  const unsigned threads =
      near ? std::clamp<unsigned>(set.threads != 0 ? set.threads : std::thread::hardware_concurrency(), 1, 8) : 1;
  // Two batches: the walk words the findings of one while the workers
  // search the next.
  struct Batch {
    std::vector<ThreadWork> work;  // by worker
    std::vector<Span> spans;       // by record, from `begin`
    std::size_t begin = 0;
  };
  const std::size_t worker_count = m >= 2048 ? threads : 1;
  std::array<Batch, 2> batches;
  for (Batch& b : batches) b.work.resize(worker_count);
  // After the batches, so that it is gone (and its searches done) before them.
  std::optional<BatchWorkers> workers;
  if (near) workers.emplace(static_cast<unsigned>(worker_count));
  std::size_t current = 0;    // the batch the walk reads
  bool searching = false;     // whether the other is being searched
  // About this many findings worded at once in each batch, whatever the
  // list; and the room a thread's text keeps from one batch to the next.
  constexpr std::size_t kBatchFindings = std::size_t{1} << 13;
  constexpr std::size_t kTextKept = std::size_t{1} << 18;
  std::size_t batch_size = 4 * worker_count;
  const bool same_on = on(FindingKind::same_colour);
  // Whether the earlier list already had the near pair (key, other).
  const auto near_before = [&](const std::string& key, std::string_view other_name) {
    ColourValue a, b;
    return baseline->colour_of(key, &a) && baseline->colour_of(colour_key(other_name), &b) &&
           ciede2000(srgb8_to_lab(a.red, a.green, a.blue), srgb8_to_lab(b.red, b.green, b.blue)) < set.distance;
  };
  // Starts the search of the records from `begin` into `batch`.
  const auto start_batch = [&](Batch& batch, std::size_t begin) {
    const std::size_t count = std::min(batch_size, m - begin);
    batch.begin = begin;
    batch.spans.assign(count, {0, 0, 0});
    for (ThreadWork& w : batch.work) {
      if (w.text.capacity() > kTextKept) std::string().swap(w.text);
      w.text.clear();
      w.worded.clear();
    }
    Batch* const into = &batch;
    (*workers).start(count, [&, begin, into](std::size_t i, std::size_t worker) {
      const std::size_t s = begin + i;
      ThreadWork& w = into->work[worker];
      w.found.clear();
      const std::uint32_t c = search.colour_of[s];
      // The same colour is a near duplicate only while shared colours are not sought.
      if (!same_on)
        for (std::uint32_t p = search.colour_start[c]; p < search.colour_start[c + 1] && search.members[p] < s; ++p)
          w.found.push_back({search.members[p], 0.0});
      w.near_colours.clear();
      // Only colours with a record before this one can give it a finding.
      index.neighbours(c, &w.near_colours, static_cast<std::uint32_t>(s));
      for (const NearColourIndex::Neighbour& n : w.near_colours)
        for (std::uint32_t p = search.colour_start[n.index];
             p < search.colour_start[n.index + 1] && search.members[p] < s; ++p)
          w.found.push_back({search.members[p], n.difference});
      std::sort(w.found.begin(), w.found.end(), [](const Near& x, const Near& y) { return x.earlier < y.earlier; });
      into->spans[i] = {static_cast<std::uint32_t>(worker), static_cast<std::uint32_t>(w.worded.size()), 0};
      if (w.found.empty()) return;
      // The earlier records lie all over the list: fetched ahead, a level at a time.
      for (const Near& n : w.found) __builtin_prefetch(&search.stored[n.earlier]);
      for (const Near& n : w.found) __builtin_prefetch(&entries_[search.stored[n.earlier]]);
      for (const Near& n : w.found) __builtin_prefetch(names_.data() + entries_[search.stored[n.earlier]].name_at);
      const std::string_view name = name_of(entries_[search.stored[s]]);
      const std::string key = allowed != nullptr || baseline != nullptr ? colour_key(name) : std::string();
      const std::string me = quoted_for_message(name) + " is a near duplicate of ";
      for (const Near& n : w.found) {
        const std::string_view other = name_of(entries_[search.stored[n.earlier]]);
        if (allowed != nullptr && allowed->allows(key, colour_key(other))) continue;
        if (baseline != nullptr && near_before(key, other)) continue;
        w.text += me;
        append_quoted(w.text, other);
        w.text += " on line ";
        append_number(w.text, entries_[search.stored[n.earlier]].line);
        w.text += ": they differ by ";
        w.text += difference_below_text(n.difference, set.distance);
        w.text += " (CIEDE2000)";
        w.worded.push_back({n.earlier, static_cast<std::uint32_t>(w.text.size()), other});
      }
      into->spans[i].count = static_cast<std::uint32_t>(w.worded.size()) - into->spans[i].first;
    });
  };
  // Makes the batch that holds record s the current one, and starts the
  // search of the one after it.
  const auto reach_batch = [&](std::size_t s) {
    if (searching) {
      (*workers).wait();
      searching = false;
      current = 1 - current;
    } else {
      start_batch(batches[current], s);
      (*workers).wait();
    }
    const Batch& got = batches[current];
    std::size_t held = 0;
    for (const Span& sp : got.spans) held += sp.count;
    // The next batch is sized from this one's findings a record, growing at
    // most twofold, and never below a few records a thread.
    const std::size_t count = got.spans.size();
    const std::size_t each = std::max<std::size_t>(1, held / std::max<std::size_t>(1, count));
    batch_size = std::clamp<std::size_t>(kBatchFindings / each, 4 * worker_count,
                                         std::clamp<std::size_t>(2 * count, 4 * worker_count, 65536));
    if (got.begin + count < m) {
      start_batch(batches[1 - current], got.begin + count);
      searching = true;
    }
  };
  std::array<std::size_t, 4> partner_at{};  // the walk's place in each kind's partners
  // Each stored record's pair findings, after its line's own.
  const auto pair_findings = [&](std::size_t s, const Entry& e) {
    const std::string_view name = name_of(e);
    const bool checked = allowed != nullptr || baseline != nullptr;
    const std::string key = checked ? colour_key(name) : std::string();
    const std::string me = quoted_for_message(name);
    const auto earlier = [&](std::uint32_t p) -> const Entry& { return entries_[search.stored[p]]; };
    // Gives a finding that pairs this record with the earlier record p.
    const auto pair = [&](FindingKind kind, std::uint32_t p, const auto& is_old, const auto& message) {
      const Entry& other = earlier(p);
      if (checked) {
        const std::string other_key = colour_key(name_of(other));
        if (allowed != nullptr && allowed->allows(key, other_key)) return true;
        if (baseline != nullptr && is_old(other_key, other)) return true;
      }
      f.line = e.line;
      f.kind = kind;
      f.message = message(other);
      return give(f, name, name_of(other));
    };
    ColourValue old_a, old_b;
    const auto both_there = [&](const std::string& other_key, const Entry&) {
      return baseline->colour_of(key, &old_a) && baseline->colour_of(other_key, &old_b);
    };
    const auto where = [](const Entry& other) { return " on line " + std::to_string(other.line); };
    if (pairs) {
      for (std::size_t k = 0; k < 4; ++k) {
        const auto& partners = search.partners[k];
        std::size_t& at = partner_at[k];
        while (at < partners.size() && partners[at].first < s) ++at;
        if (at == partners.size() || partners[at].first != s) continue;
        const std::uint32_t p = partners[at].second;
        const std::vector<std::string> a = folded_words(name), b = folded_words(name_of(earlier(p)));
        // The same pair under a finding of a nearer kind is not given again;
        // and a hash shared by two keys is no finding.
        bool nearer = false;
        for (std::size_t j = 0; j < k && !nearer; ++j)
          nearer = name_key(a, kNameKeys[j]) == name_key(b, kNameKeys[j]);
        if (nearer || name_key(a, kNameKeys[k]) != name_key(b, kNameKeys[k])) continue;
const char* why = kind_info(kNameKinds[k]).why;
        if (!pair(kNameKinds[k], p, both_there, [&](const Entry& other) {
              return me + (k == 0 ? " reads as " : " is ") + quoted_for_message(name_of(other)) +
                     where(other) + why;
            }))
          return false;
      }
    }
    if (!colours) return true;
    const std::uint32_t c = search.colour_of[s];
    const std::uint32_t first = search.members[search.colour_start[c]];
    if (same_on && first != s &&
        !pair(FindingKind::same_colour, first,
              [&](const std::string& other_key, const Entry& other) {
                return both_there(other_key, other) && same_intensities(old_a, old_b);
              },
              [&](const Entry& other) {
                return me + " has the colour of " + quoted_for_message(name_of(other)) +
                       where(other) + " (" + intensities_text(e.intensities) + ")";
              }))
      return false;
    if (!near) return true;
    if (s >= batches[current].begin + batches[current].spans.size()) reach_batch(s);
    const Batch& batch = batches[current];
    const Span& span = batch.spans[s - batch.begin];
    const ThreadWork& w = batch.work[span.worker];
    f.line = e.line;
    f.kind = FindingKind::near_duplicate;
    for (std::uint32_t j = span.first; j < span.first + span.count; ++j) {
      const std::uint32_t start = j == 0 ? 0 : w.worded[j - 1].end;
      f.message.assign(w.text, start, w.worded[j].end - start);
      if (!give(f, name, w.worded[j].other)) return false;
    }
    return true;
  };

  std::size_t next_event = 0, stored_at = 0;
  bool cr_given = false;
  const std::string cr_message = std::to_string(cr_names_) + (cr_names_ == 1 ? " name ends" : " names end") +
                                 " in a carriage return (Windows line ends), the first here; tintab keeps it in the "
                                 "key; mend the list with sed 's/\\r$//'";
  // The events of line `line` from kind `from` up to `to`, exclusive.
  const auto events_of = [&](std::int64_t line, FindingKind to) {
    for (; next_event < events_.size() && events_[next_event].line == line && events_[next_event].kind < to;
         ++next_event) {
      const Event& ev = events_[next_event];
      bool go = true;
      switch (ev.kind) {
        case FindingKind::byte_order_mark:
          go = offer(line, ev.kind, "", "", [] {
            return std::string(
                "the list starts with a UTF-8 byte-order mark, which tintab reads as part of line 1; mend the list "
                "with sed '1s/^\\xEF\\xBB\\xBF//'");
          });
          break;
        case FindingKind::syntax_error:
        case FindingKind::long_line: {
          const std::string_view hash(reinterpret_cast<const char*>(&ev.detail), sizeof ev.detail);
          go = ev.kind == FindingKind::syntax_error
                   ? offer(line, ev.kind, hash, "", [] { return std::string("syntax error"); })
                   : offer(line, ev.kind, hash, "", [&] {
                       return "line longer than the " + std::to_string(kPieceLimit) +
                              " bytes tintab reads at once: it is cut after byte " + std::to_string(kPieceLimit) +
                              ", and the rest becomes line " + std::to_string(line + 1) + " of its own";
                     });
          break;
        }
        case FindingKind::out_of_range: {
          const std::string_view name(names_.data() + ev.detail, ev.name_size);
          go = offer(line, ev.kind, name, "", [&] { return "value for " + escape_for_message(name) + " out of range"; });
          break;
        }
        default:
          break;
      }
      if (!go) return false;
    }
    return true;
  };

  std::size_t next_entry = 0;
  while (next_entry < entries_.size() || next_event < events_.size()) {
    const std::int64_t line = next_entry < entries_.size() &&
                                      (next_event >= events_.size() || entries_[next_entry].line <= events_[next_event].line)
                                  ? entries_[next_entry].line
                                  : events_[next_event].line;
    if (!events_of(line, FindingKind::replaced_key)) return false;
    const bool has_entry = next_entry < entries_.size() && entries_[next_entry].line == line;
    if (has_entry) {
      const Entry& e = entries_[next_entry];
      const std::string_view name = name_of(e);
      // Quoted only for a finding: most lines have none.
      const auto quoted = [&] { return quoted_for_message(name); };
      if (e.replaced != kNone) {
        const Entry& held = entries_[e.replaced];
        const std::string_view was = name_of(held);
        const bool same = same_intensities(held.intensities, e.intensities);
        const FindingKind kind = same ? FindingKind::repeat : FindingKind::replaced_key;
        const std::string k = colour_key(name);
        if (on(kind) && (allowed == nullptr || !allowed->allows(k, k))) {
          const std::string where = "line " + std::to_string(held.line);
          if (!offer(line, kind, name, was, [&] {
                if (same) return quoted() + " repeats " + where + (was == name ? "" : " (" + quoted_for_message(was) + ")") +
                                 " with the same colour";
                return quoted() + " has the key of " + quoted_for_message(was) + " on " + where + ": this line wins, " +
                       intensities_text(e.intensities) + " replaces " + intensities_text(held.intensities);
              }))
            return false;
        }
      }
      std::string_view bare = name;
      if (bare.back() == '\r') {
        if (!cr_given) {
          cr_given = true;
          if (!offer(line, FindingKind::carriage_return, "", "", [&] { return cr_message; })) return false;
        }
        bare.remove_suffix(1);
      }
      std::size_t end = bare.size();
      while (end > 0 && (bare[end - 1] == ' ' || bare[end - 1] == '\t')) --end;
      // These belong to the key: a baseline that stored it had them.
      ColourValue there;
      const bool known = baseline != nullptr && baseline->colour_of(colour_key(name), &there);
      if (!known) {
        if (end < bare.size() &&
            !offer(line, FindingKind::trailing_blank, name, "", [&] { return quoted() + " ends in blanks, which tintab keeps in its key"; }))
          return false;
        const std::string_view body = bare.substr(0, end);
        if (std::any_of(body.begin(), body.end(), is_control_byte) &&
            !offer(line, FindingKind::control_byte, name, "", [&] { return quoted() + " holds control bytes, which tintab keeps in its key"; }))
          return false;
        if (!is_valid_utf8(name) &&
            !offer(line, FindingKind::not_utf8, name, "", [&] { return quoted() + " holds bytes that are not UTF-8"; }))
          return false;
        if (const std::vector<char32_t> controls = c1_and_bidi_controls(name);
            !controls.empty() && !offer(line, FindingKind::c1_or_bidi, name, "", [&] {
              return quoted() + " holds " + control_names(controls) +
                     ", which terminals and text views act on instead of showing";
            }))
          return false;
      }
    }
    if (!events_of(line, FindingKind::look_alike)) return false;
    if (has_entry) {
      const Entry& e = entries_[next_entry];
      if (e.stored && !search.stored.empty()) {
        if (!pair_findings(stored_at, e)) return false;
        ++stored_at;
      }
      ++next_entry;
    }
  }
  return true;
}

std::vector<Finding> lint_pieces(const std::vector<std::string>& pieces, const LintSettings& settings) {
  ListLinter linter(settings);
  for (const std::string& p : pieces) linter.piece(p);
  std::vector<Finding> found;
  linter.finish(true, [&](const Finding& f) {
    found.push_back(f);
    return true;
  });
  return found;
}

std::vector<Finding> lint_pieces(const std::vector<std::string>& pieces, double distance) {
  LintSettings settings;
  settings.distance = distance;
  return lint_pieces(pieces, settings);
}

}  // namespace tintab
