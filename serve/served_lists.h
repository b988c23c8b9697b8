// served_lists.h - the colour databases and colour lists tintab-serve
// answers from, each a snapshot held in memory with no lock and no open
// file. A request takes the state of a list once and reads only it, so it
// sees one whole snapshot whatever happens meanwhile; a reload loads the
// new database beside the old one and swaps it in only when the full walk
// found it whole, and reads a changed colour list only once it has held
// still for a poll, swapping it in only when it did not change while read.
#ifndef TINTAB_SERVED_LISTS_H
#define TINTAB_SERVED_LISTS_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "colour_snapshot.h"
#include "http_answer.h"
#include "list_source.h"
#include "name_search.h"

namespace tintab {

// One loaded database or list, never changed once it is served.
class LoadedList {
 public:
  // `spellings` holds the served name of each of the snapshot's records,
  // in records() order; empty, each record is served by its key (as a
  // database holds no other spelling).
  LoadedList(ColourSnapshot snapshot, std::string name, std::string loaded_at, std::vector<std::string> spellings = {},
             ListHeader header = {}, std::int64_t skipped_lines = 0);
  ~LoadedList();
  LoadedList(const LoadedList&) = delete;
  LoadedList& operator=(const LoadedList&) = delete;

  const ColourSnapshot& snapshot() const { return snapshot_; }
  const std::string& name() const { return name_; }
  const std::string& loaded_at() const { return loaded_at_; }  // UTC, "2026-12-21T23:59:00Z"
  // What /v1/lists/ tells of it, each field defaulted when no header
  // comment gave it (tintab-serve(1) gives the defaults).
  const ListHeader& header() const { return header_; }
  // The lines of a colour list that tintab would not store.
  std::int64_t skipped_lines() const { return skipped_lines_; }
  // The records that can be named by (those tintab-dump can show).
  std::size_t named_count() const { return named_count_; }
  // The served name of a record: as the list spells it, or its key.
  const std::string& spelling(std::size_t record) const;
  // The record stored under `key`; snapshot().size() when there is none.
  std::size_t record_of_key(std::string_view key) const;
  // The beginning of an answer that names by a record first (its text up
  // to the first swatch link's digits), which depends on that record
  // alone, and the ETag hash of that text.
  struct AnswerHead {
    std::string text;
    std::uint64_t hash;
  };
  // The head kept for `record`, or null.
  const AnswerHead* head_of(std::size_t record) const { return heads_[record].load(std::memory_order_acquire); }
  // Keeps `head` for `record`, unless one is kept already (threads that
  // race make the same one) or the heads kept hold kMaxHeadBytes.
  void keep_head(std::size_t record, std::unique_ptr<AnswerHead> head) const;
  static constexpr std::size_t kMaxHeadBytes = 32u * 1024 * 1024;
  // The name search over the served names of the records it can show, as
  // indexes into searchable(). It is built on a thread of its own once the
  // list is loaded, so that naming by colour starts at once; the first
  // call waits for it.
  const NameIndex& names() const;
  const std::vector<std::uint32_t>& searchable() const { return searchable_; }
  // The colour chart page of every record (tintab-dump --format=html's),
  // with its gzip form: rendered by the first request that asks for it.
  const Body& chart_page() const;
  // The ETag of the /v1/ answer that lists every record: of the list's
  // name, its load and its records.
  const std::string& whole_list_etag() const { return whole_etag_; }

 private:
  ColourSnapshot snapshot_;
  std::string name_;
  std::string loaded_at_;
  std::vector<std::string> spellings_;
  ListHeader header_;
  std::int64_t skipped_lines_;
  std::size_t named_count_ = 0;
  std::vector<std::uint32_t> searchable_;  // name index -> record
  // The records by their keys' hash, open addressing: record + 1 in each
  // used slot, 0 in a free one; at least twice as many slots as records.
  std::vector<std::uint32_t> key_slots_;
  mutable std::unique_ptr<std::atomic<const AnswerHead*>[]> heads_;  // null until kept
  mutable std::atomic<std::size_t> head_bytes_{0};
  NameIndex names_;
  mutable std::thread indexer_;
  mutable std::once_flag indexed_once_;
  mutable std::once_flag chart_once_;
  mutable Body chart_;
  std::string whole_etag_;
};

// What a request sees of one list.
struct ListState {
  std::string name;  // the base's file name: what list=NAME asks for
  std::string base;  // a database's base name, or a colour list's path
  bool is_list = false;
  std::shared_ptr<const LoadedList> serving;  // null until a load succeeded
  std::string trouble;  // why the last load failed, in words (no program name); empty when it did not
  FileIdentity tried{};  // base.pag's identity when the last load was tried
  bool loading = true;   // no load has been tried yet
  FileIdentity settling{};  // a list's new identity, read once it holds still for a poll
};

// The name a base is served under: its file name ("lists/colours" gives
// "colours"); a colour list's drops a ".txt" ("lists/warm.txt" gives "warm").
std::string list_name(const std::string& base, bool is_list = false);

// One operand: a database's base name, or a colour list's path.
struct ServedOperand {
  std::string path;
  bool is_list = false;
};

class ServedLists {
 public:
  explicit ServedLists(const std::vector<ServedOperand>& operands);

  std::size_t size() const { return count_; }
  // The lists as they are now, in the order given.
  std::vector<std::shared_ptr<const ListState>> states() const;
  // True once every list has a snapshot.
  bool all_loaded() const;

  // Loads each list whose base.pag is not the file it last loaded or tried
  // (all of them with `every`), and swaps in each one that loads whole.
  // Returns a line for each load, as `program` says it on stderr: what
  // was loaded, or why the old snapshot (or none) goes on being served.
  std::vector<std::string> refresh(bool every, const char* program);

 private:
  void refresh_list(std::size_t i, const std::shared_ptr<const ListState>& now, bool every, const char* program,
                    std::vector<std::string>* lines);

  std::size_t count_;
  std::unique_ptr<std::atomic<std::shared_ptr<const ListState>>[]> states_;
};

}  // namespace tintab

#endif  // TINTAB_SERVED_LISTS_H
