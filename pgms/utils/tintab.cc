// tintab.cc - builds a colour database from a colour list.
//
//   tintab <outfile> <infile>
//
// Empties <outfile>, derives the database's base name from <infile> (the
// path before its first ".txt"), creates base.dir and base.pag and stores
// every valid line of the list as a record (colour_record.h). Bad lines are
// reported on stderr and the run goes on. The records go into a private copy
// of base.pag that replaces it by rename at the end (private_copy.h), so a
// run changes the database completely or not at all. A first build, too,
// leaves base.pag as it was, empty, until it commits: a reader meanwhile,
// or after a killed first build, finds a database that was never built,
// never an empty one.
//
// run_tintab() takes one step after another, each a function of its own:
// check the arguments, find the base name, empty the outfile, open the list,
// lock and set up the database files (database_lock.h), open the database, set up where the
// records go, convert the list, commit, and give the status.
//
// Exit status: 0 when the whole list was read and every store succeeded;
// 1 after a usage error, a set-up failure, a read error or a failed store.
#include "tintab.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "colour_list_reader.h"
#include "colour_record.h"
#include "colour_scan.h"
#include "bucket_walk.h"
#include "database_lock.h"
#include "error_text.h"
#include "gdbm_layout.h"
#include "owners.h"
#include "private_copy.h"
#include "provider_status.h"
#include "message.h"
#include "skipped_line.h"
#include "utf8_text.h"

const char* ProgramName = "tintab";

const char* SysError() { return tintab::errno_text(errno); }

