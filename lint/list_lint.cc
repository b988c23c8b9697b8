// list_lint.cc - the colour list checks; see list_lint.h.
//
// A list is gathered in one pass: every entry's name (back to back in one
// string), line and colour, the line findings that need the line's bytes
// (kept as a hash), and an open-addressing index of keys. finish() then
// walks the lines in order and gives each finding as it is made: the
// findings that pair a record with earlier ones come from per-record
// partner arrays (one per name finding) and from the near-colour index,
// searched a few parts ahead of the walk by worker threads, with a fixed
// number of worded findings in flight (NearDuplicates below). The walk is
// a few steps a line (ListLinter::Walk): the line's events, its key, its
// name, then the pairs of its record with earlier ones.
#include "list_lint.h"

#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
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
#include "near_index.h"
#include "ordered_work.h"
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

  // Filed one line late: the slot its key looks at first is fetched
  // meanwhile.
  const std::uint64_t hash = folded_key_hash(line.name);
  keys_.prefetch(hash);
  file_pending_key();
  pending_key_ = {index, hash};
}

void ListLinter::file_pending_key() {
  if (pending_key_.first == kNone) return;
  const std::uint32_t index = pending_key_.first;
  pending_key_.first = kNone;
  const std::uint32_t replaced = keys_.put(index, name_of(entries_[index]), pending_key_.second,
                                           [this](std::uint32_t i) { return name_of(entries_[i]); });
  if (replaced != KeyIndex::kAbsent) {
    entries_[replaced].stored = false;
    entries_[index].replaced = replaced;
  }
}

// ---- the walk

std::uint64_t ListLinter::identity(const Finding& f, std::string_view name, std::string_view other) const {
  std::uint64_t h = bytes_hash(0, std::string_view(reinterpret_cast<const char*>(&f.kind), sizeof f.kind));
  return bytes_hash(bytes_hash(h, name), other);
}

namespace {

// Which of the findings that pair two records are sought.
struct Sought {
  bool names = false;    // any of the name kinds
  bool colours = false;  // shared colours or near duplicates
  bool same = false;     // shared colours
  bool near = false;     // near duplicates
};

// The records each finding that pairs two stored records can pair, made
// ready for the walk. Records are numbered by their place in line order
// among the stored ones.
struct PairSearch {
  std::vector<std::uint32_t> stored;  // entry indexes of the stored records, in line order
  // By name kind: (record, the first record with its key) for each record
  // that has one, in line order of the first.
  std::array<std::vector<std::pair<std::uint32_t, std::uint32_t>>, 4> partners;
  std::vector<std::uint32_t> colour_of;  // each record's colour, an index into colours
  std::vector<ColourValue> colours;      // the distinct colours
  std::vector<std::uint32_t> colour_start, members;  // the records of each colour, in line order
};

// A buffer of 32-bit values mapped on its own: its pages go back to the
// system when it goes, whatever malloc would have made of a large block
// freed while the rest of the search is being built.
class MappedWords {
 public:
  explicit MappedWords(std::size_t n) : bytes_(std::max<std::size_t>(n, 1) * sizeof(std::uint32_t)) {
    void* at = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    words_ = static_cast<std::uint32_t*>(at);
  }
  ~MappedWords() { ::munmap(words_, bytes_); }
  MappedWords(const MappedWords&) = delete;
  MappedWords& operator=(const MappedWords&) = delete;
  std::uint32_t* data() { return words_; }

