// colour_db.cc - the colour database reader; see colour_db.h for the contract.
#include "colour_db.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <queue>

#include "colour_difference.h"
#include "owners.h"
#include "record_line.h"

namespace tintab {

namespace {
// Differences this close count as equal.
constexpr double kTie = 1e-9;
// How far past the last answer the search still looks, so that every record
// that could tie with it is found.
constexpr double kSlack = 1e-6;
}  // namespace

struct ColourDatabase::Impl {
  UniqueFd dir_lock;  // declared first: released after the database is closed
  DbmHandle db;

  // What nearest() searches, made by its first call: the showable records
  // with their CIELAB values, both in order of lightness.
  bool indexed = false;
  std::vector<Lab> labs;
  std::vector<double> chromas;  // hypot(a, b) of each
  std::vector<NearColour> shown;
  std::vector<SkippedRecord> skipped;  // in key byte order
  void build_index(const ColourDatabase& owner);
};

ColourDatabase::ColourDatabase() = default;
ColourDatabase::~ColourDatabase() = default;
ColourDatabase::ColourDatabase(ColourDatabase&&) noexcept = default;
ColourDatabase& ColourDatabase::operator=(ColourDatabase&&) noexcept = default;

bool ColourDatabase::open(const std::string& base) {
  close();
  auto fail = [this](int err, const char* text) {
    error_number_ = err;
    error_text_ = text;
    return false;
  };
  auto impl = std::make_unique<Impl>();
  const std::string dir_name = base + ".dir";
  impl->dir_lock = UniqueFd(::open(dir_name.c_str(), O_RDONLY | O_CLOEXEC));
  if (!impl->dir_lock.valid()) return fail(errno, errno_text(errno));
  if (flock_wait(impl->dir_lock.get(), LOCK_SH) != 0) return fail(errno, errno_text(errno));

  errno = 0;
  gdbm_errno = GDBM_NO_ERROR;
  impl->db = DbmHandle(dbm_open(const_cast<char*>(base.c_str()), O_RDONLY, 0));
  if (!impl->db) {
    const int err = errno;
    return fail(err, dbm_open_failure_text(err));
  }
  impl_ = std::move(impl);
  error_number_ = 0;
  error_text_.clear();
  return true;
}

void ColourDatabase::close() { impl_.reset(); }
bool ColourDatabase::is_open() const { return impl_ != nullptr; }
int ColourDatabase::error_number() const { return error_number_; }
const std::string& ColourDatabase::error_text() const { return error_text_; }

std::optional<std::string> ColourDatabase::fetch(std::string_view key) const {
  if (!impl_) return std::nullopt;
  const datum k{const_cast<char*>(key.data()), static_cast<int>(key.size())};
  const datum v = dbm_fetch(impl_->db.get(), k);
  if (v.dptr == nullptr) return std::nullopt;
  return std::string(v.dptr, static_cast<std::size_t>(v.dsize));
}

LookupResult ColourDatabase::lookup(std::string_view name, ColourValue* value) const {
  const std::optional<std::string> bytes = fetch(colour_key(name));
  if (!bytes) return LookupResult::missing;
  return decode_colour_value(bytes->data(), bytes->size(), value) ? LookupResult::found : LookupResult::malformed;
}

void ColourDatabase::for_each_record(
    const std::function<bool(std::string_view key, std::string_view value)>& visit) const {
  if (!impl_) return;
  DBM* db = impl_->db.get();
  for (datum k = dbm_firstkey(db); k.dptr != nullptr; k = dbm_nextkey(db)) {
    const datum v = dbm_fetch(db, k);
    const std::string_view value =
        v.dptr ? std::string_view(v.dptr, static_cast<std::size_t>(v.dsize)) : std::string_view();
    if (!visit(std::string_view(k.dptr, static_cast<std::size_t>(k.dsize)), value)) return;
  }
}

namespace {

// Orders answers nearest first; a run of differences each within kTie of
// the one before counts as one difference, and goes in key byte order.
void order_answers(std::vector<std::pair<double, std::size_t>>& found, const std::vector<NearColour>& shown) {
  const auto key_of = [&](const std::pair<double, std::size_t>& f) -> const std::string& { return shown[f.second].key; };
  std::sort(found.begin(), found.end(), [&](const auto& x, const auto& y) {
    return x.first != y.first ? x.first < y.first : key_of(x) < key_of(y);
  });
  for (std::size_t i = 0; i < found.size();) {
    std::size_t j = i + 1;
    while (j < found.size() && found[j].first - found[j - 1].first <= kTie) ++j;
    std::sort(found.begin() + static_cast<std::ptrdiff_t>(i), found.begin() + static_cast<std::ptrdiff_t>(j),
              [&](const auto& x, const auto& y) { return key_of(x) < key_of(y); });
    i = j;
  }
}

}  // namespace

void ColourDatabase::Impl::build_index(const ColourDatabase& owner) {
  std::vector<NearColour> unordered;
  owner.for_each_record([&](std::string_view key, std::string_view value) {
    ColourValue c;
    if (const char* why = unshowable_reason(key, value, &c)) {
      skipped.push_back({std::string(key), why});
    } else {
      unordered.push_back({std::string(key), c, 0.0});
    }
    return true;
  });
  std::vector<Lab> unordered_labs(unordered.size());
  for (std::size_t i = 0; i < unordered.size(); ++i) {
    const ColourValue& c = unordered[i].intensities;
    unordered_labs[i] = srgb8_to_lab(c.red, c.green, c.blue);
  }
  std::vector<std::size_t> order(unordered.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::size_t x, std::size_t y) { return unordered_labs[x].L < unordered_labs[y].L; });
  labs.reserve(order.size());
  chromas.reserve(order.size());
  shown.reserve(order.size());
  for (const std::size_t i : order) {
    labs.push_back(unordered_labs[i]);
    chromas.push_back(std::hypot(unordered_labs[i].a, unordered_labs[i].b));
    shown.push_back(std::move(unordered[i]));
  }
  std::sort(skipped.begin(), skipped.end(), [](const SkippedRecord& x, const SkippedRecord& y) { return x.key < y.key; });
  indexed = true;
}

