// message.h - the one way the builder and tintab-sync write a message to
// stderr: byte for byte to a file or a pipe, escaped on a terminal.
#ifndef TINTAB_MESSAGE_H
#define TINTAB_MESSAGE_H

namespace tintab {

// Writes one message, formatted as printf formats it, to stderr. On a
// terminal its names and paths are escaped (escape_for_terminal()): they
// come from the list and the command line, and a raw control byte in one
// would act on the terminal of whoever runs the build. To a file or a pipe
// it goes byte for byte as written.
[[gnu::format(printf, 1, 2)]] void print_message(const char* format, ...);

}  // namespace tintab

#endif  // TINTAB_MESSAGE_H