 private:
  std::size_t bytes_;
  std::uint32_t* words_;
};

// Runs work(0) to work(runs - 1), each on a thread of its own (the first
// on the caller's), and waits for them all, whatever is thrown.
template <typename Work>
void on_threads(std::size_t runs, const Work& work) {
  std::vector<std::jthread> others;  // each joined when it goes
  others.reserve(runs);
  for (std::size_t r = 1; r < runs; ++r) others.emplace_back([&work, r] { work(r); });
  work(0);
}

// For one name kind: (record, the first record with its key of that kind)
// for each record that shares it with an earlier one, by record, from
// (hash of the key, record) for each record that has a key.
std::vector<std::pair<std::uint32_t, std::uint32_t>> partners_of(
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed) {
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> partners;
  for (std::size_t i = 0; i < keyed.size();) {
    std::size_t j = i + 1;
    while (j < keyed.size() && keyed[j].first == keyed[i].first) ++j;
    for (std::size_t r = i + 1; r < j; ++r) partners.push_back({keyed[r].second, keyed[i].second});
    i = j;
  }
  std::sort(partners.begin(), partners.end());
  return partners;
}

// The partners of each name kind that `wanted` holds, over `records`
// records whose names `name_of(s)` gives, with runs of records on
// `threads` threads. Most keys are had by one record: each name is folded
// once for the low 32 bits of the hashes of its keys, which are sorted to
// find those that repeat; then folded again to gather (hash, record) of
// the few records whose keys' low bits repeat, from which partners_of()
// pairs exactly the records whose full hashes match.
template <typename NameOf>
std::array<std::vector<std::pair<std::uint32_t, std::uint32_t>>, 4> name_partners(std::size_t records,
                                                                                   const std::array<bool, 4>& wanted,
                                                                                   unsigned threads,
                                                                                   const NameOf& name_of) {
  using Keyed = std::vector<std::pair<std::uint64_t, std::uint32_t>>;
  const std::size_t runs = std::max<std::size_t>(1, std::min<std::size_t>(threads, records));
  const auto run_begin = [&](std::size_t r) { return static_cast<std::uint32_t>(records * r / runs); };
  // Calls got(k, hash) for each key of record s of a kind wanted.
  const auto keys_of = [&](std::uint32_t s, const auto& got) {
    const std::vector<std::string> words = folded_words(name_of(s));
    for (std::size_t k = 0; k < 4; ++k) {
      if (!wanted[k]) continue;
      const std::string key = name_key(words, kNameKeys[k]);
      if (!key.empty()) got(k, bytes_hash(0, key));
    }
  };
  std::array<std::vector<std::uint32_t>, 4> repeated;  // by kind, the low bits that repeat, in order
  {
    std::vector<std::size_t> kinds, slot(4);  // the kinds wanted; each one's place among them
    for (std::size_t k = 0; k < 4; ++k)
      if (wanted[k]) {
        slot[k] = kinds.size();
        kinds.push_back(k);
      }
    // In one buffer, a row of `records` places for each kind: each run's
    // low bits from the run's first place on, `filled` of them by kind.
    MappedWords low(records * kinds.size());
    std::vector<std::array<std::size_t, 4>> filled(runs);
    on_threads(runs, [&](std::size_t r) {
      filled[r] = {};
      for (std::uint32_t s = run_begin(r); s < run_begin(r + 1); ++s)
        keys_of(s, [&](std::size_t k, std::uint64_t hash) {
          low.data()[slot[k] * records + run_begin(r) + filled[r][k]++] = static_cast<std::uint32_t>(hash);
        });
    });
    const std::size_t sorters = threads > 1 ? kinds.size() : std::min<std::size_t>(kinds.size(), 1);
    on_threads(sorters, [&](std::size_t i) {
      for (std::size_t j = i; j < kinds.size(); j += sorters) {
        const std::size_t k = kinds[j];
        std::uint32_t* const row = low.data() + j * records;
        std::size_t size = 0;
        for (std::size_t r = 0; r < runs; ++r) {
          std::memmove(row + size, row + run_begin(r), filled[r][k] * sizeof *row);  // down over the gaps
          size += filled[r][k];
        }
        std::sort(row, row + size);
        for (std::size_t at = 1; at < size; ++at)
          if (row[at] == row[at - 1] && (repeated[k].empty() || repeated[k].back() != row[at]))
            repeated[k].push_back(row[at]);
      }
    });
  }
  std::vector<std::array<Keyed, 4>> by_run(runs);
  on_threads(runs, [&](std::size_t r) {
    for (std::uint32_t s = run_begin(r); s < run_begin(r + 1); ++s)
      keys_of(s, [&](std::size_t k, std::uint64_t hash) {
        if (std::binary_search(repeated[k].begin(), repeated[k].end(), static_cast<std::uint32_t>(hash)))
          by_run[r][k].push_back({hash, s});
      });
  });
  std::array<std::vector<std::pair<std::uint32_t, std::uint32_t>>, 4> partners;
  for (std::size_t k = 0; k < 4; ++k) {
    if (!wanted[k]) continue;
    Keyed keyed;
    for (const auto& run : by_run) keyed.insert(keyed.end(), run[k].begin(), run[k].end());
    partners[k] = partners_of(std::move(keyed));
  }
  return partners;
}

std::uint32_t packed(const ColourValue& c) {
  return static_cast<std::uint32_t>(c.red) << 16 | static_cast<std::uint32_t>(c.green) << 8 | c.blue;
}

// Files the records by colour: search->colour_of, colours, colour_start and
// members, from each record's colour.
void group_colours(const std::vector<ColourValue>& record_colours, PairSearch* search) {
  const std::size_t m = record_colours.size();
  std::vector<std::uint32_t> distinct(m);
  for (std::size_t s = 0; s < m; ++s) distinct[s] = packed(record_colours[s]);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  distinct.shrink_to_fit();
  search->colour_of.resize(m);
  search->colour_start.assign(distinct.size() + 1, 0);
  for (std::size_t s = 0; s < m; ++s) {
    const auto c = static_cast<std::uint32_t>(
        std::lower_bound(distinct.begin(), distinct.end(), packed(record_colours[s])) - distinct.begin());
    search->colour_of[s] = c;
    ++search->colour_start[c + 1];
  }
  for (std::size_t c = 0; c < distinct.size(); ++c) search->colour_start[c + 1] += search->colour_start[c];
  search->members.resize(m);
  std::vector<std::uint32_t> filled(search->colour_start.begin(), search->colour_start.end() - 1);
  for (std::uint32_t s = 0; s < m; ++s) search->members[filled[search->colour_of[s]]++] = s;
  search->colours.reserve(distinct.size());
  for (const std::uint32_t p : distinct)
    search->colours.push_back({static_cast<std::uint16_t>(p >> 16), static_cast<std::uint16_t>((p >> 8) & 0xFF),
                               static_cast<std::uint16_t>(p & 0xFF)});
}

}  // namespace

