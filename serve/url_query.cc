// url_query.cc - request targets taken apart, and names percent-encoded; see url_query.h.
#include "url_query.h"

namespace tintab {
namespace {

// Takes a request target apart and decodes its pieces, and encodes text for the way back. The
// target is split on its raw separators first and each piece is decoded afterwards, so an escaped
// separator stays data: "a=x%26y" is one parameter with the value "x&y". The first bad escape ends
// the parse with an error set.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool percent_decode(std::string_view text, bool plus_is_space, std::string* out) {
  out->clear();
  out->reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 fails it, while "%41"
      // passes and gives "A".
      if (i + 2 >= text.size()) return false;
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      if (high < 0 || low < 0) return false;
      *out += static_cast<char>(high * 16 + low);
      // The loop's own step passes the third character. Decoded bytes are not looked at again, so
      // "%2541" gives "%41".
      i += 2;
    } else if (c == '+' && plus_is_space) {
      *out += ' ';
    } else {
      *out += c;
    }
  }
  return true;
}

RequestTarget parse_request_target(std::string_view target) {
  RequestTarget parsed;
  // The fragment goes first, so a "?" inside it does not start a query.
  if (const std::size_t hash = target.find('#'); hash != std::string_view::npos) target = target.substr(0, hash);
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  // A "+" in the path stays a plus; only query names and values turn it into a space.
  if (!percent_decode(path, false, &parsed.path)) {
    parsed.error = "the path holds a bad percent-encoding";
    return parsed;
  }
  if (question == std::string_view::npos) return parsed;
  std::string_view rest = target.substr(question + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view part = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (part.empty()) continue;
    const std::size_t equals = part.find('=');
    QueryParameter parameter;
    if (!percent_decode(part.substr(0, equals), true, &parameter.name) ||
        (equals != std::string_view::npos && !percent_decode(part.substr(equals + 1), true, &parameter.value))) {
      parsed.error = "the query holds a bad percent-encoding";
      return parsed;
    }
    parsed.query.push_back(std::move(parameter));
  }
  return parsed;
}

std::string percent_encode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Plain char may be signed, and a negative value would index outside kHex. Byte 0xE9 gives 14
    // and 9, written "%E9".
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
        u == '_' || u == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

}  // namespace tintab
