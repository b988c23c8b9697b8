// access_log.cc - common log format lines; see access_log.h.
#include "access_log.h"

#include <cstdio>

namespace tintab {
namespace {

void append_escaped(std::string* out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    // Without the unsigned cast, a byte from 0x80 up could be negative where char is signed, and
    // would index outside kHex.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') {
      *out += "\\x";
      *out += kHex[u >> 4];
      *out += kHex[u & 15];
    } else {
      *out += c;
    }
  }
}

}  // namespace

std::string access_log_line(std::string_view host, std::time_t when, std::string_view method, std::string_view target,
                            std::string_view version, int status, std::optional<std::size_t> bytes) {
  std::tm parts{};
  // gmtime_r() fills the caller's own struct, so the server's pool threads can build lines at the
  // same time. It yields UTC, which is what makes the literal +0000 below true.
  gmtime_r(&when, &parts);
  char time_text[40];
  std::strftime(time_text, sizeof time_text, "[%d/%b/%Y:%H:%M:%S +0000]", &parts);
  std::string line;
  line.reserve(host.size() + target.size() + 80);
  append_escaped(&line, host);
  line += " - - ";
  line += time_text;
  line += " \"";
  append_escaped(&line, method);
  line += ' ';
  append_escaped(&line, target);
  line += ' ';
  append_escaped(&line, version);
  // A body of zero bytes is logged as "0"; "-" stands for no value at all, as the server passes
  // for HEAD.
  line += "\" " + std::to_string(status) + ' ' + (bytes ? std::to_string(*bytes) : std::string("-")) + '\n';
  return line;
}

}  // namespace tintab