// The near duplicates of the stored records, searched and worded on worker
// threads kRecordsAPart records (a part) at a time, and handed to the walk
// in record order through an OrderedWork.
//
// Why the findings in flight are bounded, whatever the scheduling: a
// worker hands a batch of worded findings over as soon as it holds
// kBatchFindings findings or kBatchText bytes, in the middle of a record
// if need be, and waits while the part's last batch is not yet taken; and
// OrderedWork starts a part only within kPartsAhead * threads parts of the
// one the walk reads, so that at most kPartsAhead * threads + threads + 1
// batches exist at once. The rest of the search's memory is the list's:
// the index, and each worker's pairs of the one record it words.
class ListLinter::NearDuplicates {
 public:
  NearDuplicates(const ListLinter& lint, const PairSearch& search, unsigned threads)
      : lint_(lint), search_(search), set_(lint.settings_),
        first_of_colour_(first_of_colours(search)),
        index_(search.colours, set_.distance, &first_of_colour_),
        scratch_(threads),
        work_(threads, (search.stored.size() + kRecordsAPart - 1) / kRecordsAPart, kPartsAhead * std::size_t{threads},
              [this](std::size_t part, std::size_t worker, Batch* out, OrderedWork<Batch>::Handoff& handoff) {
                search_part(part, worker, out, handoff);
              }) {
    std::vector<std::uint32_t>().swap(first_of_colour_);  // filed in the index now
  }

  // Gives record s's near duplicates, each as `give` takes it; records are
  // asked for in order. False when `give` stopped the walk.
  template <typename Give>
  bool give_for(std::size_t s, const Give& give) {
    const std::size_t part = s / kRecordsAPart;
    while (part_ != part) {
      if (part_ != kNoPart)
        while (!last_) take();
      part_ = part_ == kNoPart ? 0 : part_ + 1;
      take();
    }
    for (;;) {
      // (Findings of records the walk did not ask for: none while it asks for each.)
      while (at_ < batch_.worded.size() && batch_.worded[at_].record < s) ++at_;
      for (; at_ < batch_.worded.size() && batch_.worded[at_].record == s; ++at_) {
        const Worded& w = batch_.worded[at_];
        const std::uint32_t start = at_ == 0 ? 0 : batch_.worded[at_ - 1].end;
        if (!give(std::string_view(batch_.text).substr(start, w.end - start), w)) return false;
      }
      if (at_ < batch_.worded.size() || last_) return true;
      take();
    }
  }

  struct Worded {
    std::uint32_t record;   // the later record of the pair
    std::uint32_t earlier;  // the earlier one
    std::uint32_t end;      // where its message ends in the batch's text
    double difference;
    std::string_view other;  // the earlier record's name, line and colour, read already by the worker
    std::int64_t other_line;
    ColourValue other_colour;
  };

 private:
  static constexpr std::size_t kRecordsAPart = 32;
  static constexpr std::size_t kPartsAhead = 2;  // for each thread
  static constexpr std::size_t kBatchFindings = 1024;
  static constexpr std::size_t kBatchText = std::size_t{128} << 10;
  static constexpr std::size_t kNoPart = static_cast<std::size_t>(-1);

