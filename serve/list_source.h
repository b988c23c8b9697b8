// list_source.h - a colour list read as tintab reads it, for serving it
// without a database: its records with each name as the list spells it
// (the last line of a key wins, as the builder stores it), the lines the
// builder would skip, and what its header comments say of it.
#ifndef TINTAB_LIST_SOURCE_H
#define TINTAB_LIST_SOURCE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "colour_snapshot.h"

namespace tintab {

// What /v1/lists/ tells of a list. Each comes from a header comment, a
// line "! FIELD: TEXT" among the comment lines before the list's first
// other line (FIELD one of title, description, source, license, url, in
// any case; the first line of a field counts, the text is trimmed);
// whatever no such line gives is empty here and defaulted by the caller.
struct ListHeader {
  std::string title;
  std::string description;
  std::string source;
  std::string license;
  std::string url;
};

// The header a list's leading comment lines give (each line as read,
// with its "!" and without its newline). Pure.
ListHeader parse_list_header(const std::vector<std::string_view>& comments);

struct ListSource {
  std::vector<SnapshotRecord> records;  // key byte order, values as tintab stores them
  std::vector<std::string> spellings;   // the name of each, as the list spells it
  std::int64_t skipped_lines = 0;       // syntax errors and values out of range
  ListHeader header;
  FileIdentity identity;                // of the file that was read
  int error = 0;                        // errno of a failed open or read; then nothing else is set
  bool changed = false;                 // the file changed while it was read: nothing is set
};

// Reads the list at `path` whole. On an error, or a file that changed
// while it was read (an editor writing it in place), the result holds no
// records, and says which.
ListSource read_list_source(const std::string& path);

}  // namespace tintab

#endif  // TINTAB_LIST_SOURCE_H