namespace tintab {
namespace {

// What the conversion loop saw, for the exit status.
struct ConversionResult {
  int read_error = 0;  // errno of a failed read, 0 when the list ended
  bool store_failed = false;
  bool stored_any = false;  // at least one record was stored
};

// Where a run's records go: the private copy, or the real database itself
// when its folder takes no new file.
struct RecordSink {
  GDBM_FILE copy = nullptr;
  DBM* in_place = nullptr;
  bool store(datum key, datum value) const {
    return copy != nullptr ? gdbm_store(copy, key, value, GDBM_REPLACE) == 0
                           : dbm_store(in_place, key, value, DBM_REPLACE) == 0;
  }
};

// Folds and stores one valid entry, and reports a refused store.
bool store_colour(const RecordSink& sink, const ColourLine& entry) {
  // The name is shorter than the 511-byte piece it came from.
  char key[kPieceLimit + 1];
  const std::size_t len = entry.name.size();
  std::memcpy(key, entry.name.data(), len);
  key[len] = '\0';
  fold_colour_name(key, len);

  unsigned char bytes[kColourValueSize];
  encode_intensities(entry.red, entry.green, entry.blue, bytes);

  const datum k{key, static_cast<int>(len)};
  const datum v{reinterpret_cast<char*>(bytes), static_cast<int>(kColourValueSize)};
  if (!sink.store(k, v)) {
    print_message("%s:  store of entry \"%s\" failed\n", ProgramName, key);
    std::fflush(stderr);
    return false;
  }
  return true;
}

// The conversion loop: one pass over the list, one outcome per piece.
ConversionResult convert_colour_list(ColourListReader& list, const RecordSink& sink) {
  ConversionResult result;
  std::int64_t line_number = 0;  // 64 bits: a list of any length cannot wrap it
  std::string_view piece;
  while (list.next(&piece)) {
    ++line_number;
    const ColourLine line = scan_colour_line(piece);
    if (line.kind != LineKind::entry) {
      report_skipped_line(line_number, line);
    } else if (store_colour(sink, line)) {
      result.stored_any = true;
    } else {
      result.store_failed = true;
    }
  }
  result.read_error = list.error();
  return result;
}

// True when the open database holds no record at all. A provider error is
// not emptiness: such a database is copied, and the check of the copy
// reports the damage.
bool holds_no_record(DBM* db) {
  clear_provider_error();
  if (dbm_firstkey(db).dptr != nullptr) return false;
  return gdbm_errno == GDBM_ITEM_NOT_FOUND;
}

// Refuses a database that the provider finds damaged: storing into it would
// carry the damage into a fresh, durable commit, where no one could tell
// that records are missing. The check reads through a handle of its own,
// closed before any store, so that the stores go exactly as they would
// without it.
//
// That check also proves that the stores cannot write over anything it
// checked, so the update can never commit damage of that kind: every piece
// of space that gdbm 1.23's allocator may hand out (falloc.c) is an entry
// of a free list (the current bucket's, the header's, or a chained block's,
// popped into the header), or new space at the header's next_block; the
// layout check's account refuses any free-list entry that overlaps a live
// key, value, bucket, directory, header, chained block or another entry,
// and anything live that reaches past next_block. Everything else a store
// writes is in place: the bucket, the directory and the header, and a
// record replaced by one of its own size. This holds for a database
// updated in place as well, where no check could come between the stores
// and the change. A second walk of the copy after the stores, which would
// assume nothing of the allocator, measured twice the time of a 1,000-line
// update of 31,918 records.
bool refuse_if_damaged(GdbmHandle reader, const std::string& pag_name) {
  const ReadStatus status = check_every_bucket(reader.get());
  if (!status.note.empty()) {
    print_message("%s:  note: dbm file \"%s\": %s\n", ProgramName, pag_name.c_str(), status.note.c_str());
    std::fflush(stderr);
  }
  if (status.ok()) return false;
  print_message("%s:  unable to update damaged dbm file \"%s\" (%s)\n", ProgramName, pag_name.c_str(),
                status.reason.c_str());
  return true;
}

// Reports a failed step of making or committing the private copy; false,
// for the step that failed to return.
bool report_step_failure(const StepFailure& failure) {
  print_message("%s:  %s (error %d, %s)\n", ProgramName, failure.what.c_str(), failure.error,
                failure.text.c_str());
  return false;
}

// True when both paths name one existing file, by any spelling or link.
bool same_file(const char* a, const char* b) {
  struct stat sa, sb;
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && same_inode(sa, sb);
}

// The steps of a run, in the order run_tintab() takes them. Each one says
// on stderr why it failed, and returns false (or an empty owner) then.

// Two operands, the outfile and the list; the usage goes to stdout.
bool check_arguments(int argc) {
  if (argc == 3) return true;
  std::printf("Usage : tintab  <outfile> <infile> \n");
  return false;
}

// The database's base name: the list's path before its first ".txt".
bool find_base_name(const char* infile, std::string* base) {
  const char* suffix = std::strstr(infile, ".txt");
  if (suffix == nullptr) {
    print_message("%s:  colour list name \"%s\" has no \".txt\"\n", ProgramName, infile);
    return false;
  }
  base->assign(infile, static_cast<std::size_t>(suffix - infile));
  return true;
}

// Empties the outfile, creating it if need be; a failure to do so is not
// the run's. Emptying it would destroy a list given twice, so that is refused.
bool empty_outfile(const char* outfile, const char* infile) {
  if (same_file(outfile, infile)) {
    print_message("%s:  outfile \"%s\" is the colour list \"%s\"\n", ProgramName, outfile,
                  infile);
    return false;
  }
  if (std::FILE* out = std::fopen(outfile, "w+")) std::fclose(out);
  return true;
}

bool open_colour_list(const char* infile, ColourListReader* list) {
  if (list->open(infile)) return true;
  const int err = errno;
  print_message("%s:  unable to open colour list \"%s\" (error %d, %s)\n", ProgramName,
                infile, err, SysError());
  return false;
}

// Opens the database for writing. A .pag cut short before the end of its
// bucket directory, which the provider calls only a malformed header, is
// reported as the damage it is.
DbmHandle open_database(const std::string& base) {
  clear_provider_error();
  DbmHandle db(dbm_open(const_cast<char*>(base.c_str()), O_RDWR | O_CREAT, 0666));
  if (!db) {
    const int err = errno;
    const std::string pag_name = base + ".pag";
    if (err == 0) {
      const UniqueFd pag(::open(pag_name.c_str(), O_RDONLY | O_CLOEXEC));
      const std::string cut = pag.valid() ? cut_short_reason(pag.get()) : std::string();
      if (!cut.empty()) {
        print_message("%s:  unable to update damaged dbm file \"%s\" (%s)\n", ProgramName, pag_name.c_str(), cut.c_str());
        return db;
      }
    }
    print_message("%s:  unable to open dbm database \"%s\" (error %d, %s)\n", ProgramName,
                  base.c_str(), err, dbm_open_failure_text(err));
  }
  return db;
}

// True when base.pag is a file of no bytes: the database was never built.
// The provider would write its header into the file on opening it, and a
// reader would then find an empty database, so such a .pag is not opened
// until the first build has put its records in place.
bool never_built(const std::string& pag_name) {
  struct stat st;
  return ::stat(pag_name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// The sink for a first build: a new private copy with the buckets a fresh
// build is fastest with.
bool sink_into_new_copy(const ColourListReader& list, PrivateCopy* copy, RecordSink* sink) {
  StepFailure failure;
  struct stat st;
  const bool regular = ::fstat(list.fd(), &st) == 0 && S_ISREG(st.st_mode);
  *sink = RecordSink{.copy = copy->open_new(fresh_block_size(regular ? st.st_size : -1), &failure)};
  return sink->copy != nullptr || report_step_failure(failure);
}

// The sink for a private copy just made. A database that holds nothing is
// not copied: the copy is made as a new file with the buckets a fresh build
// is fastest with. A database that holds records keeps the size it was made
// with (gdbm fixes it at creation), and is checked before anything is
// stored into its copy.
bool sink_into_copy(const ColourListReader& list, const std::string& pag_name, DbmHandle* db, PrivateCopy* copy,
                    RecordSink* sink) {
  StepFailure failure;
  const bool fresh = holds_no_record(db->get());
  db->reset();  // the copy is taken from the closed database, whole
  if (fresh) return sink_into_new_copy(list, copy, sink);
  if (!copy->fill(&failure)) return report_step_failure(failure);
  GdbmHandle reader = copy->open_to_read(&failure);
  if (!reader) return report_step_failure(failure);
  if (refuse_if_damaged(std::move(reader), pag_name)) return false;  // the copy goes with `copy`
  *sink = RecordSink{.copy = copy->open_to_write(&failure)};
  if (sink->copy == nullptr) return report_step_failure(failure);
  return true;
}

// The sink for a database whose folder takes no new file: such a database
// was always updated in place, and still is, once it is checked. No check
// can come between its stores and the change itself; the one before them,
// which refuses a free list that overlaps live data, stands alone.
bool sink_in_place(const std::string& base, const std::string& pag_name, const StepFailure& refusal, DbmHandle* db,
                   RecordSink* sink) {
  print_message("%s:  warning: %s takes no new file, so the database is updated in place (error %d, %s)\n",
                ProgramName, refusal.what.c_str(), refusal.error, refusal.text.c_str());
  std::fflush(stderr);
  clear_provider_error();
  GdbmHandle reader(gdbm_open(pag_name.c_str(), 0, GDBM_READER | GDBM_NOLOCK | GDBM_CLOEXEC, 0, nullptr));
  if (!reader) {
    const int err = errno;
    print_message("%s:  unable to open dbm database \"%s\" (error %d, %s)\n", ProgramName, base.c_str(), err,
                  dbm_open_failure_text(err));
    return false;
  }
  if (refuse_if_damaged(std::move(reader), pag_name)) return false;
  *sink = RecordSink{.in_place = db->get()};
  return true;
}

// Chooses where the records go. The run writes into a private copy of the
// .pag and renames it over the real one at the end, so that every reader
// sees all of the old records or all of the new ones, and a failed or
// killed run changes nothing.
// A first build (`*db` not open) is built into a new copy; only where the
// folder takes no new file is its database opened, and built, in place.
bool set_up_record_sink(const std::string& base, const ColourListReader& list, DbmHandle* db, PrivateCopy* copy,
                        RecordSink* sink) {
  const std::string pag_name = base + ".pag";
  StepFailure failure;
  switch (copy->create(pag_name, &failure)) {
    case PrivateCopy::Made::ready:
      if (!*db) return sink_into_new_copy(list, copy, sink);
      return sink_into_copy(list, pag_name, db, copy, sink);
    case PrivateCopy::Made::folder_refuses:
      if (!*db && !(*db = open_database(base))) return false;
      return sink_in_place(base, pag_name, failure, db, sink);
    case PrivateCopy::Made::failed: break;
  }
  return report_step_failure(failure);
}

// The run's locked .dir, and whether it was empty when the run locked it:
// such a .dir, just made or left empty, is made durable before the commit.
struct DirFile {
  std::string name;
  int fd = -1;
  bool empty_when_locked = false;
};

// The commit: puts a private copy's records in place, or leaves the database
// as it was after any refused store. Records stored in place are already
// there. Its steps, each relying on the ones before it:
//   1. a .dir that was empty when the run locked it gets the provider's
//      header, and it and its folder are fsynced (ready_dir_file()). This
//      comes before step 2, so that no power cut can leave the new records
//      beside a .dir that ndbm readers refuse; and it changes nothing that
//      any reader reads while the .pag is still the old one (a first
//      build's is empty: readers find a database that was never built).
//   2. the copy's own steps (PrivateCopy::commit()): its bytes on disk, then
//      the rename that is the change, then the folder's fsync that makes the
//      rename durable.
// A failure in step 1, or in step 2 up to the rename, leaves every record
// as it was; one after the rename is reported with the new records in place.
bool commit_records(const RecordSink& sink, const ConversionResult& result, const DirFile& dir, PrivateCopy* copy) {
  if (sink.copy != nullptr && result.store_failed) {
    copy->discard();
    return true;
  }
  StepFailure failure;
  if (dir.empty_when_locked && !ready_dir_file(dir.name, dir.fd, &failure)) {
    copy->discard();
    return report_step_failure(failure);
  }
  if (sink.copy == nullptr) return true;
  if (copy->commit(&failure)) return true;
  return report_step_failure(failure);
}

// The status of a run that got through its conversion: a list not read to
// its end is reported here, once the database is closed and unlocked.
int conversion_status(const char* infile, const ConversionResult& result) {
  if (result.read_error != 0) {
    errno = result.read_error;
    print_message("%s:  error reading colour list \"%s\" (error %d, %s)\n", ProgramName,
                  infile, result.read_error, SysError());
    return 1;
  }
  return result.store_failed ? 1 : 0;
}

}  // namespace

int run_tintab(int argc, char** argv) {
  ProgramName = argv[0] != nullptr ? argv[0] : "tintab";
  if (!check_arguments(argc)) return 1;
  const char* outfile = argv[1];
  const char* infile = argv[2];
  std::string base;
  if (!find_base_name(infile, &base)) return 1;
  if (!empty_outfile(outfile, infile)) return 1;

  // What is opened below closes in the reverse order when the run returns:
  // an uncommitted copy is removed while the .dir is still locked.
  ColourListReader list;
  if (!open_colour_list(infile, &list)) return 1;
  UniqueFd dir_lock;
  if (!lock_database_files(ProgramName, base, &dir_lock)) return 1;
  const DirFile dir{base + ".dir", dir_lock.get(), dir_file_empty(dir_lock.get())};
  const bool first_build = never_built(base + ".pag");
  DbmHandle db;
  if (!first_build && !(db = open_database(base))) return 1;
  PrivateCopy copy;
  RecordSink sink;
  if (!set_up_record_sink(base, list, &db, &copy, &sink)) return 1;

  const ConversionResult result = convert_colour_list(list, sink);
  // A first build that could not read its list and stored nothing would
  // make an empty database, which every reader would take for a whole one:
  // it commits nothing, and the database stays never built. The copy goes
  // now, while the .dir is locked.
  bool committed = true;
  if (first_build && result.read_error != 0 && !result.stored_any) {
    copy.discard();
  } else {
    committed = commit_records(sink, result, dir, &copy);
  }
  // Once a first build's records are in place (also when the folder's sync
  // failed after the rename), the database is opened by its base name, as
  // every run opens it: that leaves the .pag as it is, and has the
  // provider's ndbm layer check the .dir that the commit readied. A .dir
  // that it refuses is reported as when a run opens it first.
  const bool opened = !first_build || db || never_built(base + ".pag") || open_database(base);
  if (!committed || !opened) return 1;
  db.reset();
  dir_lock.reset();
  return conversion_status(infile, result);
}

}  // namespace tintab

void create_tintab_db(int argc, char** argv) { std::exit(tintab::run_tintab(argc, argv)); }