  struct Batch {
    std::string text;  // the messages back to back
    std::vector<Worded> worded;
    void clear() {
      text.clear();
      worded.clear();
    }
  };
  struct Near {
    std::uint32_t earlier;
    double difference;
  };
  // The records whose earlier neighbours a worker has found and not yet
  // worded (see search_part()).
  static constexpr std::size_t kPipeline = 4;
  struct Scratch {  // a worker's own
    std::vector<NearColourIndex::Neighbour> near_colours;
    std::array<std::vector<Near>, kPipeline> found;  // record s's at s % kPipeline
  };

  static std::vector<std::uint32_t> first_of_colours(const PairSearch& search) {
    std::vector<std::uint32_t> first(search.colours.size());
    for (std::size_t c = 0; c < first.size(); ++c) first[c] = search.members[search.colour_start[c]];
    return first;
  }

  void take() {
    last_ = work_.take(part_, &batch_);
    at_ = 0;
  }

  const Entry& entry(std::uint32_t record) const { return lint_.entries_[search_.stored[record]]; }

  // Every earlier record closer than the distance to record s, in line
  // order, into *found.
  void find_earlier(std::size_t s, Scratch& w, std::vector<Near>* found) const;
  // Words record s's near duplicates `found` into *out, handing it over when full; false when the walk stopped.
  bool word(std::size_t s, const std::vector<Near>& found, Batch* out, OrderedWork<Batch>::Handoff& handoff) const;
  // Whether the earlier list already had the near pair (key, other).
  bool near_before(const std::string& key, std::string_view other_name) const;
  void search_part(std::size_t part, std::size_t worker, Batch* out, OrderedWork<Batch>::Handoff& handoff);

  const ListLinter& lint_;
  const PairSearch& search_;
  const LintSettings& set_;
  std::vector<std::uint32_t> first_of_colour_;  // the first record (in line order) of each colour, for the index
  const NearColourIndex index_;
  std::vector<Scratch> scratch_;  // by worker
  Batch batch_;                   // the walk's
  std::size_t part_ = kNoPart;    // the part the walk reads
  std::size_t at_ = 0;            // its place in batch_
  bool last_ = false;             // batch_ is the part's last
  OrderedWork<Batch> work_;       // last: its threads stop before the rest goes
};

void ListLinter::NearDuplicates::find_earlier(std::size_t s, Scratch& w, std::vector<Near>* found) const {
  found->clear();
  const std::uint32_t c = search_.colour_of[s];
  // The same colour is a near duplicate only while shared colours are not sought.
  if (set_.off[static_cast<std::size_t>(FindingKind::same_colour)])
    for (std::uint32_t p = search_.colour_start[c]; p < search_.colour_start[c + 1] && search_.members[p] < s; ++p)
      found->push_back({search_.members[p], 0.0});
  w.near_colours.clear();
  // Only colours with a record before this one can give it a finding.
  index_.neighbours(c, &w.near_colours, static_cast<std::uint32_t>(s));
  for (const NearColourIndex::Neighbour& n : w.near_colours)
    for (std::uint32_t p = search_.colour_start[n.index];
         p < search_.colour_start[n.index + 1] && search_.members[p] < s; ++p)
      found->push_back({search_.members[p], n.difference});
  std::sort(found->begin(), found->end(), [](const Near& x, const Near& y) { return x.earlier < y.earlier; });
}

bool ListLinter::NearDuplicates::near_before(const std::string& key, std::string_view other_name) const {
  ColourValue a, b;
  return set_.baseline->colour_of(key, &a) && set_.baseline->colour_of(colour_key(other_name), &b) &&
         ciede2000(srgb8_to_lab(a.red, a.green, a.blue), srgb8_to_lab(b.red, b.green, b.blue)) < set_.distance;
}

