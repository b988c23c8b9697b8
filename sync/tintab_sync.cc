// tintab_sync.cc - makes a colour database hold exactly the records of its
// colour list, in one all-or-nothing commit.
//
//   tintab-sync [--dry-run] [--replace-damaged] LIST
//
// Reads the whole list as tintab reads it (the same pieces, scanner and
// folding; bad lines reported in tintab's words), takes the builder's lock
// on base.dir, reads every record of the database with the builder's checks,
// then builds the list's records into a new private copy of base.pag, made
// with the buckets of a fresh build, and renames it over base.pag as the
// builder commits (private_copy.h). Records the list no longer gives are
// gone with the old file. What changed is printed as tintab-diff prints it,
// one line a difference in key byte order, and its counts on stderr;
// --dry-run prints the same and changes nothing.
//
// Nothing is committed unless the whole list was read and every record
// stored. A database that a read finds damaged is refused, as the builder
// refuses one, unless --replace-damaged asks for the list to replace it.
//
// Exit status: 0 when the whole list was read and the database holds its
// records (with --dry-run: would hold them); 1 after a usage error, a list
// that cannot be read whole, a set-up failure, a refused database, or a
// failed store or commit, which all leave the database as it was.
#include "tintab_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bucket_walk.h"
#include "colour_list_reader.h"
#include "colour_record.h"
#include "colour_scan.h"
#include "command_line.h"
#include "database_lock.h"
#include "diff_output.h"
#include "error_text.h"
#include "list_line.h"
#include "list_records.h"
#include "owners.h"
#include "private_copy.h"
#include "provider_status.h"
#include "record_diff.h"
#include "skipped_line.h"
#include "sync_request.h"
#include "utf8_text.h"

