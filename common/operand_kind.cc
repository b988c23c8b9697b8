// operand_kind.cc - a colour list or a database; see operand_kind.h.
#include "operand_kind.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tintab {
namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

OperandKind operand_kind(bool readable_regular_file, bool dir_exists, bool pag_exists) {
  const bool database = dir_exists && pag_exists;
  if (readable_regular_file) return database ? OperandKind::ambiguous : OperandKind::list;
  return database ? OperandKind::database : OperandKind::neither;
}

OperandKind classify_operand(const std::string& path) {
  struct stat st;
  const bool regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
  return operand_kind(regular, exists(path + ".dir"), exists(path + ".pag"));
}

}  // namespace tintab
