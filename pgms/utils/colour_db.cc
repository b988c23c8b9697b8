// colour_db.cc - the colour database reader; see colour_db.h for the contract.
#include "colour_db.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "near_index.h"
#include "owners.h"
#include "record_line.h"

namespace tintab {


// Reads a colour database under a shared lock held on its .dir file for as long as the database is
// open. open() gathers the lock and the handle in a fresh Impl, and the calls that read records
// answer as if nothing were there while no Impl is held. Lookups by name and the walk over the
// records both go to the provider, while nearest() walks the records once and then answers from
// the index it keeps in Impl. Closing drops the index, the handle and the lock together.
struct ColourDatabase::Impl {
  UniqueFd dir_lock;  // declared first: released after the database is closed
  DbmHandle db;

  // What nearest() searches, made by its first call.
  std::optional<NearIndex> near;
  std::vector<SkippedRecord> skipped;  // in key byte order
};

ColourDatabase::ColourDatabase() = default;
ColourDatabase::~ColourDatabase() = default;
ColourDatabase::ColourDatabase(ColourDatabase&&) noexcept = default;
ColourDatabase& ColourDatabase::operator=(ColourDatabase&&) noexcept = default;

// Works on a local Impl that becomes the object's own only at the end, so each failing return
// releases the lock and leaves the object closed.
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

  // An errno left from an earlier call would be taken for the reason of a failed dbm_open; 0 here
  // lets a failure that is the provider's own be told apart.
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
  // Copied because the bytes belong to the provider, and a later fetch may reuse their storage.
  return std::string(v.dptr, static_cast<std::size_t>(v.dsize));
}

// A closed database answers missing too, since fetch() then returns nothing.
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

std::vector<NearColour> ColourDatabase::nearest(const ColourValue& target, std::size_t count,
                                                std::vector<SkippedRecord>* skipped) const {
  if (!impl_) return {};
  // The const of this method does not reach through the pointer, so the first call can fill the
  // cache here.
  Impl& impl = *impl_;
  // The index and the skipped list are filled in one walk, so each record lands in exactly one of
  // them.
  if (!impl.near) {
    std::vector<NearColour> shown;
    for_each_record([&](std::string_view key, std::string_view value) {
      ColourValue c;
      if (const char* why = unshowable_reason(key, value, &c)) {
        impl.skipped.push_back({std::string(key), why});
      } else {
        shown.push_back({std::string(key), c, 0.0});
      }
      return true;
    });
    std::sort(impl.skipped.begin(), impl.skipped.end(),
              [](const SkippedRecord& x, const SkippedRecord& y) { return x.key < y.key; });
    impl.near.emplace(std::move(shown));
  }
  // Copied on each call, not only the first; on a closed database the early return leaves *skipped
  // untouched.
  if (skipped != nullptr) *skipped = impl.skipped;
  return impl.near->search(target, count);
}

}  // namespace tintab