// A record's earlier neighbours lie all over the list, and each takes
// three dependent loads (its place among the entries, the entry, the
// name): they are fetched a step at a time, one step for each record
// searched meanwhile, so that the search of the next records hides the
// wait. Record s is searched, then its places are fetched while s + 1 is
// searched, its entries while s + 2 is, its names while s + 3 is, and
// then it is worded.
void ListLinter::NearDuplicates::search_part(std::size_t part, std::size_t worker, Batch* out,
                                             OrderedWork<Batch>::Handoff& handoff) {
  Scratch& w = scratch_[worker];
  const std::size_t begin = part * kRecordsAPart, end = std::min(search_.stored.size(), (part + 1) * kRecordsAPart);
  const auto found = [&](std::size_t s) -> std::vector<Near>& { return w.found[s % kPipeline]; };
  for (std::size_t t = begin; t < end + kPipeline - 1; ++t) {
    if (t < end) {
      find_earlier(t, w, &found(t));
      for (const Near& n : found(t)) __builtin_prefetch(&search_.stored[n.earlier]);
    }
    if (t >= begin + 1 && t - 1 < end)
      for (const Near& n : found(t - 1)) __builtin_prefetch(&entry(n.earlier));
    if (t >= begin + 2 && t - 2 < end)
      for (const Near& n : found(t - 2)) __builtin_prefetch(lint_.names_.data() + entry(n.earlier).name_at);
    if (t >= begin + 3 && !word(t - 3, found(t - 3), out, handoff)) return;
  }
}

bool ListLinter::NearDuplicates::word(std::size_t s, const std::vector<Near>& found, Batch* out,
                                      OrderedWork<Batch>::Handoff& handoff) const {
  if (found.empty()) return true;
  const AllowedPairs* allowed = set_.allowed != nullptr && !set_.allowed->empty() ? set_.allowed : nullptr;
  const std::string_view name = lint_.name_of(entry(static_cast<std::uint32_t>(s)));
  const std::string key = allowed != nullptr || set_.baseline != nullptr ? colour_key(name) : std::string();
  const std::string me = quoted_for_message(name) + " is a near duplicate of ";
  for (const Near& n : found) {
    const Entry& earlier = entry(n.earlier);
    const std::string_view other = lint_.name_of(earlier);
    if (allowed != nullptr && allowed->allows(key, colour_key(other))) continue;
    if (set_.baseline != nullptr && near_before(key, other)) continue;
    out->text += me;
    append_quoted(out->text, other);
    out->text += " on line ";
    append_number(out->text, earlier.line);
    out->text += ": they differ by ";
    out->text += difference_below_text(n.difference, set_.distance);
    out->text += " (CIEDE2000)";
    out->worded.push_back({static_cast<std::uint32_t>(s), n.earlier, static_cast<std::uint32_t>(out->text.size()),
                           n.difference, other, earlier.line, earlier.intensities});
    if ((out->worded.size() >= kBatchFindings || out->text.size() >= kBatchText) && !handoff.give(out)) return false;
  }
  return true;
}

namespace {

// The threads of the near-duplicate search of `records` records, and of
// the search for the name pairs.
unsigned search_threads(const LintSettings& set, std::size_t records) {
  if (records < 2048) return 1;
  return std::clamp<unsigned>(set.threads != 0 ? set.threads : std::thread::hardware_concurrency(), 1, 8);
}

}  // namespace

// The steps of the walk, over the linter's gathered lines.
struct ListLinter::Walk {
  Walk(const ListLinter& linter, const Give& to)
      : lint(linter), set(linter.settings_), give(to),
        allowed(set.allowed != nullptr && !set.allowed->empty() ? set.allowed : nullptr) {}

  bool on(FindingKind k) const { return !set.off[static_cast<std::size_t>(k)]; }
  Sought sought(bool whole) const;
  // The stored records with their colours filed and their name partners
  // found, on `threads` threads.
  PairSearch prepare(const Sought& sought, unsigned threads) const;
  // search->partners, over the stored records.
  void name_pairs_of(const Sought& sought, unsigned threads, PairSearch* search) const;

  // Starts the finding `f` at `line`, of `kind`, with nothing else known.
  void begin(std::int64_t line, FindingKind kind) {
    f.line = line;
    f.kind = kind;
    f.name = f.other = {};
    f.other_line = 0;
    f.colours = 0;
    f.difference = -1;
  }
  // Gives `f` as begun, unless the baseline has it: `name` and `other` are
  // what its identity is made of; `message()` words it.
  template <typename Message>
  bool offer(std::string_view name, std::string_view other, const Message& message) {
    if (!on(f.kind)) return true;
    if (set.baseline != nullptr && set.baseline->has_line_finding(lint.identity(f, name, other))) return true;
    f.message = message();
    return give(f, name, other);
  }

  // The findings of line `line` that are not an entry's own, of the kinds
  // before `to`, from events_[*next] on.
  bool line_events(std::int64_t line, FindingKind to, std::size_t* next);
  // A later line's key: a replaced key or a repeat.
  bool key_findings(const Entry& e);
  // What the name holds: a carriage return (the first in the list), blanks, controls, bytes not UTF-8.
  bool name_findings(const Entry& e, bool* cr_given);
  // The findings pairing the stored record s (entry e) with earlier records.
  bool name_pairs(const PairSearch& search, std::size_t s, const Entry& e, std::array<std::size_t, 4>* partner_at);
  bool same_colour(const PairSearch& search, std::size_t s, const Entry& e);
  bool near_duplicates(NearDuplicates& near, std::size_t s, const Entry& e);

