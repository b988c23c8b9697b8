// diff_operand.cc - operands as lists or databases; see diff_operand.h.
#include "diff_operand.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "colour_db.h"
#include "colour_list_reader.h"
#include "colour_scan.h"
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

std::string open_failure(const char* what, const std::string& path, int err) {
  return std::string(what) + " " + quoted_for_message(path) + " (error " + std::to_string(err) + ", " + errno_text(err) + ")";
}

// Reads every line of `list` into `out`'s records and count of unstored
// lines; returns whether any line was an entry. Whether the list is text is
// only asked while no line has been one: one entry makes it a colour list,
// whatever else it holds.
bool read_lines(ColourListReader* list, OperandRecords* out, TextCheck* text) {
  NameLoader names(&out->records);
  bool entries = false;
  std::string_view piece;
  while (list->next(&piece)) {
    const ColourLine line = scan_colour_line(piece);
    switch (line.kind) {
      case LineKind::entry:
        names.add(line.name, intensities_of(line));
        entries = true;
        break;
      case LineKind::syntax_error:
      case LineKind::out_of_range: ++out->unstored_lines; break;
      case LineKind::comment: break;
    }
    if (!entries) text->feed(piece);
  }
  return entries;
}

OperandRecords load_list(const char* program, const std::string& path) {
  ColourListReader list;
  if (!list.open(path.c_str())) return trouble(program, open_failure("unable to open colour list", path, errno));
  OperandRecords out;
  out.list = true;
  // Room for as many records as a list of that size is likely to hold (a
  // line of a colour list is rarely shorter than 24 bytes), up to a few
  // million: a huge file that is no list must not ask for memory it will
  // never fill.
  constexpr std::size_t kMostReserved = std::size_t{1} << 22;
  struct stat st;
  if (::fstat(list.fd(), &st) == 0 && st.st_size > 0)
    out.records.reserve(std::min(static_cast<std::size_t>(st.st_size) / 24, kMostReserved));
  TextCheck text;
  const bool entries = read_lines(&list, &out, &text);
  if (list.error() != 0) return trouble(program, open_failure("error reading colour list", path, list.error()));
  if (!entries && !text.is_text())
    return trouble(program, quoted_for_message(path) +
                                " is not a colour list: no line of it is a colour entry, and it holds bytes that are not text");
  if (out.unstored_lines != 0)
    out.note = std::string(program) + ":  colour list " + quoted_for_message(path) + " has " +
               std::to_string(out.unstored_lines) + (out.unstored_lines == 1 ? " line" : " lines") +
               " that tintab would not store; tintab-lint shows them";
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
      unshowable = "record " + quoted_for_message(key) + " in " + quoted_for_message(base) + " cannot be compared: " + why;
      return false;
    }
    out.records.store(key, c);
    return true;
  });
  if (!status.ok()) {
    OperandRecords damaged;
    damaged.trouble = database_damage_message(program, base, status);
    return damaged;
  }
  if (!unshowable.empty()) return trouble(program, unshowable);
  if (!status.note.empty()) out.note = database_note_message(program, base, status.note);
  return out;
}

constexpr bool is_white_space(unsigned char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
constexpr bool is_continuation(unsigned char c) { return (c & 0xc0) == 0x80; }

}  // namespace

void TextCheck::feed(std::string_view piece) {
  if (!text_) return;
  std::string joined;
  if (!carry_.empty()) {
    joined = carry_ + std::string(piece);
    piece = joined;
    carry_.clear();
  }
  for (std::size_t i = 0; i < piece.size();) {
    const auto c = static_cast<unsigned char>(piece[i]);
    if (c < 0x80) {
      if (is_control_byte(piece[i]) && !is_white_space(c)) {
        text_ = false;
        return;
      }
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence_length(piece, i);
    if (n != 0) {
      i += n;
      continue;
    }
    // A lead byte and only continuation bytes up to the end may be a
    // sequence that the next piece ends.
    bool cut = c >= 0xc2 && piece.size() - i < 4;
    for (std::size_t k = i + 1; cut && k < piece.size(); ++k) cut = is_continuation(static_cast<unsigned char>(piece[k]));
    if (cut) {
      carry_.assign(piece.substr(i));
    } else {
      text_ = false;
    }
    return;
  }
}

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
