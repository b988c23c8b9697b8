// http_answer.cc - ETags, gzip and the headers of every answer; see http_answer.h.
#include "http_answer.h"

#include <zlib.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tintab {
namespace {

// The ETag of a body whose hash is `hash`: its 16 hex digits and `suffix`
// in quotes, without a format's parsing.
std::string etag_text(std::uint64_t hash, std::string_view suffix) {
  // Digits go in from the right, lowest four bits first, so leading zeros are kept: a hash of 0x2a
  // gives fourteen zeros and then 2a.
  static constexpr char kHex[] = "0123456789abcdef";
  // The string starts as all quotes, and the first and last are never overwritten. With "-gzip" it
  // is 23 long: digits at 1 to 16, the suffix at 17 to 21, the closing quote at 22.
  std::string etag(18 + suffix.size(), '"');
  for (int i = 16; i >= 1; --i, hash >>= 4) etag[static_cast<std::size_t>(i)] = kHex[hash & 15];
  etag.replace(17, suffix.size(), suffix);
  return etag;
}

// The result is a view into the caller's bytes, so it lives no longer than they do; text of blanks
// alone comes back empty.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Only ASCII letters are folded, whatever the locale, so "GZIP" equals "gzip".
bool same_letters(std::string_view x, std::string_view y) {
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(x[i]) != lower(y[i])) return false;
  }
  return true;
}

// Calls each(item) for the comma-separated items of a header, trimmed.
template <typename Each>
void for_each_item(std::string_view header, Each each) {
  // Empty items are skipped: "gzip, ,br" yields "gzip" and "br". A comma inside quotes would split
  // an item too, but the tags etag_text() builds hold none.
  while (true) {
    const std::size_t comma = header.find(',');
    const std::string_view item = trimmed(header.substr(0, comma));
    if (!item.empty()) each(item);
    if (comma == std::string_view::npos) return;
    header.remove_prefix(comma + 1);
  }
}

}  // namespace

// FNV-1a, 64 bits: the ETag is to tell bodies apart, not to resist anyone.
std::uint64_t etag_hash(std::string_view bytes, std::uint64_t hash) {
  for (const char c : bytes) {
    // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed, and
    // would flip the hash's upper bits as well.
    hash ^= static_cast<unsigned char>(c);
    // The product wraps modulo 2^64, as unsigned arithmetic does. The hash is the whole state
    // between bytes, which is what lets a later call carry on from it.
    hash *= 1099511628211ull;
  }
  return hash;
}

Body make_body(std::string text, bool with_gzip) {
  Body body;
  const std::uint64_t hash = etag_hash(text);
  body.etag = etag_text(hash, "");
  if (with_gzip) {
    body.gzip = std::make_shared<const std::string>(gzip_bytes(text));
    // The two forms need different tags because their bytes differ. This suffix must stay the one
    // gzip_etag() adds, or a form made ahead and one made on demand would not match.
    body.gzip_etag = etag_text(hash, "-gzip");
  }
  // The move comes last, since the hash and the gzip form are both read from `text`.
  body.plain = std::make_shared<const std::string>(std::move(text));
  return body;
}

Body make_body_hashed(std::string text, std::size_t hashed, std::uint64_t hash) {
  Body body;
  // `hashed` may be at most the text's size, as substr() throws past it. The gzip form stays null,
  // so deliver() makes it when a client asks.
  body.etag = etag_text(etag_hash(std::string_view(text).substr(hashed), hash), "");
  body.plain = std::make_shared<const std::string>(std::move(text));
  return body;
}

bool accepts_gzip(std::string_view accept_encoding) {
  bool takes = false;
  for_each_item(accept_encoding, [&](std::string_view item) {
    const std::size_t semicolon = item.find(';');
    const std::string_view coding = trimmed(item.substr(0, semicolon));
    // This return leaves the lambda only, so the remaining codings are still looked at.
    if (!same_letters(coding, "gzip") && !same_letters(coding, "x-gzip") && coding != "*") return;
    bool zero = false;
    if (semicolon != std::string_view::npos) {
      std::string_view parameter = trimmed(item.substr(semicolon + 1));
      if (parameter.size() >= 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=') {
        const std::string value(trimmed(parameter.substr(2)));
        // strtod() needs a terminated string, hence the copy. "q=0" and "q=0.000" refuse the
        // coding, as does a value that is no number, which reads as 0; "q=0.5" takes it.
        zero = std::strtod(value.c_str(), nullptr) <= 0;
      }
    }
    if (!zero) takes = true;
  });
  return takes;
}

