// http_answer.h - an answer of the naming API as the HTTP layer sends it:
// the status, the headers every answer carries (ETag, Cache-Control, CORS),
// gzip when the client asks for it, and 304 for a client that holds it;
// the status line's reason phrase and the Date header's value. No I/O.
#ifndef TINTAB_HTTP_ANSWER_H
#define TINTAB_HTTP_ANSWER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tintab {

// A body with its ETag, and its gzip form with that form's ETag once made.
// One made ahead (a chart page) is shared by every answer that sends it.
struct Body {
  std::shared_ptr<const std::string> plain;
  std::string etag;  // "\"<16 hex digits>\"" of the plain bytes
  std::shared_ptr<const std::string> gzip;  // null until made
  std::string gzip_etag;
};

// A body of `text`, its ETag made; with `with_gzip`, its gzip form too.
Body make_body(std::string text, bool with_gzip = false);

// The hash an ETag is made of (64-bit FNV-1a), taken in pieces:
// etag_hash(y, etag_hash(x)) is etag_hash(x + y).
inline constexpr std::uint64_t kEtagHashStart = 14695981039346656037ull;
std::uint64_t etag_hash(std::string_view bytes, std::uint64_t hash = kEtagHashStart);
// make_body(text) for a `text` whose first `hashed` bytes have the hash
// `hash` (etag_hash() of them), which is taken instead of them.
Body make_body_hashed(std::string text, std::size_t hashed, std::uint64_t hash);

// A body made while it is sent, a piece at a time, so that an answer of
// any size holds only the piece being sent.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // Appends the next piece (some KiB) to `out`; false once there is none.
  virtual bool next(std::string* out) = 0;
};
using StreamMaker = std::function<std::unique_ptr<BodyStream>()>;

// Its pieces in gzip's format (RFC 1952), compressed as they come.
std::unique_ptr<BodyStream> gzip_stream(std::unique_ptr<BodyStream> plain);

// What a route answers, before the client's headers are looked at.
struct Answer {
  int status = 200;
  std::string_view content_type;
  std::string_view cache_control;
  std::shared_ptr<const Body> body;
  bool preflight = false;       // a CORS preflight: 204 with its headers and no body
  bool varies_by_accept = false;  // chosen by the Accept header too
  // For a body streamed instead of `body`: what makes it, and the ETag of
  // what it makes.
  StreamMaker stream;
  std::string stream_etag;
};

// What is sent: the status, the headers (each name a string literal),
// and the body (null for none).
struct Delivery {
  int status = 200;
  std::vector<std::pair<const char*, std::string>> headers;
  std::shared_ptr<const std::string> body;
  StreamMaker stream;  // set instead of `body` for a streamed one (in gzip when the headers say so)
};

// The client's headers that change what is sent.
struct ClientHeaders {
  std::string_view accept_encoding;
  std::string_view if_none_match;
  std::string_view accept;
};

// True when an Accept-Encoding header takes gzip: "gzip", "x-gzip" or "*"
// with a q-value that is not 0.
bool accepts_gzip(std::string_view accept_encoding);

// True when an If-None-Match header names `etag` (or is "*"); W/ prefixes
// are ignored, as the weak comparison does.
bool etag_matches(std::string_view if_none_match, std::string_view etag);

// The bytes of `text` in gzip's format (RFC 1952).
std::string gzip_bytes(std::string_view text);

// The answer as it is sent to a client with those headers: gzip when it
// asks and the answer is 200, 304 with no body when it holds that ETag.
Delivery deliver(const Answer& answer, const ClientHeaders& client);

// The reason phrase of each status the service sends (others by class).
const char* reason_phrase(int status);

// Appends the status line and headers of `delivery` to `out`, as they are
// sent over HTTP/1.x `version` (10 or 11): Date first, then Connection
// when the connection closes after the answer (`keep_alive` false) or is
// an HTTP/1.0 one kept open, the answer's own headers, and its length or
// (for HTTP/1.1) chunked framing, then the blank line.
void append_answer_head(const Delivery& delivery, bool keep_alive, unsigned version, std::string* out);

// The Date header's value of this second (RFC 9110's IMF-fixdate), made
// once a second on each thread.
const std::string& http_date();

}  // namespace tintab

#endif  // TINTAB_HTTP_ANSWER_H
