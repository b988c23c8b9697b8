// bucket_walk.cc - the walk of every record and its damage guards; see bucket_walk.h.
#include "bucket_walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "gdbm_format.h"
#include "gdbm_layout.h"
#include "provider_status.h"

namespace tintab {
namespace {

// The most records that a walk of a .pag of `file_bytes` bytes can list:
// each record takes at least an element of a bucket.
std::size_t most_records_in(off_t file_bytes) {
  return file_bytes > 0 ? static_cast<std::size_t>(file_bytes) / gdbm::BucketElement::kBytes + 1 : 1;
}

// Damage that tintab sees in the provider's walk itself, with its reason.
ReadStatus walk_damage(std::string reason, std::size_t records_read) {
  ReadStatus status;
  status.provider_error = GDBM_BAD_DIR_ENTRY;
  status.reason = std::move(reason);
  status.records_read = records_read;
  return status;
}

std::size_t hash_of(std::string_view key) { return std::hash<std::string_view>()(key); }

// True when a walk of `file` lists one key twice, given the hashes of the
// keys it listed: only keys whose hashes are equal are read again, whole.
bool lists_a_key_twice(GDBM_FILE file, std::vector<std::size_t> hashes) {
  std::sort(hashes.begin(), hashes.end());
  std::vector<std::size_t> shared;
  for (std::size_t i = 1; i < hashes.size(); ++i)
    if (hashes[i] == hashes[i - 1] && (shared.empty() || shared.back() != hashes[i])) shared.push_back(hashes[i]);
  if (shared.empty()) return false;
  std::vector<std::string> keys;
  std::size_t visited = 0;
  for (datum key = gdbm_firstkey(file); key.dptr != nullptr && visited <= hashes.size(); ++visited) {
    const std::string_view k(key.dptr, static_cast<std::size_t>(key.dsize));
    if (std::binary_search(shared.begin(), shared.end(), hash_of(k))) keys.emplace_back(k);
    const datum next = gdbm_nextkey(file, key);
    std::free(key.dptr);
    key = next;
  }
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// Frees a datum that the provider allocated, whatever way the walk leaves.
struct FreedDatum {
  datum d;
  ~FreedDatum() { std::free(d.dptr); }
};

// What the provider does not check once a walk has listed `visited`
// records: that the buckets hold as many, added up over the directory as
// the provider adds them, and that the directory agrees with the buckets'
// headers (gdbm_layout.h). A status that is not ok when either fails, or
// when the provider could not count.
ReadStatus check_whole_walk(GDBM_FILE file, std::size_t visited) {
  gdbm_count_t counted = 0;
  clear_provider_error();
  if (gdbm_count(file, &counted) != 0) return status_after_no_datum(visited);
  if (counted != visited)
    return walk_damage("the walk lists " + std::to_string(visited) + (visited == 1 ? " record" : " records") +
                           ", but the buckets hold " + std::to_string(counted),
                       visited);
  const LayoutCheck layout = check_layout_of(gdbm_fdesc(file));
  if (layout.verdict == LayoutCheck::Verdict::damaged)
    return walk_damage(layout.reason, visited);
  ReadStatus whole;
  whole.records_read = visited;
  if (layout.verdict == LayoutCheck::Verdict::unchecked) whole.note = "the bucket directory was not checked: " + layout.reason;
  return whole;
}

}  // namespace

ReadStatus walk_records(GDBM_FILE file, bool read_values, const RecordVisitor& visit) {
  std::size_t visited = 0;
  std::vector<std::size_t> hashes;  // of the keys, to find one listed twice
  struct stat st;
  const std::size_t most = most_records_in(::fstat(gdbm_fdesc(file), &st) == 0 ? st.st_size : 0);
  clear_provider_error();
  datum next = gdbm_firstkey(file);
  while (next.dptr != nullptr) {
    const FreedDatum key{next};
    if (visited == most)
      return walk_damage("the walk does not end: it lists more records than the file can hold", visited);
    const std::string_view k(key.d.dptr, static_cast<std::size_t>(key.d.dsize));
    std::string_view value;
    FreedDatum fetched{{nullptr, 0}};
    if (read_values) {
      clear_provider_error();
      fetched.d = gdbm_fetch(file, key.d);
      if (fetched.d.dptr == nullptr) return status_after_failed_fetch(visited);
      value = std::string_view(fetched.d.dptr, static_cast<std::size_t>(fetched.d.dsize));
    }
    ++visited;
    hashes.push_back(hash_of(k));
    if (!visit(k, value)) {
      ReadStatus stopped;
      stopped.records_read = visited;
      return stopped;
    }
    clear_provider_error();
    next = gdbm_nextkey(file, key.d);
    // The provider's next key starts from where `key` hashes to; one that
    // is not there ends its walk with "not found", as the end of the data
    // does. A key the walk has just listed must be there; a fetched one was.
    if (next.dptr == nullptr && gdbm_errno == GDBM_ITEM_NOT_FOUND && !read_values) {
      clear_provider_error();
      if (gdbm_exists(file, key.d) == 0) return status_after_failed_fetch(visited);
      gdbm_errno = GDBM_ITEM_NOT_FOUND;
    }
  }
  const ReadStatus status = status_after_no_datum(visited);
  if (!status.ok()) return status;
  if (lists_a_key_twice(file, std::move(hashes))) return walk_damage("the walk lists a record twice", visited);
  return check_whole_walk(file, visited);
}

ReadStatus check_every_bucket(GDBM_FILE file, std::vector<std::pair<std::string, std::string>>* records) {
  if (records != nullptr) records->clear();
  const ReadStatus status = walk_records(file, records != nullptr, [&](std::string_view key, std::string_view value) {
    if (records != nullptr) records->emplace_back(key, value);
    return true;
  });
  if (!status.ok()) return status;
  clear_provider_error();
  if (gdbm_avail_verify(file) == 0) return status;
  if (gdbm_errno == GDBM_NO_ERROR || gdbm_errno == GDBM_ITEM_NOT_FOUND) gdbm_errno = GDBM_BAD_AVAIL;
  return status_after_no_datum(status.records_read);
}

}  // namespace tintab
