// message.cc - a message on stderr, escaped on a terminal; see message.h.
#include "message.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "utf8_text.h"

namespace tintab {

void print_message(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // The measuring call uses up `args`, so the call that writes the text needs a copy taken
  // beforehand.
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  if (is_terminal(stderr) && !text.empty()) {
    // The final newline is set aside while the text is escaped and put back after, so that it
    // still ends the line.
    const bool ends_line = text.back() == '\n';
    if (ends_line) text.pop_back();
    text = escape_for_terminal(text);
    if (ends_line) text += '\n';
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace tintab