  // Starts a finding pairing e with the earlier entry `other`, unless the
  // allowed pairs accept it or the baseline had it (`is_old(key, other_key)`).
  template <typename IsOld>
  bool begin_pair(FindingKind kind, const Entry& e, const Entry& other, const IsOld& is_old) {
    const std::string_view name = lint.name_of(e), other_name = lint.name_of(other);
    if (allowed != nullptr || set.baseline != nullptr) {
      const std::string key = colour_key(name), other_key = colour_key(other_name);
      if (allowed != nullptr && allowed->allows(key, other_key)) return false;
      if (set.baseline != nullptr && is_old(key, other_key)) return false;
    }
    begin(e.line, kind);
    f.name = name;
    f.other = other_name;
    f.other_line = other.line;
    f.colours = 2;
    f.colour = e.intensities;
    f.other_colour = other.intensities;
    return true;
  }
  // Whether the baseline held both keys, their colours in old_a and old_b.
  bool both_there(const std::string& key, const std::string& other_key) {
    return set.baseline->colour_of(key, &old_a) && set.baseline->colour_of(other_key, &old_b);
  }

  const ListLinter& lint;
  const LintSettings& set;
  const Give& give;
  const AllowedPairs* allowed;
  Finding f{0, FindingKind::syntax_error, {}};
  ColourValue old_a{}, old_b{};
};

Sought ListLinter::Walk::sought(bool whole) const {
  Sought s;
  s.names = whole && std::any_of(std::begin(kNameKinds), std::end(kNameKinds), [&](FindingKind k) { return on(k); });
  s.near = whole && on(FindingKind::near_duplicate) && set.distance > 0;
  s.same = whole && on(FindingKind::same_colour);
  s.colours = s.near || s.same;
  return s;
}

PairSearch ListLinter::Walk::prepare(const Sought& sought, unsigned threads) const {
  PairSearch search;
  if (!sought.names && !sought.colours) return search;
  for (std::uint32_t i = 0; i < lint.entries_.size(); ++i)
    if (lint.entries_[i].stored) search.stored.push_back(i);
  const auto file_colours = [&] {
    std::vector<ColourValue> colours(search.stored.size());
    for (std::size_t s = 0; s < colours.size(); ++s) colours[s] = lint.entries_[search.stored[s]].intensities;
    group_colours(colours, &search);
  };
  // The name pairs are sought beside the filing of the colours, each
  // writing only its own part of `search`.
  const bool beside = sought.names && threads > 1;
  {
    const std::jthread names =
        beside ? std::jthread([&] { name_pairs_of(sought, threads, &search); }) : std::jthread();
    if (sought.colours) file_colours();
  }
  if (!beside) name_pairs_of(sought, threads, &search);
  return search;
}

void ListLinter::Walk::name_pairs_of(const Sought& sought, unsigned threads, PairSearch* search) const {
  if (!sought.names) return;
  std::array<bool, 4> wanted{};
  for (std::size_t k = 0; k < 4; ++k) wanted[k] = on(kNameKinds[k]);
  search->partners = name_partners(search->stored.size(), wanted, threads, [&](std::uint32_t s) {
    return lint.name_of(lint.entries_[search->stored[s]]);
  });
}

bool ListLinter::Walk::line_events(std::int64_t line, FindingKind to, std::size_t* next) {
  const std::vector<Event>& events = lint.events_;
  for (; *next < events.size() && events[*next].line == line && events[*next].kind < to; ++*next) {
    const Event& ev = events[*next];
    const std::string_view hash(reinterpret_cast<const char*>(&ev.detail), sizeof ev.detail);
    begin(line, ev.kind);
    bool go = true;
    switch (ev.kind) {
      case FindingKind::byte_order_mark:
        go = offer("", "", [] {
          return std::string(
              "the list starts with a UTF-8 byte-order mark, which tintab reads as part of line 1; mend the list "
              "with sed '1s/^\\xEF\\xBB\\xBF//'");
        });
        break;
      case FindingKind::syntax_error:
        go = offer(hash, "", [] { return std::string("syntax error"); });
        break;
      case FindingKind::long_line:
        go = offer(hash, "", [&] {
          return "line longer than the " + std::to_string(kPieceLimit) + " bytes tintab reads at once: it is cut after byte " +
                 std::to_string(kPieceLimit) + ", and the rest becomes line " + std::to_string(line + 1) + " of its own";
        });
        break;
      case FindingKind::out_of_range: {
        const std::string_view name(lint.names_.data() + ev.detail, ev.name_size);
        f.name = name;
        go = offer(name, "", [&] { return "value for " + escape_for_message(name) + " out of range"; });
        break;
      }
      default:
        break;
    }
    if (!go) return false;
  }
  return true;
}

