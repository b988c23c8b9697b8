// finding_kinds.cc - the summary's words for a count of findings; see finding_kinds.h.
#include "finding_kinds.h"

namespace tintab {

std::string finding_count_text(FindingKind kind, std::size_t count) {
  return std::to_string(count) + " " + (count == 1 ? kind_info(kind).one : kind_info(kind).many);
}

}  // namespace tintab
