// colour_snapshot.cc - a colour database read once and held in memory with
// no lock; see colour_snapshot.h for the contract.
#include "colour_snapshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "colour_db.h"
#include "ndbm_api.h"
#include "near_index.h"
#include "record_load.h"
#include "unique_assignment.h"

namespace tintab {

bool file_identity(const std::string& path, FileIdentity* out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *out = identity_of(st);
  return true;
}

struct ColourSnapshot::Impl {
  std::string base;
  int error_number = 0;
  std::string error_text;
  bool never_built = false;
  bool loaded = false;
  ReadStatus status;
  FileIdentity identity;
  std::vector<SnapshotRecord> records;  // in key byte order
  std::vector<SkippedRecord> skipped;   // in key byte order
  std::optional<NearIndex> near;
};

ColourSnapshot::ColourSnapshot() : impl_(std::make_unique<Impl>()) {}
ColourSnapshot::~ColourSnapshot() = default;
ColourSnapshot::ColourSnapshot(ColourSnapshot&&) noexcept = default;
ColourSnapshot& ColourSnapshot::operator=(ColourSnapshot&&) noexcept = default;

bool ColourSnapshot::load(const std::string& base) {
  auto next = std::make_unique<Impl>();
  next->base = base;
  {
    // The database is open, and its lock held, only inside this block.
    ColourDatabase db;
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
      next->identity = FileIdentity();
      impl_ = std::move(next);
      return false;
    }
    next->records = std::move(loaded.records);
    next->skipped = std::move(loaded.skipped);
    next->near.emplace(std::move(loaded.shown));
  }
  next->loaded = true;
  impl_ = std::move(next);
  return true;
}

bool ColourSnapshot::loaded() const { return impl_ && impl_->loaded; }
const std::string& ColourSnapshot::base() const { return impl_->base; }
int ColourSnapshot::error_number() const { return impl_->error_number; }
const std::string& ColourSnapshot::error_text() const { return impl_->error_text; }
bool ColourSnapshot::never_built() const { return impl_->never_built; }
const ReadStatus& ColourSnapshot::status() const { return impl_->status; }
const FileIdentity& ColourSnapshot::identity() const { return impl_->identity; }
const std::vector<SnapshotRecord>& ColourSnapshot::records() const { return impl_->records; }
std::size_t ColourSnapshot::size() const { return impl_->records.size(); }

const SnapshotRecord* ColourSnapshot::find(std::string_view name) const {
  const std::string key = colour_key(name);
  const auto& records = impl_->records;
  const auto it = std::lower_bound(records.begin(), records.end(), key,
                                   [](const SnapshotRecord& r, const std::string& k) { return r.key < k; });
  return it != records.end() && it->key == key ? &*it : nullptr;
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
  if (targets.size() > near.size()) {
    result.error = std::to_string(targets.size()) + " colours cannot each have a name of their own among the " +
                   std::to_string(near.size()) + " names that can be shown";
    return result;
  }
  const std::vector<std::size_t> chosen =
      solve_unique_assignment(targets.size(), near.size(), [&](std::size_t query, std::size_t count) {
        std::vector<Candidate> candidates;
        for (const NearIndex::Hit& h : near.search_hits(targets[query], count))
          candidates.push_back({h.index, h.difference});
        return candidates;
      });
  if (chosen.size() != targets.size()) {
    result.error = "no assignment of distinct names was found";
    return result;
  }
  result.answers.reserve(chosen.size());
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const NearColour& r = near.record(chosen[i]);
    const Lab t = srgb8_to_lab(targets[i].red, targets[i].green, targets[i].blue);
    const Lab c = srgb8_to_lab(r.intensities.red, r.intensities.green, r.intensities.blue);
    result.answers.push_back({r.key, r.intensities, ciede2000(t, c)});
  }
  return result;
}

}  // namespace tintab
