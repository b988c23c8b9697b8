// access_log.h - the line tintab-serve writes on stderr for each request, in
// the common log format. Pure: no I/O.
#ifndef TINTAB_ACCESS_LOG_H
#define TINTAB_ACCESS_LOG_H

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tintab {

// `HOST - - [DD/Mon/YYYY:HH:MM:SS +0000] "METHOD TARGET VERSION" STATUS BYTES`
// and a newline, the time in UTC, BYTES "-" when no body was sent. In the
// quoted request, control bytes, bytes from 0x80 up, '"' and '\' are
// written as \xHH, so that no client can put a line or a terminal
// control of its own into the log.
std::string access_log_line(std::string_view host, std::time_t when, std::string_view method, std::string_view target,
                            std::string_view version, int status, std::optional<std::size_t> bytes);

}  // namespace tintab

#endif  // TINTAB_ACCESS_LOG_H
