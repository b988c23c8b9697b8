// served_lists.h - the colour databases tintab-serve answers from, each a
// snapshot held in memory with no lock and no open file. A request takes
// the state of a list once and reads only it, so it sees one whole
// snapshot whatever happens meanwhile; a reload loads the new database
// beside the old one and swaps it in only when the full walk found it whole.
#ifndef TINTAB_SERVED_LISTS_H
#define TINTAB_SERVED_LISTS_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "colour_snapshot.h"
#include "http_answer.h"

namespace tintab {

// One loaded database, never changed once it is served.
class LoadedList {
 public:
  LoadedList(ColourSnapshot snapshot, std::string name, std::string loaded_at);

  const ColourSnapshot& snapshot() const { return snapshot_; }
  const std::string& loaded_at() const { return loaded_at_; }  // UTC, "2026-12-21T23:59:00Z"
  // The colour chart page of every record (tintab-dump --format=html's),
  // with its gzip form: rendered by the first request that asks for it.
  const Body& chart_page() const;

 private:
  ColourSnapshot snapshot_;
  std::string name_;
  std::string loaded_at_;
  mutable std::once_flag chart_once_;
  mutable Body chart_;
};

// What a request sees of one list.
struct ListState {
  std::string name;  // the base's file name: what list=NAME asks for
  std::string base;
  std::shared_ptr<const LoadedList> serving;  // null until a load succeeded
  std::string trouble;  // why the last load failed, in words (no program name); empty when it did not
  FileIdentity tried{};  // base.pag's identity when the last load was tried
  bool loading = true;   // no load has been tried yet
};

// The name a base is served under: its file name ("lists/colours" gives
// "colours").
std::string list_name(const std::string& base);

class ServedLists {
 public:
  explicit ServedLists(const std::vector<std::string>& bases);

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
  std::size_t count_;
  std::unique_ptr<std::atomic<std::shared_ptr<const ListState>>[]> states_;
};

}  // namespace tintab

#endif  // TINTAB_SERVED_LISTS_H
