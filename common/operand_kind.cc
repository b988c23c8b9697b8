// operand_kind.cc - a colour list or a database; see operand_kind.h.
#include "operand_kind.h"

#include <sys/stat.h>

#include <cerrno>

namespace tintab {
namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

OperandKind operand_kind(bool file, bool dir_exists, bool pag_exists) {
  const bool database = dir_exists && pag_exists;
  if (file) return database ? OperandKind::ambiguous : OperandKind::list;
  return database ? OperandKind::database : OperandKind::neither;
}

OperandKind classify_operand(const std::string& path) {
  struct stat st;
  // A path that cannot be looked at for another reason than that nothing is
  // there is taken for a list, so that its open gives the reason.
  const bool file = ::stat(path.c_str(), &st) == 0 ? S_ISREG(st.st_mode) : errno != ENOENT && errno != ENOTDIR;
  return operand_kind(file, exists(path + ".dir"), exists(path + ".pag"));
}

}  // namespace tintab
