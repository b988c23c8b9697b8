// colour_snapshot.cc - a colour database read once and held in memory with
// no lock; see colour_snapshot.h for the contract.
#include "colour_snapshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "colour_db.h"
#include "list_line.h"
#include "ndbm_api.h"
#include "near_index.h"
#include "record_load.h"
#include "unique_assignment.h"

namespace tintab {

// Copies a colour database into memory and answers exact, nearest and distinct-name queries from
// that copy. load() walks a database and adopt() takes records already in hand; both fill a fresh
// Impl and then put it in place of the old one, so no query meets a half-filled state. Records
// stay in the order they arrived, as spans over one byte string, while key order and the places of
// index records are separate tables built on first use. Nearest queries go through the NearIndex,
// which holds just the records that can be shown, so they check loaded() first.
bool file_identity(const std::string& path, FileIdentity* out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *out = identity_of(st);
  return true;
}

// A once_flag can be neither reset nor moved, so new records need a new Impl, and moving a
// snapshot moves just the pointer to it.
struct ColourSnapshot::Impl {
  std::string base;
  int error_number = 0;
  std::string error_text;
  bool never_built = false;
  bool loaded = false;
  ReadStatus status;
  FileIdentity identity;
  std::string bytes;               // every record's key and value bytes
  std::vector<RecordSpan> spans;   // where each record is, in the walk's order
  std::vector<SkippedRecord> skipped;  // in key byte order
  // Empty until a load or adopt succeeds, so it may be dereferenced only once `loaded` is true.
  std::optional<NearIndex> near;

  // Made on first use, so that a load for nearest-name queries alone does
  // not pay for them: the records in key byte order, as indexes into
  // `spans`, and as records().
  mutable std::once_flag ordered_once;
  mutable std::vector<std::uint32_t> ordered;
  mutable std::once_flag records_once;
  mutable std::vector<SnapshotRecord> records;
  // For each record of the nearest-name index, its place in key byte order.
  mutable std::once_flag places_once;
  mutable std::vector<std::uint32_t> places;