namespace tintab {
namespace {

// The records the list gives, and its size in bytes (-1 for a pipe or
// another file of no known size).
struct WantedRecords {
  RecordSet records;
  std::int64_t bytes = -1;
};

// Reads the whole list. Bad lines are reported on stderr as tintab reports
// them, in line order, and skipped. False after a failed open or read, said
// on stderr: part of a list is not what the database should hold.
bool read_list(const char* program, const std::string& path, WantedRecords* out) {
  ColourListReader list;
  if (!list.open(path.c_str())) {
    const int err = errno;
    std::fprintf(stderr, "%s:  unable to open colour list \"%s\" (error %d, %s)\n", program,
                 escape_for_message(path).c_str(), err, errno_text(err));
    return false;
  }
  struct stat st;
  if (::fstat(list.fd(), &st) == 0 && S_ISREG(st.st_mode)) out->bytes = st.st_size;
  std::int64_t line_number = 0;  // 64 bits, as the builder counts
  std::string_view piece;
  while (list.next(&piece)) {
    const ColourLine line = scan_colour_line(piece);
    ++line_number;
    if (line.kind == LineKind::entry) {
      out->records.store_name(line.name, intensities_of(line));
    } else {
      report_skipped_line(line_number, line);
    }
  }
  if (list.error() != 0) {
    std::fprintf(stderr, "%s:  error reading colour list \"%s\" (error %d, %s)\n", program,
                 escape_for_message(path).c_str(), list.error(), errno_text(list.error()));
    return false;
  }
  return true;
}

// What the database holds before the run.
struct HeldRecords {
  RecordSet records;
  bool built = false;               // false: no .pag, or one of no bytes
  std::string damage;               // why a read found it damaged; empty when whole
};

// Reads every record of base.pag with the builder's checks. A damaged
// database is refused as the builder refuses it, unless `replace_damaged`;
// then `damage` says why, and the records are not known. False after a
// message on stderr.
bool read_database(const char* program, const std::string& base, const std::string& pag_name, bool replace_damaged,
                   HeldRecords* out) {
  struct stat st;
  if (::stat(pag_name.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    const int err = errno;
    std::fprintf(stderr, "%s:  unable to open dbm database \"%s\" (error %d, %s)\n", program,
                 escape_for_message(base).c_str(), err, errno_text(err));
    return false;
  }
  if (st.st_size == 0) return true;  // never built
  out->built = true;

  clear_provider_error();
  const GdbmHandle file(gdbm_open(pag_name.c_str(), 0, GDBM_READER | GDBM_NOLOCK | GDBM_CLOEXEC, 0, nullptr));
  if (!file) {
    // errno 0: the provider's own reason, a file it does not take for a
    // database; any other is the system's, and no damage of the file's.
    const int err = errno;
    if (err == 0 && replace_damaged) {
      out->damage = dbm_open_failure_text(err);
      return true;
    }
    std::fprintf(stderr, "%s:  unable to open dbm database \"%s\" (error %d, %s)\n", program,
                 escape_for_message(base).c_str(), err, dbm_open_failure_text(err));
    return false;
  }
  std::vector<std::pair<std::string, std::string>> raw;
  const ReadStatus status = check_every_bucket(file.get(), &raw);
  if (!status.note.empty()) {
    std::fprintf(stderr, "%s:  note: dbm file \"%s\": %s\n", program, escape_for_message(pag_name).c_str(),
                 status.note.c_str());
  }
  if (!status.ok()) {
    if (replace_damaged) {
      out->damage = status.reason;
      return true;
    }
    std::fprintf(stderr, "%s:  unable to update damaged dbm file \"%s\" (%s)\n", program,
                 escape_for_message(pag_name).c_str(), status.reason.c_str());
    return false;
  }
  out->records.reserve(raw.size());
  for (const auto& [key, value] : raw) {
    ColourValue c;
    if (const char* why = foreign_record_reason(key, value, &c)) {
      // No list line gives such a record, so a sync would drop it unseen.
      std::fprintf(stderr, "%s:  record %s in \"%s\" is not one a colour list gives (%s); it is left as it is\n",
                   program, quoted_for_message(key).c_str(), escape_for_message(base).c_str(), why);
      return false;
    }
    out->records.store(key, c);
  }
  return true;
}

// Reports a failed step of making or committing the private copy.
void report_step_failure(const char* program, const StepFailure& failure) {
  std::fprintf(stderr, "%s:  %s (error %d, %s)\n", program, failure.what.c_str(), failure.error, failure.text.c_str());
}

// Builds the records into a new private copy of base.pag and commits it:
// first a .dir that was empty when the run locked it (`dir_fd`) is made
// durable with the provider's header (ready_dir_file()), so that no power
// cut leaves the new records beside a .dir that ndbm readers refuse; then
// the copy's own steps (PrivateCopy::commit()). False, with the database as
// it was, after a message on stderr (also when the folder's sync failed
// after the rename, with the new records in place).
bool commit_records(const char* program, const std::string& pag_name, const std::string& dir_name, int dir_fd,
                    bool dir_empty_when_locked, const WantedRecords& wanted) {
  PrivateCopy copy;
  StepFailure failure;
  switch (copy.create(pag_name, &failure)) {
    case PrivateCopy::Made::ready: break;
    case PrivateCopy::Made::folder_refuses:
      // The builder then updates in place; a sync cannot, since it would
      // remove records one by one, in sight of every reader.
      std::fprintf(stderr, "%s:  %s takes no new file, so the database cannot be replaced (error %d, %s)\n", program,
                   failure.what.c_str(), failure.error, failure.text.c_str());
      return false;
    case PrivateCopy::Made::failed: report_step_failure(program, failure); return false;
  }
  GDBM_FILE db = copy.open_new(fresh_block_size(wanted.bytes), &failure);
  if (db == nullptr) {
    report_step_failure(program, failure);
    return false;
  }
  bool stored = true;
  for (const DiffRecord& r : wanted.records.records()) {
    unsigned char bytes[kColourValueSize];
    encode_intensities(r.colour.red, r.colour.green, r.colour.blue, bytes);
    const datum key{const_cast<char*>(r.key.data()), static_cast<int>(r.key.size())};
    const datum value{reinterpret_cast<char*>(bytes), static_cast<int>(kColourValueSize)};
    if (gdbm_store(db, key, value, GDBM_REPLACE) != 0) {
      std::fprintf(stderr, "%s:  store of entry \"%s\" failed\n", program, escape_for_message(r.key).c_str());
      stored = false;
    }
  }
  if (!stored) return false;  // the copy goes with `copy`
  if (dir_empty_when_locked && !ready_dir_file(dir_name, dir_fd, &failure)) {
    report_step_failure(program, failure);
    return false;
  }
  if (!copy.commit(&failure)) {
    report_step_failure(program, failure);
    return false;
  }
  return true;
}

int run_request(const char* program, const SyncRequest& request) {
  const std::size_t suffix = request.list.find(".txt");
  if (suffix == std::string::npos) {
    std::fprintf(stderr, "%s:  colour list name \"%s\" has no \".txt\"\n", program,
                 escape_for_message(request.list).c_str());
    return 1;
  }
  const std::string base = request.list.substr(0, suffix);
  const std::string dir_name = base + ".dir", pag_name = base + ".pag";

  WantedRecords wanted;
  if (!read_list(program, request.list, &wanted)) return 1;

  // A dry run creates nothing; it waits, as readers may, for a run that
  // holds the lock to end.
  UniqueFd lock;
  if (request.dry_run) {
    lock = UniqueFd(::open(dir_name.c_str(), O_RDONLY | O_CLOEXEC));
    if (lock.valid() && flock_wait(lock.get(), LOCK_SH) != 0) {
      const int err = errno;
      std::fprintf(stderr, "%s:  unable to lock dbm file \"%s\" (error %d, %s)\n", program,
                   escape_for_message(dir_name).c_str(), err, errno_text(err));
      return 1;
    }
  } else {
    lock = lock_dir_file(program, dir_name);
    if (!lock.valid()) return 1;
    if (!create_dbm_file(program, pag_name).valid()) return 1;
    if (!replace_linked_dir(program, dir_name, pag_name, &lock)) return 1;
  }
  const bool dir_empty_when_locked = !request.dry_run && dir_file_empty(lock.get());

  HeldRecords held;
  if (!read_database(program, base, pag_name, request.replace_damaged, &held)) return 1;
  const bool damaged = !held.damage.empty();
  const DiffResult result = damaged ? DiffResult() : diff_records(held.records, wanted.records);
  const bool changes = damaged || !held.built || !result.differences.empty();
  // The commit writes a .dir that the ndbm layer has not set up itself,
  // rather than open the database by name, so that nothing touches the old
  // .pag before the commit: a killed first run leaves a database that was
  // never built.
  if (!request.dry_run && changes) {
    if (!commit_records(program, pag_name, dir_name, lock.get(), dir_empty_when_locked, wanted)) return 1;
  }
  lock.reset();

  if (damaged) {
    std::fprintf(stderr, "%s:  %s damaged dbm file \"%s\" (%s) with the list's %zu records; what it held is not known\n",
                 program, request.dry_run ? "would replace" : "replaced", escape_for_message(pag_name).c_str(),
                 held.damage.c_str(), wanted.records.size());
    return 0;
  }
  // As tintab-diff writes them: on a terminal the names are escaped, and
  // sent to a file or a pipe a line keeps every byte.
  const bool terminal = is_terminal(stdout);
  for (const Difference& d : result.differences) {
    std::string line = difference_line(d);
    if (terminal) line = escape_for_terminal(std::string_view(line).substr(0, line.size() - 1)) + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  if (!flush_output(program)) return 1;
  std::fprintf(stderr, "%s:  %s\n", program, diff_summary(result.counts).c_str());
  return 0;
}

}  // namespace

int run_tintab_sync(int argc, char** argv) {
  return run_command(argc, argv, sync_command(), parse_sync_arguments, {stderr, 1}, run_request);
}

}  // namespace tintab
