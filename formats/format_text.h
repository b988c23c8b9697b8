// format_text.h - the number text that the JSON and chart formats share.
#ifndef TINTAB_FORMAT_TEXT_H
#define TINTAB_FORMAT_TEXT_H

#include <string>

namespace tintab {

// The shortest decimal text that reads back as exactly `value`.
std::string shortest_number(double value);

}  // namespace tintab

#endif  // TINTAB_FORMAT_TEXT_H