  // The value follows its key directly: with offset 10, key_size 3 and value_size 5, the key is
  // bytes 10 to 12 and the value bytes 13 to 17. Both views point into `bytes` and live as long as
  // this Impl.
  std::string_view key(std::uint32_t i) const { return {bytes.data() + spans[i].offset, spans[i].key_size}; }
  std::string_view value(std::uint32_t i) const {
    return {bytes.data() + spans[i].offset + spans[i].key_size, spans[i].value_size};
  }
  const std::vector<std::uint32_t>& in_key_order() const {
    // Sorts indexes and leaves `spans` alone, because near_places() depends on the order in which
    // the records arrived.
    std::call_once(ordered_once, [this] {
      ordered.resize(spans.size());
      for (std::uint32_t i = 0; i < ordered.size(); ++i) ordered[i] = i;
      std::sort(ordered.begin(), ordered.end(), [this](std::uint32_t x, std::uint32_t y) { return key(x) < key(y); });
    });
    return ordered;
  }
  // The index was made of the records that can be shown, in the order of
  // `spans`: a walk of `spans` meets them one after another.
  const std::vector<std::uint32_t>& near_places() const {
    std::call_once(places_once, [this] {
      // This runs a second call_once inside the first, which cannot deadlock because each table
      // has its own flag.
      const std::vector<std::uint32_t>& order = in_key_order();
      std::vector<std::uint32_t> place_of_span(spans.size());
      // Inverts the permutation: an order of {2, 0, 1} gives place_of_span {1, 2, 0}.
      for (std::uint32_t p = 0; p < order.size(); ++p) place_of_span[order[p]] = p;
      std::vector<std::uint32_t> place_of_given;
      place_of_given.reserve(near->size());
      ColourValue colour;
      // Repeats the test that decided which records went into the index, so the two must agree. If
      // span 1 of three is refused, given record 1 is span 2. The walk stops once each index
      // record has its span.
      for (std::uint32_t i = 0; i < spans.size() && place_of_given.size() < near->size(); ++i)
        if (foreign_record_reason(key(i), value(i), &colour) == nullptr) place_of_given.push_back(place_of_span[i]);
      places.resize(near->size());
      // The index keeps its own order; given(j) leads from its record j back to the position at
      // which that record was supplied.
      for (std::size_t j = 0; j < places.size(); ++j) places[j] = place_of_given[near->given(j)];
    });
    return places;
  }
};

ColourSnapshot::ColourSnapshot() : impl_(std::make_unique<Impl>()) {}
ColourSnapshot::~ColourSnapshot() = default;
ColourSnapshot::ColourSnapshot(ColourSnapshot&&) noexcept = default;
ColourSnapshot& ColourSnapshot::operator=(ColourSnapshot&&) noexcept = default;

// A failed load also replaces the Impl, so the records of an earlier load are gone and only the
// error details remain.
bool ColourSnapshot::load(const std::string& base) {
  auto next = std::make_unique<Impl>();
  next->base = base;
  {
    // The database is open, and its lock held, only inside this block.
    ColourDatabase db;
    // The error details are copied out because `db` ends with this block.
    if (!db.open(base)) {
      next->error_number = db.error_number();
      next->error_text = db.error_text();
      next->never_built = db.never_built();
      impl_ = std::move(next);
      return false;
    }
    // The identity of the file the walk reads, taken under the lock, so a
    // rebuild can only replace it after this load.
    if (!db.pag_identity(&next->identity)) {
      next->error_number = errno;
      next->error_text = "unable to stat the open .pag";
      impl_ = std::move(next);
      return false;
    }
    LoadedRecords loaded;
    next->status = load_records(db, true, &loaded);
    if (!next->status.ok()) {
      // A walk that failed leaves the default identity, so identity() does not describe a file
      // whose records are not held.
      next->identity = FileIdentity();
      impl_ = std::move(next);
      return false;
    }
    // Spans hold offsets, not pointers, so they stay valid when the byte string moves.
    next->bytes = std::move(loaded.bytes);
    next->spans = std::move(loaded.spans);
    next->skipped = std::move(loaded.skipped);
    next->near.emplace(std::move(loaded.shown));
  }
  next->loaded = true;
  impl_ = std::move(next);
  return true;
}

// Unlike load(), this opens no database and has no failure result; the caller supplies the
// identity.
void ColourSnapshot::adopt(std::string origin, const std::vector<SnapshotRecord>& records,
                           const FileIdentity& identity) {
  auto next = std::make_unique<Impl>();
  next->base = std::move(origin);
  next->identity = identity;
  NearRecords shown;
  for (const SnapshotRecord& r : records) {
    ColourValue c;
    // A refused record is left out of the index but still gets a span below, so find() and
    // records() return it while nearest queries do not.
    if (const char* why = foreign_record_reason(r.key, r.value, &c)) {
      next->skipped.push_back({r.key, why});
    } else {
      shown.add(r.key, c);
    }
    // The offset must be taken before the appends. After a first record of 3 key bytes and 3 value
    // bytes, the second starts at 6.
    next->spans.push_back({next->bytes.size(), static_cast<std::uint32_t>(r.key.size()),
                           static_cast<std::uint32_t>(r.value.size())});
    next->bytes.append(r.key);
    next->bytes.append(r.value);
  }
  // The records may come in any order, and `skipped` is kept in key byte order.
  std::sort(next->skipped.begin(), next->skipped.end(),
            [](const SkippedRecord& x, const SkippedRecord& y) { return x.key < y.key; });
  next->status.records_read = records.size();
  next->near.emplace(std::move(shown));
  next->loaded = true;
  impl_ = std::move(next);
}

// The pointer is tested too, since a moved-from snapshot has no Impl.
bool ColourSnapshot::loaded() const { return impl_ && impl_->loaded; }
const std::string& ColourSnapshot::base() const { return impl_->base; }
int ColourSnapshot::error_number() const { return impl_->error_number; }
const std::string& ColourSnapshot::error_text() const { return impl_->error_text; }
bool ColourSnapshot::never_built() const { return impl_->never_built; }
const ReadStatus& ColourSnapshot::status() const { return impl_->status; }
const FileIdentity& ColourSnapshot::identity() const { return impl_->identity; }
// Copies the records out once, in key byte order. find() relies on position p here being position
// p of in_key_order().
const std::vector<SnapshotRecord>& ColourSnapshot::records() const {
  const Impl& impl = *impl_;
  std::call_once(impl.records_once, [&impl] {
    impl.records.reserve(impl.spans.size());
    for (const std::uint32_t i : impl.in_key_order())
      impl.records.push_back({std::string(impl.key(i)), std::string(impl.value(i))});
  });
  return impl.records;
}

std::size_t ColourSnapshot::size() const { return impl_->spans.size(); }

const SnapshotRecord* ColourSnapshot::find(std::string_view name) const {
  const std::string key = colour_key(name);
  const std::vector<std::uint32_t>& order = impl_->in_key_order();
  const auto it = std::lower_bound(order.begin(), order.end(), key,
                                   [this](std::uint32_t i, const std::string& k) { return impl_->key(i) < k; });
  // lower_bound gives the first key not less than the one sought, which may be a different key, so
  // equality is checked. With nothing loaded the order is empty and the result is null.
  if (it == order.end() || impl_->key(*it) != key) return nullptr;
  return &records()[static_cast<std::size_t>(it - order.begin())];
}

namespace {

ReadStatus not_loaded() {
  ReadStatus status;
  status.provider_error = GDBM_ERR_USAGE;
  status.reason = "no snapshot is loaded";
  return status;
}

}  // namespace

NearResult ColourSnapshot::nearest(const Rgb8& target, std::size_t count) const {
  NearResult result;
  if (!loaded()) {
    result.status = not_loaded();
    return result;
  }
  result.status = impl_->status;
  result.skipped = impl_->skipped;
  result.answers = impl_->near->search(target, count);
  return result;
}

// Hands each hit to the callback without building a NearResult, so neither the status nor the
// skipped list is copied.
void ColourSnapshot::nearest_each(const Rgb8& target, std::size_t count,
                                  const std::function<void(std::string_view, const ColourValue&, double)>& answer) const {
  if (!loaded()) return;
  const NearIndex& near = *impl_->near;
  for (const NearIndex::Hit& h : near.search_hits(target, count)) answer(near.key(h.index), near.colour(h.index), h.difference);
}

void ColourSnapshot::nearest_places(const Rgb8& target, std::size_t count,
                                    const std::function<void(std::size_t, const ColourValue&, double)>& answer) const {
  if (!loaded()) return;
  // Fetched before the test of `count`, so a call with a count of 0 still builds the tables,
  // without searching.
  const std::vector<std::uint32_t>& places = impl_->near_places();
  if (count == 0) return;
  const NearIndex& near = *impl_->near;
  for (const NearIndex::Hit& h : near.search_hits(target, count)) answer(places[h.index], near.colour(h.index), h.difference);
}

UniqueResult ColourSnapshot::nearest_unique(std::span<const Rgb8> targets) const {
  UniqueResult result;
  if (!loaded()) {
    result.error = not_loaded().reason;
    return result;
  }
  const NearIndex& near = *impl_->near;
  if (targets.size() > kMaxUniqueQueries) {
    result.error = "distinct names are found for at most " + std::to_string(kMaxUniqueQueries) + " colours, and " +
                   std::to_string(targets.size()) + " were given";
    return result;
  }
  // Repeated colours count separately here, because each target needs its own name.
  if (targets.size() > near.size()) {
    result.error = std::to_string(targets.size()) + " colours cannot each have a name of their own among the " +
                   std::to_string(near.size()) + " names that can be shown";
    return result;
  }
  // Equal colours are one group, with one list of candidates: the longest
  // searched yet (or every record, when there are fewer).
  struct Searched {
    // Compared instead of the list's length: with 5 records and 8 asked, the list holds 5, and a
    // later request for 6 needs no new search.
    std::size_t asked = 0;
    std::vector<Candidate> list;
  };
  std::unordered_map<std::uint32_t, Searched> searched;
  std::vector<std::size_t> group_of(targets.size());
  // Packs the colour into 24 bits, so groups match exactly when colours do: (1, 2, 3) gives 65536
  // + 512 + 3 = 66051.
  for (std::size_t i = 0; i < targets.size(); ++i)
    group_of[i] = static_cast<std::size_t>(targets[i].red) << 16 | static_cast<std::size_t>(targets[i].green) << 8 |
                  targets[i].blue;
  const std::vector<std::size_t> chosen = solve_unique_assignment(
      targets.size(), near.size(),
      [&](std::size_t query, std::size_t count) {
        const Rgb8& t = targets[query];
        Searched& s = searched[static_cast<std::uint32_t>(group_of[query])];
        if (s.asked < count) {
          s.asked = count;
          s.list.clear();
          for (const NearIndex::Hit& h : near.search_hits(t, s.asked)) s.list.push_back({h.index, h.difference});
        }
        // Returns a copy cut to `count`, since another query of the same colour may already have
        // caused a longer search.
        return std::vector<Candidate>(s.list.begin(),
                                      s.list.begin() + static_cast<std::ptrdiff_t>(std::min(count, s.list.size())));
      },
      8, group_of);
  if (chosen.size() != targets.size()) {
    result.error = "no assignment of distinct names was found";
    return result;
  }
  result.answers.reserve(chosen.size());
  // Answers follow the order of `targets`, and each difference is computed afresh from the two
  // colours.
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const ColourValue& colour = near.colour(chosen[i]);
    const Lab t = srgb8_to_lab(targets[i].red, targets[i].green, targets[i].blue);
    const Lab c = srgb8_to_lab(colour.red, colour.green, colour.blue);
    result.answers.push_back({std::string(near.key(chosen[i])), colour, ciede2000(t, c)});
  }
  return result;
}

}  // namespace tintab