bool ListLinter::Walk::key_findings(const Entry& e) {
  if (e.replaced == kNone) return true;
  const Entry& held = lint.entries_[e.replaced];
  const std::string_view name = lint.name_of(e), was = lint.name_of(held);
  const bool same = same_intensities(held.intensities, e.intensities);
  const FindingKind kind = same ? FindingKind::repeat : FindingKind::replaced_key;
  if (!on(kind)) return true;
  const std::string k = colour_key(name);
  if (allowed != nullptr && allowed->allows(k, k)) return true;
  begin(e.line, kind);
  f.name = name;
  f.other = was;
  f.other_line = held.line;
  f.colours = 2;
  f.colour = e.intensities;
  f.other_colour = held.intensities;
  const std::string where = "line " + std::to_string(held.line);
  return offer(name, was, [&] {
    if (same)
      return quoted_for_message(name) + " repeats " + where + (was == name ? "" : " (" + quoted_for_message(was) + ")") +
             " with the same colour";
    return quoted_for_message(name) + " has the key of " + quoted_for_message(was) + " on " + where +
           ": this line wins, " + intensities_text(e.intensities) + " replaces " + intensities_text(held.intensities);
  });
}

bool ListLinter::Walk::name_findings(const Entry& e, bool* cr_given) {
  const std::string_view name = lint.name_of(e);
  std::string_view bare = name;
  if (bare.back() == '\r') {
    if (!*cr_given) {
      *cr_given = true;
      begin(e.line, FindingKind::carriage_return);
      if (!offer("", "", [&] {
            return std::to_string(lint.cr_names_) + (lint.cr_names_ == 1 ? " name ends" : " names end") +
                   " in a carriage return (Windows line ends), the first here; tintab keeps it in the key; mend the "
                   "list with sed 's/\\r$//'";
          }))
        return false;
    }
    bare.remove_suffix(1);
  }
  // These belong to the key: a baseline that stored it had them.
  ColourValue there;
  if (set.baseline != nullptr && set.baseline->colour_of(colour_key(name), &there)) return true;
  std::size_t end = bare.size();
  while (end > 0 && (bare[end - 1] == ' ' || bare[end - 1] == '\t')) --end;
  const std::string_view body = bare.substr(0, end);
  const auto name_finding = [&](FindingKind kind, const auto& message) {
    begin(e.line, kind);
    f.name = name;
    f.colours = 1;
    f.colour = e.intensities;
    return offer(name, "", [&] { return quoted_for_message(name) + message(); });
  };
  if (end < bare.size() &&
      !name_finding(FindingKind::trailing_blank, [] { return " ends in blanks, which tintab keeps in its key"; }))
    return false;
  if (std::any_of(body.begin(), body.end(), is_control_byte) &&
      !name_finding(FindingKind::control_byte, [] { return " holds control bytes, which tintab keeps in its key"; }))
    return false;
  if (!is_valid_utf8(name) && !name_finding(FindingKind::not_utf8, [] { return " holds bytes that are not UTF-8"; }))
    return false;
  if (const std::vector<char32_t> controls = c1_and_bidi_controls(name);
      !controls.empty() && !name_finding(FindingKind::c1_or_bidi, [&] {
        return " holds " + control_names(controls) + ", which terminals and text views act on instead of showing";
      }))
    return false;
  return true;
}

