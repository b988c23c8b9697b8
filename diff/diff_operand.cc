// diff_operand.cc - operands as lists or databases; see diff_operand.h.
#include "diff_operand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "colour_db.h"
#include "damage_message.h"
#include "error_text.h"
#include "list_line.h"
#include "list_records.h"
#include "utf8_text.h"

namespace tintab {
namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

OperandRecords trouble(const char* program, const std::string& why) {
  OperandRecords out;
  out.trouble = std::string(program) + ":  " + why;
  return out;
}

OperandRecords load_list(const char* program, const std::string& path) {
  ListRead read = read_list_records(path.c_str());
  if (read.error != 0)
    return trouble(program, std::string(read.opened ? "error reading" : "unable to open") + " colour list " + quoted_for_message(path) +
                   " (error " + std::to_string(read.error) + ", " + errno_text(read.error) + ")");
  OperandRecords out;
  out.records.reserve(read.records.size());
  for (ListRecord& r : read.records) out.records.push_back({std::move(r.key), r.intensities});
  return out;
}

OperandRecords load_database(const char* program, const std::string& base) {
  ColourDatabase db;
  if (!db.open(base) && db.never_built()) {
    OperandRecords never;
    never.trouble = never_built_message(program, base);
    return never;
  }
  if (db.damaged()) {
    OperandRecords damaged;
    damaged.trouble = database_damage_message(program, base, open_damage(db));
    return damaged;
  }
  if (!db.is_open())
    return trouble(program, "unable to open colour database " + quoted_for_message(base) + " (error " + std::to_string(db.error_number()) +
                   ", " + db.error_text() + ")");
  OperandRecords out;
  std::string unshowable;
  const ReadStatus status = db.for_each_record([&](std::string_view key, std::string_view value) {
    ColourValue c;
    if (const char* why = foreign_record_reason(key, value, &c)) {
      unshowable = "record " + quoted_for_message(std::string(key)) + " in " + quoted_for_message(base) + " cannot be compared: " + why;
      return false;
    }
    out.records.push_back({std::string(key), c});
    return true;
  });
  if (!status.ok()) {
    OperandRecords damaged;
    damaged.trouble = database_damage_message(program, base, status);
    return damaged;
  }
  if (!unshowable.empty()) return trouble(program, unshowable);
  if (!status.note.empty()) out.note = database_note_message(program, base, status.note);
  std::sort(out.records.begin(), out.records.end(),
            [](const DiffRecord& x, const DiffRecord& y) { return x.key < y.key; });
  return out;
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

OperandRecords load_operand(const char* program, const std::string& path) {
  switch (classify_operand(path)) {
    case OperandKind::list: return load_list(program, path);
    case OperandKind::database: return load_database(program, path);
    case OperandKind::ambiguous:
      return trouble(program, quoted_for_message(path) + " is ambiguous: it is a colour list, and " + quoted_for_message(path + ".dir") + " and " +
                     quoted_for_message(path + ".pag") + " make it a database too; rename the list");
    case OperandKind::neither: break;
  }
  return trouble(program, quoted_for_message(path) + " is neither a readable colour list nor a database (" + quoted_for_message(path + ".dir") +
                 " and " + quoted_for_message(path + ".pag") + " are not both there)");
}

}  // namespace tintab
