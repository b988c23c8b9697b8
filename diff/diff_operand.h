// diff_operand.h - what a tintab-diff operand names (a colour list or a
// database base name) and the records it holds, as tintab would store them.
#ifndef TINTAB_DIFF_OPERAND_H
#define TINTAB_DIFF_OPERAND_H

#include <cstddef>
#include <string>
#include <string_view>

#include "record_set.h"

namespace tintab {

enum class OperandKind { list, database, ambiguous, neither };

// The rule, pure: a path that names a file (a regular file, or one whose
// kind cannot be seen, which the open then explains) is a list; otherwise a
// base name whose .dir and .pag both exist is a database. One that is both
// (a file X beside X.dir and X.pag) is ambiguous; one that is neither is an
// error.
OperandKind operand_kind(bool file, bool dir_exists, bool pag_exists);

// The rule applied to `path` on the file system.
OperandKind classify_operand(const std::string& path);

// Whether bytes given piece by piece are text: UTF-8 with no control byte
// but tab, newline, vertical tab, form feed and carriage return. A UTF-8
// sequence may be cut between two pieces, as a long line is.
class TextCheck {
 public:
  void feed(std::string_view piece);
  bool is_text() const { return text_ && carry_.empty(); }

 private:
  bool text_ = true;
  std::string carry_;  // the start of a sequence that the last piece cut
};

// The records an operand holds, or why they cannot all be had: `trouble` is
// then the whole message for stderr, program's name and all, without a
// newline (a damaged database has the message tintab-dump gives), and
// `records` is empty.
struct OperandRecords {
  RecordSet records;
  bool list = false;             // it is a colour list, whose spellings count
  std::size_t unstored_lines = 0;  // a list's lines that tintab reports and stores nothing of
  std::string trouble;
  std::string note;  // for stderr, the whole line as for trouble: a list's lines that
                     // store nothing, or a check of a database that could not be made
};
OperandRecords load_operand(const char* program, const std::string& path);

}  // namespace tintab

#endif  // TINTAB_DIFF_OPERAND_H