std::vector<NearColour> ColourDatabase::nearest(const ColourValue& target, std::size_t count,
                                                std::vector<SkippedRecord>* skipped) const {
  if (!impl_) return {};
  Impl& index = *impl_;
  if (!index.indexed) index.build_index(*this);
  if (skipped != nullptr) *skipped = index.skipped;
  const std::vector<Lab>& labs = index.labs;
  if (labs.empty() || count == 0) return {};

  // The search walks out from the target's lightness in both directions.
  // No record is nearer than its lightness term, |dL| / S_L; S_L grows away
  // from 50 on either side, so over all the records yet to come in one
  // direction it is at most its value at one end of their range of mean
  // lightness. Past that bound, a direction holds nothing near enough.
  const Lab t = srgb8_to_lab(target.red, target.green, target.blue);
  const double target_chroma = std::hypot(t.a, t.b);
  const double weight_at_target = ciede2000_lightness_weight(t.L);
  const double weight_up = std::max(weight_at_target, ciede2000_lightness_weight((t.L + labs.back().L) / 2.0));
  const double weight_down = std::max(weight_at_target, ciede2000_lightness_weight((t.L + labs.front().L) / 2.0));

  std::priority_queue<double> best;  // the `count` least differences so far
  std::vector<std::pair<double, std::size_t>> found;
  const auto radius = [&] {
    return best.size() < count ? std::numeric_limits<double>::infinity() : best.top() + kSlack;
  };
  const auto consider = [&](std::size_t i) {
    if (ciede2000_lower_bound(t, target_chroma, labs[i], index.chromas[i]) > radius()) return;
    const double d = ciede2000(t, labs[i]);
    if (d > radius()) return;
    found.emplace_back(d, i);
    best.push(d);
    if (best.size() > count) best.pop();
  };
  std::size_t up = static_cast<std::size_t>(
      std::lower_bound(labs.begin(), labs.end(), t.L, [](const Lab& x, double l) { return x.L < l; }) - labs.begin());
  std::size_t down = up;  // the next one down is down - 1
  for (;;) {
    const bool go_up = up < labs.size() && (labs[up].L - t.L) / weight_up <= radius();
    const bool go_down = down > 0 && (t.L - labs[down - 1].L) / weight_down <= radius();
    if (!go_up && !go_down) break;
    if (go_up && (!go_down || labs[up].L - t.L <= t.L - labs[down - 1].L)) {
      consider(up++);
    } else {
      consider(--down);
    }
  }

  const double cut = radius();
  std::erase_if(found, [&](const auto& f) { return f.first > cut; });
  order_answers(found, index.shown);
  if (found.size() > count) found.resize(count);
  std::vector<NearColour> answers;
  answers.reserve(found.size());
  for (const auto& [d, i] : found) answers.push_back({index.shown[i].key, index.shown[i].intensities, d});
  return answers;
}

}  // namespace tintab
