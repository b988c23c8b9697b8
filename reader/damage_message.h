// damage_message.h - the one wording of a colour database that a read found
// damaged, of one that was never built, and of a check a read could not
// make, for every tool that reports one.
#ifndef TINTAB_DAMAGE_MESSAGE_H
#define TINTAB_DAMAGE_MESSAGE_H

#include <string>
#include <string_view>

#include "colour_db.h"
#include "read_results.h"

namespace tintab {

// `PROGRAM:  colour database "BASE" is damaged (REASON); N records read
// before the error`, with no newline; BASE escaped for a message.
std::string database_damage_message(std::string_view program, std::string_view base, const ReadStatus& read);

// How the open of `db` ended when db.damaged(): the damage, with no record
// read, for database_damage_message().
ReadStatus open_damage(const ColourDatabase& db);

// `PROGRAM:  note: colour database "BASE": NOTE`, with no newline: a check
// that a read which was whole could not make (ReadStatus::note).
std::string database_note_message(std::string_view program, std::string_view base, std::string_view note);

// `PROGRAM:  colour database "BASE" was never built ("BASE.pag" is empty);
// run tintab on its colour list to build it`, with no newline: the one
// answer of every reader for a .pag of no bytes.
std::string never_built_message(std::string_view program, std::string_view base);

}  // namespace tintab

#endif  // TINTAB_DAMAGE_MESSAGE_H