bool etag_matches(std::string_view if_none_match, std::string_view etag) {
  bool matches = false;
  for_each_item(if_none_match, [&](std::string_view item) {
    if (item.substr(0, 2) == "W/") item.remove_prefix(2);
    // The comparison includes the quotes and any suffix, so a client holding the plain form's tag
    // does not match the gzip form's.
    if (item == "*" || item == etag) matches = true;
  });
  return matches;
}

std::string gzip_bytes(std::string_view text) {
  z_stream stream{};
  // 15 window bits, and 16 more for gzip's header and trailer.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  // The bound depends on the settings given to deflateInit2(), so it is asked for after that call.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // deflateBound() leaves room for the whole stream, so one call ends it.
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

namespace {

// Pulls pieces from the plain stream and runs them through one deflate state, so together they
// form a single gzip member. Copying is deleted because two objects would end the same zlib state.
class GzipStream : public BodyStream {
 public:
  explicit GzipStream(std::unique_ptr<BodyStream> plain) : plain_(std::move(plain)) {
    if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  }
  ~GzipStream() override { deflateEnd(&z_); }
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  bool next(std::string* out) override {
    if (done_) return false;
    const std::size_t start = out->size();
    // deflate() may hold a whole piece back and put out nothing, so pieces are fed until `out`
    // grows or the plain stream ends.
    while (out->size() == start && !done_) {
      std::string piece;
      const bool more = plain_->next(&piece);
      z_.next_in = reinterpret_cast<Bytef*>(piece.data());
      z_.avail_in = static_cast<uInt>(piece.size());
      const int flush = more ? Z_NO_FLUSH : Z_FINISH;
      int result;
      // A full buffer may mean that more output is waiting, so it is called again; at the end it
      // runs until the gzip trailer is out.
      do {
        char buffer[16384];
        z_.next_out = reinterpret_cast<Bytef*>(buffer);
        z_.avail_out = sizeof buffer;
        result = deflate(&z_, flush);
        out->append(buffer, sizeof buffer - z_.avail_out);
      } while (z_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
      // The call that writes the trailer still returns true; the one after it returns false.
      done_ = !more;
    }
    return true;
  }

 private:
  std::unique_ptr<BodyStream> plain_;
  z_stream z_{};
  bool done_ = false;
};

}  // namespace

std::unique_ptr<BodyStream> gzip_stream(std::unique_ptr<BodyStream> plain) {
  return std::make_unique<GzipStream>(std::move(plain));
}

namespace {

// The ETag of a body's gzip form, made from the plain form's as make_body()
// makes it: the same hash, with "-gzip" inside the quotes.
std::string gzip_etag(std::string_view etag) {
  // Expects a tag that ends in its quote, which is dropped and put back after the suffix: "2a" in
  // quotes becomes "2a-gzip" in quotes.
  return std::string(etag.substr(0, etag.size() - 1)) + "-gzip\"";
}

// The headers that every answer with a body carries, a whole one or a stream.
void add_content_headers(const Answer& answer, const std::string& etag,
                         std::vector<std::pair<const char*, std::string>>* headers) {
  // Seven headers are added here and deliver() adds at most one more, so the vector does not grow
  // again.
  headers->reserve(10);
  headers->emplace_back("Content-Type", answer.content_type);
  headers->emplace_back("Cache-Control", answer.cache_control);
  headers->emplace_back("ETag", etag);
  headers->emplace_back("Vary", answer.varies_by_accept ? "Accept, Accept-Encoding" : "Accept-Encoding");
  headers->emplace_back("Access-Control-Allow-Origin", "*");
  headers->emplace_back("Access-Control-Expose-Headers", "ETag");
  headers->emplace_back("X-Content-Type-Options", "nosniff");
}

}  // namespace

Delivery deliver(const Answer& answer, const ClientHeaders& client) {
  Delivery delivery;
  delivery.status = answer.status;
  // Comes before `body` is touched, so a preflight answer needs none.
  if (answer.preflight) {
    delivery.status = 204;
    delivery.headers = {{"Access-Control-Allow-Origin", "*"},
                        {"Access-Control-Allow-Methods", "GET, HEAD, OPTIONS"},
                        {"Access-Control-Allow-Headers", "Accept, Accept-Encoding, Content-Type, If-None-Match, X-Referrer"},
                        {"Access-Control-Max-Age", "86400"},
                        {"Cache-Control", "public, max-age=86400"},
                        {"Vary", "Origin, Access-Control-Request-Method, Access-Control-Request-Headers"}};
    return delivery;
  }
  const bool gzip = answer.status == 200 && accepts_gzip(client.accept_encoding);
  if (answer.stream) {
    const std::string etag = gzip ? gzip_etag(answer.stream_etag) : answer.stream_etag;
    add_content_headers(answer, etag, &delivery.headers);
    // Compared with the tag of the form this client would get, and before the stream's maker is
    // handed on, so a 304 carries no stream.
    if (answer.status == 200 && etag_matches(client.if_none_match, etag)) {
      delivery.status = 304;
      return delivery;
    }
    if (gzip) {
      delivery.headers.emplace_back("Content-Encoding", "gzip");
      // The maker is copied into the lambda, so the delivery does not depend on the Answer's
      // lifetime; each call starts a fresh stream.
      delivery.stream = [make = answer.stream] { return gzip_stream(make()); };
    } else {
      delivery.stream = answer.stream;
    }
    return delivery;
  }
  // An answer that is neither a preflight nor a stream must have a body, as it is dereferenced
  // unchecked.
  const Body& body = *answer.body;
  std::string etag = body.etag;
  std::shared_ptr<const std::string> bytes = body.plain;
  if (gzip) {
    if (body.gzip) {
      bytes = body.gzip;
      etag = body.gzip_etag;
    } else {
      // The Body is shared and const, so these bytes belong to this delivery alone.
      bytes = std::make_shared<const std::string>(gzip_bytes(*body.plain));
      etag = gzip_etag(body.etag);
    }
  }
  auto& headers = delivery.headers;
  add_content_headers(answer, etag, &headers);
  if (answer.status == 405) headers.emplace_back("Allow", "GET, HEAD, OPTIONS");
  if (answer.status == 200 && etag_matches(client.if_none_match, etag)) {
    delivery.status = 304;
    return delivery;
  }
  if (gzip) headers.emplace_back("Content-Encoding", "gzip");
  delivery.body = std::move(bytes);
  return delivery;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // Unlisted codes fall to their class: 429 gives "Bad Request", 502 "Internal Server Error".
    default: return status < 300 ? "OK" : status < 500 ? "Bad Request" : "Internal Server Error";
  }
}

void append_answer_head(const Delivery& delivery, bool keep_alive, unsigned version, std::string* out) {
  const auto number = [out](std::size_t n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out->append(digits, end);
  };
  *out += "HTTP/1.1 ";
  number(static_cast<std::size_t>(delivery.status));
  *out += ' ';
  *out += reason_phrase(delivery.status);
  *out += "\r\nDate: ";
  *out += http_date();
  *out += "\r\n";
  // HTTP/1.1 stays open unless told otherwise and HTTP/1.0 closes, so only the departures from
  // those defaults are written.
  if (!keep_alive)
    *out += "Connection: close\r\n";
  else if (version == 10)
    *out += "Connection: Keep-Alive\r\n";
  for (const auto& [name, value] : delivery.headers) {
    *out += name;
    *out += ": ";
    *out += value;
    *out += "\r\n";
  }
  if (delivery.stream) {
    // An HTTP/1.0 client gets neither length nor chunks: write_answer() closes the connection to
    // mark the end.
    if (version == 11) *out += "Transfer-Encoding: chunked\r\n";
  } else if (delivery.body) {
    *out += "Content-Length: ";
    // A HEAD answer keeps its body in the delivery, so it states the same length as a GET.
    number(delivery.body->size());
    *out += "\r\n";
  } else if (delivery.status != 204) {
    *out += "Content-Length: 0\r\n";
  }
  *out += "\r\n";
}


// The reference is to this thread's own string, which a call in a later second rewrites.
const std::string& http_date() {
  thread_local std::time_t made = -1;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  if (now != made) {
    std::tm parts{};
    gmtime_r(&now, &parts);
    char buffer[64];
    // %a and %b follow the process's locale, so the English names need the "C" one.
    text.assign(buffer, std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &parts));
    made = now;
  }
  return text;
}

}  // namespace tintab
