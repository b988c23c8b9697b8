// diff_operand.h - what a tintab-diff operand names (a colour list or a
// database base name) and the records it holds, as tintab would store them.
#ifndef TINTAB_DIFF_OPERAND_H
#define TINTAB_DIFF_OPERAND_H

#include <string>
#include <vector>

#include "operand_kind.h"
#include "record_diff.h"

namespace tintab {

// The records an operand holds, in key byte order, or why they cannot all be
// had: `trouble` is then the whole message for stderr, program's name and
// all, without a newline (a damaged database has the message tintab-dump
// gives), and `records` is empty.
struct OperandRecords {
  std::vector<DiffRecord> records;
  std::string trouble;
  std::string note;  // a check of a database that could not be made: the whole line, as for trouble
};
OperandRecords load_operand(const char* program, const std::string& path);

}  // namespace tintab

#endif  // TINTAB_DIFF_OPERAND_H
