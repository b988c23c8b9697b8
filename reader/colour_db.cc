// colour_db.cc - the colour database reader; see colour_db.h for the contract.
#include "colour_db.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "bucket_walk.h"
#include "colour_snapshot.h"
#include "error_text.h"
#include "gdbm_layout.h"
#include "list_line.h"
#include "near_index.h"
#include "owners.h"
#include "provider_status.h"
#include "record_load.h"

namespace tintab {
namespace {

// Opens a gdbm colour database for reading and answers fetches, colour lookups, full walks and
// nearest-colour queries from it. open() gathers a shared lock on the .dir and a gdbm handle on
// the .pag in a fresh Impl and installs it in impl_ once both are held, so the queries take a
// non-null impl_ to mean open. lookup() builds on fetch(), and nearest() loads the records once
// into an index kept until close(). A failed open() leaves its cause in the error fields, a failed
// query in its ReadStatus.
constexpr const char* kNeverBuiltText = "its .pag file is empty: the database was never built";

}  // namespace

struct ColourDatabase::Impl {
  UniqueFd dir_lock;  // declared first: released after the database is closed
  GdbmHandle file;

  // What nearest() searches, made by its first call.
  std::optional<NearIndex> near;
  std::vector<SkippedRecord> skipped;  // in key byte order
};

ColourDatabase::ColourDatabase() = default;
ColourDatabase::~ColourDatabase() = default;
ColourDatabase::ColourDatabase(ColourDatabase&&) noexcept = default;
ColourDatabase& ColourDatabase::operator=(ColourDatabase&&) noexcept = default;

bool ColourDatabase::open(const std::string& base) {
  close();
  never_built_ = false;
  damaged_ = false;
  // The text is copied into error_text_, so the c_str() of a local may be passed. impl_ is already
  // null from close(), and the half-filled local Impl gives up its lock as open() returns.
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

  // The .pag is opened through gdbm itself, not its ndbm layer: that layer
  // rewrites a .dir that is a hard link to the .pag (the layout that older
  // gdbm versions made) even when asked only to read, and a reader never
  // changes a file. Like that layer, it takes no lock of the provider's.
  const std::string pag_name = base + ".pag";
  struct stat st;
  if (::stat(pag_name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
    never_built_ = true;
    return fail(0, kNeverBuiltText);
  }
  clear_provider_error();
  impl->file = GdbmHandle(gdbm_open(pag_name.c_str(), 0, GDBM_READER | GDBM_NOLOCK | GDBM_CLOEXEC, 0, nullptr));
  if (!impl->file) {
    // errno counts only when gdbm blames the opening of the file or names no error. A missing .pag
    // thus gives ENOENT and skips the check below, while a rejected header gives 0 and leads to
    // it.
    const int err = gdbm_errno == GDBM_FILE_OPEN_ERROR || gdbm_errno == GDBM_NO_ERROR ? errno : 0;
    if (err == 0) {
      const UniqueFd pag(::open(pag_name.c_str(), O_RDONLY | O_CLOEXEC));
      const std::string cut = pag.valid() ? cut_short_reason(pag.get()) : std::string();
      if (!cut.empty()) {
        damaged_ = true;
        return fail(0, cut.c_str());
      }
    }
    return fail(err, dbm_open_failure_text(err));
  }
  impl_ = std::move(impl);
  error_number_ = 0;
  error_text_.clear();
  return true;
}

void ColourDatabase::close() { impl_.reset(); }
bool ColourDatabase::is_open() const { return impl_ != nullptr; }
bool ColourDatabase::never_built() const { return never_built_; }
bool ColourDatabase::damaged() const { return damaged_; }
int ColourDatabase::error_number() const { return error_number_; }
const std::string& ColourDatabase::error_text() const { return error_text_; }

namespace {

ReadStatus not_open() {
  ReadStatus status;
  status.provider_error = GDBM_ERR_USAGE;
  status.reason = "the database is not open";
  return status;
}

}  // namespace

std::optional<std::string> ColourDatabase::fetch(std::string_view key, ReadStatus* status) const {
  ReadStatus ended = impl_ ? ReadStatus() : not_open();
  std::optional<std::string> bytes;
  if (impl_) {
    const datum k{const_cast<char*>(key.data()), static_cast<int>(key.size())};
    // The error of an earlier call must not be taken for this one's when no datum comes back.
    clear_provider_error();
    const datum v = gdbm_fetch(impl_->file.get(), k);
    // A null dptr, not a zero size, marks the lack of a datum, so an empty value with a non-null
    // dptr gives an empty string, not nullopt. The caller of gdbm_fetch() must free the bytes.
    if (v.dptr != nullptr) {
      bytes.emplace(v.dptr, static_cast<std::size_t>(v.dsize));
      std::free(v.dptr);
    } else {
      ended = status_after_no_datum(0);
    }
  }
  if (status != nullptr) *status = std::move(ended);
  return bytes;
}

LookupResult ColourDatabase::lookup(std::string_view name, ColourValue* value, ReadStatus* status) const {
  ReadStatus ended;
  const std::optional<std::string> bytes = fetch(colour_key(name), &ended);
  // Taken before the move below, which may leave `ended` without its contents.
  const bool ok = ended.ok();
  if (status != nullptr) *status = std::move(ended);
  // Tested before the bytes, since fetch() gives nullopt for an absent key and for a failed read
  // alike.
  if (!ok) return LookupResult::unreadable;
  if (!bytes) return LookupResult::missing;
  return decode_colour_value(bytes->data(), bytes->size(), value) ? LookupResult::found : LookupResult::malformed;
}

ReadStatus ColourDatabase::for_each_record(
    const std::function<bool(std::string_view key, std::string_view value)>& visit) const {
  if (!impl_) return not_open();
  return walk_records(impl_->file.get(), true, visit);
}

// The first call pays for a walk of the whole database, and later ones only search. A load that
// fails leaves `near` unset, so the next call tries again.
NearResult ColourDatabase::nearest(const Rgb8& target, std::size_t count) const {
  NearResult result;
  if (!impl_) {
    result.status = not_open();
    return result;
  }
  Impl& impl = *impl_;
  if (!impl.near) {
    LoadedRecords loaded;
    result.status = load_records(*this, false, &loaded);
    if (!result.status.ok()) return result;
    impl.skipped = std::move(loaded.skipped);
    impl.near.emplace(std::move(loaded.shown));
  }
  result.skipped = impl.skipped;
  result.answers = impl.near->search(target, count);
  return result;
}

// The range is checked first, so a colour that does not fit Rgb8 is reported as such even when the
// database is closed.
NearResult ColourDatabase::nearest_checked(const ColourValue& target, std::size_t count) const {
  if (const std::optional<Rgb8> c = rgb8_from_ints(target.red, target.green, target.blue)) return nearest(*c, count);
  NearResult result;
  result.status = colour_out_of_range(target);
  return result;
}

// Uses the descriptor that gdbm reads from, not the path, so the answer stays true of the open
// file if another takes its name. On failure errno is set: EBADF when closed, else fstat()'s own.
bool ColourDatabase::pag_identity(FileIdentity* out) const {
  struct stat st;
  if (!impl_ || ::fstat(gdbm_fdesc(impl_->file.get()), &st) != 0) {
    if (!impl_) errno = EBADF;
    return false;
  }
  *out = identity_of(st);
  return true;
}

}  // namespace tintab
