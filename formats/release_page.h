// release_page.h - tintab-diff's release page: one self-contained HTML page
// (release/release.html with page/page.css, release.css,
// chart/name_filter.js, page/page.js and release.js inlined) whose script draws a section for each
// kind of change from a JSON data block. The page carries no date or random
// id: the same changes give the same bytes.
#ifndef TINTAB_RELEASE_PAGE_H
#define TINTAB_RELEASE_PAGE_H

#include <cstdio>
#include <string>

namespace tintab {

struct ReleasePage {
  std::string old_name, new_name;  // the two operands, as the title names them (any bytes)
  bool spellings = false;          // both are lists: there is a section for new spellings
  // The changes: a JSON array of the objects tintab-diff --format=json
  // writes, each made to stand inside a <script> element.
  std::string changes;
};

// Writes the page to `out`; the caller checks the stream.
void write_release_page(const ReleasePage& page, std::FILE* out);

}  // namespace tintab

#endif  // TINTAB_RELEASE_PAGE_H
