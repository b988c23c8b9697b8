// operand_kind.h - whether a path names a colour list or a database: the
// one rule for tintab-diff's operands and tintab-lint's --baseline.
#ifndef TINTAB_OPERAND_KIND_H
#define TINTAB_OPERAND_KIND_H

#include <string>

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

}  // namespace tintab

#endif  // TINTAB_OPERAND_KIND_H
