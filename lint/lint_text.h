// lint_text.h - a colour name as tintab-lint quotes it in a message. Pure.
#ifndef TINTAB_LINT_TEXT_H
#define TINTAB_LINT_TEXT_H

#include <string>
#include <string_view>

namespace tintab {

// `name` with control bytes (below 0x20, and 0x7f) and every byte that is
// not part of a valid UTF-8 sequence written as \xNN (lower-case hex), and
// quotes and backslashes escaped with a backslash; valid UTF-8 stays as it is.
std::string lint_escape(std::string_view name);

// lint_escape(name) between double quotes.
std::string lint_quote(std::string_view name);

}  // namespace tintab

#endif  // TINTAB_LINT_TEXT_H