bool ListLinter::Walk::name_pairs(const PairSearch& search, std::size_t s, const Entry& e,
                                  std::array<std::size_t, 4>* partner_at) {
  const std::string_view name = lint.name_of(e);
  for (std::size_t k = 0; k < 4; ++k) {
    const auto& partners = search.partners[k];
    std::size_t& at = (*partner_at)[k];
    while (at < partners.size() && partners[at].first < s) ++at;
    if (at == partners.size() || partners[at].first != s) continue;
    const Entry& other = lint.entries_[search.stored[partners[at].second]];
    const std::vector<std::string> a = folded_words(name), b = folded_words(lint.name_of(other));
    // The same pair under a finding of a nearer kind is not given again;
    // and a hash shared by two keys is no finding.
    bool nearer = false;
    for (std::size_t j = 0; j < k && !nearer; ++j) nearer = name_key(a, kNameKeys[j]) == name_key(b, kNameKeys[j]);
    if (nearer || name_key(a, kNameKeys[k]) != name_key(b, kNameKeys[k])) continue;
    if (!begin_pair(kNameKinds[k], e, other, [&](const std::string& key, const std::string& other_key) {
          return both_there(key, other_key);
        }))
      continue;
    f.message = quoted_for_message(name) + (k == 0 ? " reads as " : " is ") + quoted_for_message(f.other) +
                " on line " + std::to_string(other.line) + kind_info(kNameKinds[k]).why;
    if (!give(f, f.name, f.other)) return false;
  }
  return true;
}

bool ListLinter::Walk::same_colour(const PairSearch& search, std::size_t s, const Entry& e) {
  const std::uint32_t first = search.members[search.colour_start[search.colour_of[s]]];
  if (first == s) return true;
  const Entry& other = lint.entries_[search.stored[first]];
  if (!begin_pair(FindingKind::same_colour, e, other, [&](const std::string& key, const std::string& other_key) {
        return both_there(key, other_key) && same_intensities(old_a, old_b);
      }))
    return true;
  f.message = quoted_for_message(f.name) + " has the colour of " + quoted_for_message(f.other) + " on line " +
              std::to_string(other.line) + " (" + intensities_text(e.intensities) + ")";
  return give(f, f.name, f.other);
}

bool ListLinter::Walk::near_duplicates(NearDuplicates& near, std::size_t s, const Entry& e) {
  const std::string_view name = lint.name_of(e);
  return near.give_for(s, [&](std::string_view message, const NearDuplicates::Worded& w) {
    begin(e.line, FindingKind::near_duplicate);
    f.name = name;
    f.other = w.other;
    f.other_line = w.other_line;
    f.colours = 2;
    f.colour = e.intensities;
    f.other_colour = w.other_colour;
    f.difference = w.difference;
    f.message.assign(message);
    return give(f, name, w.other);
  });
}

bool ListLinter::walk_lines(bool whole, const Give& give) {
  Walk walk(*this, give);
  const Sought sought = walk.sought(whole);
  file_pending_key();
  // The index of keys is done with: its room goes to the search.
  keys_.clear();
  // (The threads for a list of the size of the stored records': at most the entries.)
  const PairSearch search = walk.prepare(sought, search_threads(settings_, entries_.size()));
  std::optional<NearDuplicates> near;
  if (sought.near && !search.stored.empty()) near.emplace(*this, search, search_threads(settings_, search.stored.size()));
  std::size_t next_event = 0, next_entry = 0, stored_at = 0;
  std::array<std::size_t, 4> partner_at{};  // the walk's place in each kind's partners
  bool cr_given = false;
  while (next_entry < entries_.size() || next_event < events_.size()) {
    const bool entry_first = next_entry < entries_.size() &&
                             (next_event >= events_.size() || entries_[next_entry].line <= events_[next_event].line);
    const std::int64_t line = entry_first ? entries_[next_entry].line : events_[next_event].line;
    // A line's own findings in the order of the kinds, then those pairing it with earlier lines.
    if (!walk.line_events(line, FindingKind::replaced_key, &next_event)) return false;
    const Entry* e = next_entry < entries_.size() && entries_[next_entry].line == line ? &entries_[next_entry++] : nullptr;
    if (e != nullptr && !(walk.key_findings(*e) && walk.name_findings(*e, &cr_given))) return false;
    if (!walk.line_events(line, FindingKind::look_alike, &next_event)) return false;
    if (e == nullptr || !e->stored || search.stored.empty()) continue;
    const std::size_t s = stored_at++;
    if (sought.names && !walk.name_pairs(search, s, *e, &partner_at)) return false;
    if (sought.same && !walk.same_colour(search, s, *e)) return false;
    if (near && !walk.near_duplicates(*near, s, *e)) return false;
  }
  return true;
}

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

std::vector<Finding> lint_pieces(const std::vector<std::string>& pieces, const LintSettings& settings) {
  ListLinter linter(settings);
  for (const std::string& p : pieces) linter.piece(p);
  std::vector<Finding> found;
  linter.finish(true, [&](const Finding& f) {
    found.push_back(f);
    // The names are the linter's, gone when it is.
    found.back().name = found.back().other = {};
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
