// damage_message.cc - the messages about a database as a whole; see damage_message.h.
#include "damage_message.h"

#include "ndbm_api.h"
#include "utf8_text.h"

namespace tintab {

// Only BASE is escaped; PROGRAM and the reason go in as they stand. A count of exactly 1 gives "1
// record", so 0 reads "0 records".
std::string database_damage_message(std::string_view program, std::string_view base, const ReadStatus& read) {
  std::string text(program);
  text += ":  colour database \"";
  text += escape_for_message(base);
  text += "\" is damaged (";
  text += read.reason;
  text += "); ";
  text += std::to_string(read.records_read);
  text += read.records_read == 1 ? " record" : " records";
  text += " read before the error";
  return text;
}

// The code is GDBM_BAD_HEADER whatever error `db` holds; only the reason text comes from `db`.
// records_read keeps its initial value.
ReadStatus open_damage(const ColourDatabase& db) {
  ReadStatus status;
  status.provider_error = GDBM_BAD_HEADER;
  status.reason = db.error_text();
  return status;
}

std::string database_note_message(std::string_view program, std::string_view base, std::string_view note) {
  return std::string(program) + ":  note: colour database " + quoted_for_message(base) + ": " + std::string(note);
}

// BASE is escaped once and used twice; the quotes are written here so that ".pag" falls inside the
// second pair.
std::string never_built_message(std::string_view program, std::string_view base) {
  const std::string name = escape_for_message(base);
  return std::string(program) + ":  colour database \"" + name + "\" was never built (\"" + name +
         ".pag\" is empty); run tintab on its colour list to build it";
}

}  // namespace tintab
