// salvage.cc - the provider's recovery on a private copy of a database; see
// salvage.h.
#include "salvage.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bucket_walk.h"
#include "error_text.h"
#include "gdbm_layout.h"
#include "owners.h"
#include "private_copy.h"
#include "provider_status.h"
#include "signal_cleanup.h"

namespace tintab {
namespace {

std::string system_failure(const std::string& what, int err) {
  return what + " (error " + std::to_string(err) + ", " + errno_text(err) + ")";
}

constexpr char kFolderPrefix[] = "tintab-salvage-";

std::string scratch_root() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

// Removes everything in the folder open on `folder`, then the folder, named
// `name` in the folder open on `root` (or, with AT_FDCWD, by its path). The
// caller holds its lock: a run's own folder, or one whose run has ended.
void remove_folder(int root, const char* name, int folder) {
  if (DIR* entries = ::fdopendir(::dup(folder))) {
    while (const dirent* e = ::readdir(entries)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (::unlinkat(folder, e->d_name, 0) != 0 && errno == EISDIR) ::unlinkat(folder, e->d_name, AT_REMOVEDIR);
    }
    ::closedir(entries);
  }
  ::unlinkat(root, name, AT_REMOVEDIR);
}

// Removes the folders that salvage runs of this user left behind in the
// scratch folder when something stronger than a signal ended them. A run
// holds an exclusive flock() on its folder for as long as it lives, so a
// folder whose lock can be taken is one whose run has ended.
void remove_ended_runs_folders(const std::string& root_name) {
  const UniqueFd root(::open(root_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) return;
  DIR* entries = ::fdopendir(::dup(root.get()));
  if (entries == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(entries))
    if (std::strncmp(e->d_name, kFolderPrefix, sizeof kFolderPrefix - 1) == 0) names.emplace_back(e->d_name);
  ::closedir(entries);
  for (const std::string& name : names) {
    const UniqueFd folder(::openat(root.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!folder.valid() || ::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its run is still going
    remove_folder(root.get(), name.c_str(), folder.get());
  }
}

// The private folder and the copy in it; both are removed when it goes.
class ScratchCopy {
 public:
  ~ScratchCopy() {
    if (folder_.empty()) return;
    disarm_signal_cleanup();
    remove_folder(AT_FDCWD, folder_.c_str(), lock_.get());
  }

  // Makes the folder and copies `from` into it. Returns "" or the failure.
  std::string make(int from) {
    const std::string root = scratch_root();
    remove_ended_runs_folders(root);
    std::string failure = make_locked_folder(root);
    if (!failure.empty()) return failure;
    path_ = folder_ + "/copy.pag";
    arm_signal_cleanup(path_.c_str(), folder_.c_str());
    const UniqueFd to(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!to.valid()) return system_failure("unable to create private copy \"" + path_ + "\"", errno);
    if (!copy_all(from, to.get())) return system_failure("unable to copy the database to \"" + path_ + "\"", errno);
    return {};
  }

  const std::string& path() const { return path_; }

 private:
  // Makes the folder and takes its lock. Another run's sweep may remove a
  // new folder before its lock is taken; then a new one is made.
  std::string make_locked_folder(const std::string& root) {
    for (int attempt = 0;; ++attempt) {
      std::string pattern = root + "/" + kFolderPrefix + "XXXXXX";
      if (::mkdtemp(pattern.data()) == nullptr)
        return system_failure("unable to make a private folder \"" + pattern + "\"", errno);
      UniqueFd lock(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (lock.valid() && flock_wait(lock.get(), LOCK_EX) == 0 && names_open_file(lock.get(), pattern.c_str())) {
        folder_ = pattern;
        lock_ = std::move(lock);
        return {};
      }
      const int err = errno != 0 ? errno : ENOENT;
      if (attempt == 3) return system_failure("unable to keep a private folder \"" + pattern + "\"", err);
    }
  }

  UniqueFd lock_;  // on the folder, for as long as the run lives
  std::string folder_;
  std::string path_;
};

// Opens the copy for writing, as the provider's recovery needs; a failure
// names the file it was copied from, and says how a copy cut short before
// the end of its bucket directory is damaged.
GdbmHandle open_copy(const std::string& path, const std::string& pag_name, std::string* failure) {
  clear_provider_error();
  GdbmHandle file(gdbm_open(path.c_str(), 0, GDBM_WRITER | GDBM_NOLOCK | GDBM_CLOEXEC, 0, nullptr));
  if (!file) {
    const int err = errno;
    const UniqueFd copy(err == 0 ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1);
    const std::string cut = copy.valid() ? cut_short_reason(copy.get()) : std::string();
    *failure = !cut.empty() ? "\"" + pag_name + "\" is damaged (" + cut + "), so that the provider cannot open it to recover its records"
                            : "unable to open a copy of \"" + pag_name + "\" as a database (error " + std::to_string(err) +
                                  ", " + dbm_open_failure_text(err) + ")";
  }
  return file;
}

// Adds the records of lost buckets (gdbm_layout.h) to `records`, which the
// provider's recovery does not see, since it follows the directory, which
// no longer reaches them. A lost bucket is newer than the bucket of the
// directory over its hashes, so its record takes the place of one of the
// same key that the recovery rescued from there.
void add_lost_records(std::vector<std::pair<std::string, std::string>> lost,
                      std::vector<std::pair<std::string, std::string>>* records) {
  std::sort(records->begin(), records->end());
  std::vector<std::pair<std::string, std::string>> added;
  for (auto& r : lost) {
    const auto at = std::lower_bound(records->begin(), records->end(), r.first,
                                     [](const auto& x, const std::string& key) { return x.first < key; });
    if (at != records->end() && at->first == r.first) {
      at->second = std::move(r.second);
    } else {
      added.push_back(std::move(r));
    }
  }
  for (auto& r : added) records->push_back(std::move(r));
}

// The records of uncertain bucket images that are not already rescued, key
// and value, each once, in key byte order.
std::vector<std::pair<std::string, std::string>> uncertain_records(
    std::vector<std::pair<std::string, std::string>> uncertain, const std::vector<std::pair<std::string, std::string>>& records) {
  std::sort(uncertain.begin(), uncertain.end());
  uncertain.erase(std::unique(uncertain.begin(), uncertain.end()), uncertain.end());
  std::erase_if(uncertain, [&records](const auto& r) { return std::binary_search(records.begin(), records.end(), r); });
  return uncertain;
}

// Runs the provider's recovery with the signals that would end the process
// held back, so that it never leaves its own temporary file behind; one that
// came meanwhile is delivered as soon as it is done.
int recover(GDBM_FILE file, gdbm_recovery* report) {
  sigset_t held, before;
  sigemptyset(&held);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
  ::sigprocmask(SIG_BLOCK, &held, &before);
  clear_provider_error();
  const int rc = gdbm_recover(file, report, GDBM_RCVR_FORCE);
  const int code = gdbm_errno;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  gdbm_errno = code;
  return rc;
}

}  // namespace

Salvage salvage_database(const std::string& base) {
  Salvage salvage;
  const std::string dir_name = base + ".dir";
  const std::string pag_name = base + ".pag";
  const UniqueFd dir_lock(::open(dir_name.c_str(), O_RDONLY | O_CLOEXEC));
  if (!dir_lock.valid()) {
    salvage.failure = system_failure("unable to open dbm file \"" + dir_name + "\"", errno);
    return salvage;
  }
  if (flock_wait(dir_lock.get(), LOCK_SH) != 0) {
    salvage.failure = system_failure("unable to lock dbm file \"" + dir_name + "\"", errno);
    return salvage;
  }
  const UniqueFd pag(::open(pag_name.c_str(), O_RDONLY | O_CLOEXEC));
  if (!pag.valid()) {
    salvage.failure = system_failure("unable to open dbm file \"" + pag_name + "\"", errno);
    return salvage;
  }
  struct stat st;
  if (::fstat(pag.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
    salvage.never_built = true;
    return salvage;
  }

  ScratchCopy copy;
  salvage.failure = copy.make(pag.get());
  if (!salvage.failure.empty()) return salvage;

  GdbmHandle file = open_copy(copy.path(), pag_name, &salvage.failure);
  if (!file) return salvage;
  const ReadStatus first = check_every_bucket(file.get(), &salvage.records);
  if (first.ok()) {
    salvage.whole = true;
    salvage.note = first.note;
  } else {
    salvage.damage = first.reason;
    LayoutCheck layout = check_layout_of(gdbm_fdesc(file.get()));
    // The first read may have been cut short anywhere; the provider starts
    // the recovery from a handle that has not met the damage.
    file = GdbmHandle();
    file = open_copy(copy.path(), pag_name, &salvage.failure);
    if (!file) return salvage;
    gdbm_recovery report = {};
    if (recover(file.get(), &report) != 0) {
      const ReadStatus failed = status_after_no_datum(0);
      salvage.failure = "the provider's recovery failed (" + (failed.ok() ? std::string("no reason given") : failed.reason) + ")";
      salvage.records.clear();
      return salvage;
    }
    salvage.failed_buckets = report.failed_buckets;
    salvage.failed_records = report.failed_keys;
    const ReadStatus again = check_every_bucket(file.get(), &salvage.records);
    if (!again.ok()) {
      salvage.failure = "the recovered copy is still damaged (" + again.reason + ")";
      salvage.records.clear();
      return salvage;
    }
    add_lost_records(std::move(layout.lost_records), &salvage.records);
    std::sort(salvage.records.begin(), salvage.records.end());
    salvage.uncertain = uncertain_records(std::move(layout.uncertain_records), salvage.records);
  }
  std::sort(salvage.records.begin(), salvage.records.end());
  return salvage;
}

}  // namespace tintab
