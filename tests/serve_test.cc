// serve_test.cc - tintab-serve's pure parts from tables: URLs, a colour's
// fields, swatches, the answers' headers, the log line and the command
// line; and the API table, every route and every refusal with its status
// and body, answered from databases that tintab built.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "access_log.h"
#include "colour_fields.h"
#include "http_answer.h"
#include "json_text.h"
#include "naming_api.h"
#include "serve_limits.h"
#include "serve_request.h"
#include "served_lists.h"
#include "list_source.h"
#include "name_search.h"
#include "swatch.h"
#include "test_support.h"
#include "url_query.h"

namespace tintab::test {
namespace {

// Runs each target through parse_request_target() and compares the parts with the row. The query
// is split at & and at the first = before decoding, so an encoded %26 or %3D could stand inside a
// value, and a + in the query reads as a space while %2B gives a plus sign.
TEST(UrlQuery, TargetsTakenApart) {
  struct Case {
    const char* target;
    const char* path;
    std::vector<std::pair<std::string, std::string>> query;
    const char* error;
  };
  // The rows fix the edge cases: an empty piece between two & gives no parameter, a name without =
  // gets an empty value, "k=v=w" splits into k and "v=w", and the fragment from # on is dropped.
  // %2f in the path becomes a slash, hex digits count in either case, and %00 decodes to a real
  // zero byte. A % without two hex digits after it fails in a name, a value or the path.
  const Case cases[] = {
      {"/v1/", "/v1/", {}, ""},
      {"/v1/?values=aaffcc", "/v1/", {{"values", "aaffcc"}}, ""},
      {"/v1/?values=%23aaffcc&list=my%20list&x", "/v1/", {{"values", "#aaffcc"}, {"list", "my list"}, {"x", ""}}, ""},
      {"/v1/swatch/?name=a+b%2Bc&&color=fff#frag", "/v1/swatch/", {{"name", "a b+c"}, {"color", "fff"}}, ""},
      {"/a%2fb?k=v=w", "/a/b", {{"k", "v=w"}}, ""},
      {"/?name=%C3%A9t%c3%a9", "/", {{"name", "\xc3\xa9t\xc3\xa9"}}, ""},
      {"/?name=%00", "/", {{"name", std::string(1, '\0')}}, ""},
      {"/v1/?values=%zz", "", {}, "the query holds a bad percent-encoding"},
      {"/v1/?values=%a", "", {}, "the query holds a bad percent-encoding"},
      {"/v1/?values=a%", "", {}, "the query holds a bad percent-encoding"},
      {"/v1/?%=x", "", {}, "the query holds a bad percent-encoding"},
      {"/%", "", {}, "the path holds a bad percent-encoding"},
      {"//[", "//[", {}, ""},
  };
  for (const Case& c : cases) {
    const RequestTarget t = parse_request_target(c.target);
    EXPECT_EQ(t.error, c.error) << c.target;
    // A row with an error leaves its path and query blank, so nothing is asked of those two fields
    // after a failed parse.
    if (!t.error.empty()) continue;
    EXPECT_EQ(t.path, c.path) << c.target;
    // Copied into pairs, which compare and print as they are. Comparing whole vectors also checks
    // the order and number of the parameters.
    std::vector<std::pair<std::string, std::string>> got;
    for (const QueryParameter& p : t.query) got.emplace_back(p.name, p.value);
    EXPECT_EQ(got, c.query) << c.target;
  }
  // percent_encode() keeps letters, digits and ~ - . _ and writes the other bytes here as % with
  // upper-case hex. A space becomes %20, not +, and a slash is encoded too, unlike in
  // link_escape() below.
  EXPECT_EQ(percent_encode("Neo Mint & co/\xc3\xa9~-._"), "Neo%20Mint%20%26%20co%2F%C3%A9~-._");
}

// Checks the colour functions through api_number(), so each row tests the arithmetic and the
// five-decimal text together, in the form an answer carries.
TEST(ColourFields, EachFieldFromATable) {
  // The values the common naming API gives for the same colours.
  struct Case {
    Rgb8 colour;
    const char* hsl;  // h (rounded to a degree) s l
    const char* lab;  // D50
    const char* wcag;
    const char* hsp;
    const char* contrast;
  };
  // The first row by hand: the largest channel is 255 and the smallest 170, 85 apart, so h is 60 *
  // (2 + (204 - 170) / 85) = 144 and l is 425 / 510 = 83.33333 percent. The last two greys sit on
  // either side of the change of contrast colour: black and white contrast equally at a WCAG
  // luminance of about 0.1791, so 0.18116 takes black and 0.17789 takes white.
  const Case cases[] = {
      {{170, 255, 204}, "144 100 83.33333", "93.57754 -34.62919 15.94284", "0.84426", "159.78151", "black"},
      {{0, 0, 0}, "0 0 0", "0 0 0", "0", "0", "white"},
      {{255, 255, 255}, "0 0 100", "100 0 0", "1", "170.48157", "black"},
      {{255, 0, 0}, "0 100 50", "54.29054 80.80492 69.89099", "0.2126", "76.245", "black"},
      {{0, 0, 255}, "240 100 50", "29.5683 68.28741 -112.02972", "0.0722", "29.07", "white"},
      {{255, 0, 128}, "330 100 50", "55.64237 83.83283 5.84471", "0.22819", "77.62877", "black"},
      {{118, 118, 118}, "0 0 46.27451", "49.63702 0 0", "0.18116", "78.88951", "black"},
      {{117, 117, 117}, "0 0 45.88235", "49.23899 0 0", "0.17789", "78.22095", "white"},
  };
  for (const Case& c : cases) {
    const Hsl hsl = hsl_of(c.colour);
    const Lab lab = lab_d50(c.colour);
    // The hue is rounded to a whole degree here, outside api_number(). For 255, 0, 128 it is about
    // 329.88, which floor(h + 0.5) makes 330. Joining the three numbers lets one comparison cover
    // them and shows the whole triple when it fails.
    EXPECT_EQ(api_number(std::floor(hsl.h + 0.5)) + " " + api_number(hsl.s) + " " + api_number(hsl.l), c.hsl)
        << hex_text(c.colour);
    EXPECT_EQ(api_number(lab.L) + " " + api_number(lab.a) + " " + api_number(lab.b), c.lab) << hex_text(c.colour);
    EXPECT_EQ(api_number(wcag_luminance(c.colour)), c.wcag) << hex_text(c.colour);
    EXPECT_EQ(api_number(hsp_luminance(c.colour)), c.hsp) << hex_text(c.colour);
    EXPECT_EQ(best_contrast(c.colour), c.contrast) << hex_text(c.colour);
  }
  // toFixed(5)'s rounding: to the nearest, an exact tie away from zero.
  EXPECT_EQ(api_number(-0.000001), "0");
  // Counted in units of the fifth decimal this is 0.6, which rounds up to one unit, while the next
  // value is 0.4 and rounds to nothing. What rounds to nothing is written as a bare 0, without
  // decimals or a minus sign.
  EXPECT_EQ(api_number(6e-6), "0.00001");
  EXPECT_EQ(api_number(4e-6), "0");
  EXPECT_EQ(api_number(-34.629186), "-34.62919");
  // 0.015625 is 1/64, which a double holds exactly, so this is a true tie: 1562.5 units of the
  // fifth decimal. Going away from zero gives 1563, where rounding a tie to the even digit would
  // give 1562. The negative value must mirror it.
  EXPECT_EQ(api_number(0.015625), "0.01563");
  EXPECT_EQ(api_number(-0.015625), "-0.01563");
  EXPECT_EQ(api_number(0.046875), "0.04688");
  // Inside a link's query, & # + = and ? would change how the link is read, so they are encoded.
  // The slash and the round brackets stay as they are.
  EXPECT_EQ(link_escape("Sea & Foam #2+x=y?/(ok)"), "Sea%20%26%20Foam%20%232%2Bx%3Dy%3F/(ok)");
}

TEST(ColourFields, NamesEscapedForJsonAndForLinks) {
  // Plain bytes go in runs and every other byte on its own: escapes at the
  // start, the end and side by side, multi-byte characters, stray bytes.
  struct Case {
    std::string text;
    // True for JSON placed inside a script element of a page. Then < > & and U+2028 are escaped as
    // well, so that a name cannot close the element or break the script; plain JSON leaves them as
    // they are.
    bool for_html_script;
    std::string json;
  };
  // Control characters are escaped even where JSON would allow them raw: 0x7f, U+0085 and the
  // direction override U+202E. A stray byte such as 0xff passes through unchanged. Some literals
  // are split in two, as "\xae" "b", because a hex escape in C++ swallows the hex digits that
  // follow it, and b and e are hex digits.
  const Case cases[] = {
      {"", false, ""},
      {"kiln ember", false, "kiln ember"},
      {"\"quoted\"", false, "\\\"quoted\\\""},
      {"a\\b\\\\", false, "a\\\\b\\\\\\\\"},
      {"\ttab\r\n", false, "\\ttab\\r\\n"},
      {"\x01start", false, "\\u0001start"},
      {"end\x7f", false, "end\\u007f"},
      {"caf\xc3\xa9 au lait", false, "caf\xc3\xa9 au lait"},
      {"\xc2\x85next", false, "\\u0085next"},
      {"a\xe2\x80\xae" "b", false, "a\\u202eb"},
      {"stray \xff byte", false, "stray \xff byte"},
      {"<b>&", false, "<b>&"},
      {"<b>&", true, "\\u003cb\\u003e\\u0026"},
      {"line\xe2\x80\xa8" "end", true, "line\\u2028end"},
      {"line\xe2\x80\xa8" "end", false, "line\xe2\x80\xa8" "end"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_string_body(c.text, c.for_html_script), c.json) << c.text;
    // Starting from a non-empty string shows that the function adds to its output and does not
    // replace it, which matters when an answer is put together in one string.
    std::string out = "{";
    append_json_string_body(out, c.text, c.for_html_script);
    EXPECT_EQ(out, "{" + c.json) << c.text;
  }
  // Spaces at the start, at the end and doubled are encoded one by one, none trimmed or merged.
  // The row of punctuation lists marks that must stay readable in a link.
  const std::pair<std::string, std::string> links[] = {
      {"", ""},
      {" lead", "%20lead"},
      {"trail ", "trail%20"},
      {"a  b", "a%20%20b"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"(ok);,/:@$-_.!~*'", "(ok);,/:@$-_.!~*'"},
      {"\"\\<>%", "%22%5C%3C%3E%25"},
  };
  for (const auto& [text, escaped] : links) EXPECT_EQ(link_escape(text), escaped) << text;
}

TEST(ColourFields, NumbersTheShortWayAreTheExactDigitsRounded) {
  // api_number() takes a short way for the fields' range; it must give
  // the exact digits' rounding everywhere, above all beside the halves at
  // the sixth decimal, where the short way hands over to the long one.
  std::mt19937_64 random(35);
  // The range goes past 21474.83647, which times 1e5 is 2147483647, the largest 32-bit signed
  // integer. Random values therefore fall on both sides of that size, and the fixed list further
  // down tests the values right beside it.
  std::uniform_real_distribution<double> spread(-25000, 25000);
  // api_number_exact() is the reference the quick result is held to. Seventeen significant digits
  // are enough to write a double so that it can be read back exactly, so a failure message can be
  // replayed.
  const auto same = [](double v) { EXPECT_EQ(api_number(v), api_number_exact(v)) << std::setprecision(17) << v; };
  for (int i = 0; i < 20000; ++i) {
    // k is a whole number of fifth decimals, so (k + 0.5) / 1e5 is the double nearest to a half at
    // the sixth: k = 123456 gives about 1.234565. Few such halves can be held exactly, so the
    // right rounding depends on which side of the half the double lies.
    const double k = std::floor(std::fabs(spread(random)) * 1e5);
    for (const double v : {(k + 0.5) / 1e5, k / 1e5, spread(random)}) {
      same(v);
      same(-v);
      // For a positive v these two calls give the doubles directly below and above it. One step
      // can cross the half, so neighbours may have to round to different digits.
      same(std::nextafter(v, 0.0));
      same(std::nextafter(v, 1e9));
    }
  }
  // Fixed values that random draws would hardly hit: both zeros, sizes far beyond and far below
  // the colour fields, exact ties and decimals ending in 5 that a double only approximates.
  for (const double v : {0.0, -0.0, 21474.83647, 21474.836475, 21474.83648, 1e300, -1e-300, 5e-6, -5e-6, 0.015625,
                         123.456785, 1.000005, 99.999995})
    same(v);
  // Steps of 5 from 0 to 255 give 52 values a channel and both ends of the range, so 52 * 52 * 52
  // = 140608 colours are tried.
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; b += 5) {
        const Rgb8 c{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
        const Hsl hsl = hsl_of(c);
        const Lab lab = lab_d50(c);
        // Seven fields go through for each colour. The hue is left out because the API rounds it
        // to a whole degree before it is written.
        for (const double v : {hsl.s, hsl.l, lab.L, lab.a, lab.b, hsp_luminance(c), wcag_luminance(c)}) same(v);
      }
}

TEST(ColourFields, TheObjectOfANamedColour) {
  // The swatches and requestedHex are the colour asked for, as it was
  // written; the distance is CIEDE2000 over CIELAB with a D65 white.
  EXPECT_EQ(named_colour_json("sea & \"foam\"", {170, 255, 204}, {171, 255, 204}, "ABFFCC"),
            "{\"name\":\"sea & \\\"foam\\\"\",\"hex\":\"#aaffcc\",\"rgb\":{\"r\":170,\"g\":255,\"b\":204},"
            "\"hsl\":{\"h\":144,\"s\":100,\"l\":83.33333},\"lab\":{\"l\":93.57754,\"a\":-34.62919,\"b\":15.94284},"
            "\"luminance\":159.78151,\"luminanceWCAG\":0.84426,\"bestContrast\":\"black\","
            "\"swatchImg\":{\"svgNamed\":\"/v1/swatch/?color=ABFFCC&name=sea%20%26%20%22foam%22\","
            "\"svg\":\"/v1/swatch/?color=ABFFCC\"},\"requestedHex\":\"#ABFFCC\",\"distance\":0.1385}");
}

// A name can hold any bytes, and one bad byte would make an XML reader reject the whole image. The
// rows check that xml_text() escapes markup and puts U+FFFD in place of what XML text should not
// carry.
TEST(Swatch, NamesAreAlwaysWellFormedXml) {
  struct Case {
    std::string name;
    std::string text;
  };
  // Control characters, 0x7f and bytes that are not UTF-8 become one U+FFFD apiece, as do the lone
  // 0xff and the cut-off 0xc3 at the end. The length 5 is given because the literal holds a zero
  // byte, at which the text would otherwise end. Escaping > as well keeps the sequence ]]> out of
  // the text, where XML forbids it.
  const Case cases[] = {
      {"plain", "plain"},
      {"Salt & <Pepper> \"x\" 'y'", "Salt &amp; &lt;Pepper&gt; &quot;x&quot; &#39;y&#39;"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {std::string("a\0b\x01\x7f", 5), "a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd"},
      {"bad \xff byte \xc3", "bad \xef\xbf\xbd byte \xef\xbf\xbd"},
      {"]]><x>", "]]&gt;&lt;x&gt;"},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_text(c.name), c.text);
  // Without a name the image is the bare rectangle, with neither a title nor a text element.
  EXPECT_EQ(swatch_svg({0, 0, 0}, std::nullopt),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" viewBox=\"0 0 100 100\">"
            "<rect width=\"100\" height=\"100\" fill=\"#000000\"/></svg>\n");
  // With a name, the name stands twice, as the title and as the visible text, and has to be
  // escaped in both. The text is white here because white is the better contrast on black.
  const std::string named = swatch_svg({0, 0, 0}, "A&B");
  EXPECT_NE(named.find("<title>A&amp;B</title>"), std::string::npos);
  EXPECT_NE(named.find("fill=\"#ffffff\">A&amp;B</text>"), std::string::npos);
}

// Unpacks a complete gzip body in a single call, so that tests can compare what a client would
// see. A body that is cut short or damaged fails the Z_STREAM_END check.
std::string gunzip(const std::string& bytes) {
  z_stream s{};
  // 15 is zlib's largest window, and adding 16 makes it expect a gzip header and trailer instead
  // of the zlib ones.
  EXPECT_EQ(inflateInit2(&s, 15 + 16), Z_OK);
  // The room for the result is fixed at 8 MiB. With Z_FINISH the whole output must fit at once, so
  // a test with a larger body would fail here until this is raised.
  std::string out(8 << 20, '\0');
  // zlib declares its input pointer without const by default, though inflate only reads from it.
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.avail_in = static_cast<uInt>(bytes.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  inflateEnd(&s);
  return out;
}

// Follows one 500-byte answer through deliver() with different request headers: as it is, in gzip,
// already held by the client, refused, and as a preflight. The same Answer object is reused, so
// the order of the steps matters once its status is changed to 405.
TEST(HttpAnswer, GzipEtagsAndHeaders) {
  struct Case {
    const char* accept;
    bool gzip;
  };
  // A q of zero refuses gzip however it is written, x-gzip is its old alias, * accepts it, and the
  // comparison ignores case. The name must match whole, so gzipx does not count.
  const Case cases[] = {
      {"", false},        {"gzip", true},      {"deflate, gzip;q=0.5", true}, {"GZIP", true},
      {"gzip;q=0", false}, {"gzip; q=0.0", false}, {"x-gzip", true},        {"*", true},
      {"br, deflate", false}, {"gzipx", false},
  };
  for (const Case& c : cases) EXPECT_EQ(accepts_gzip(c.accept), c.gzip) << c.accept;

  Answer answer;
  answer.content_type = "application/json";
  answer.cache_control = "no-cache";
  answer.body = std::make_shared<const Body>(make_body(std::string(500, 'x')));
  const Delivery plain = deliver(answer, {});
  // Finds a header by its exact name. An absent header comes back as "(none)", so that absence can
  // be checked like a value and differs from a header that is present but empty.
  const auto header = [](const Delivery& d, const std::string& name) {
    for (const auto& [n, v] : d.headers)
      if (n == name) return v;
    return std::string("(none)");
  };
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(*plain.body, std::string(500, 'x'));
  EXPECT_TRUE(std::regex_match(header(plain, "ETag"), std::regex("\"[0-9a-f]{16}\"")));
  EXPECT_EQ(header(plain, "Cache-Control"), "no-cache");
  EXPECT_EQ(header(plain, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header(plain, "Content-Encoding"), "(none)");

  const Delivery zipped = deliver(answer, {"gzip", ""});
  EXPECT_EQ(header(zipped, "Content-Encoding"), "gzip");
  EXPECT_EQ(gunzip(*zipped.body), std::string(500, 'x'));
  // The two forms are different bytes, so they need different strong ETags; with a shared one, a
  // cache could take one form for the other.
  EXPECT_NE(header(zipped, "ETag"), header(plain, "ETag"));

  // If-None-Match may list several tags, and a W/ prefix is ignored in the comparison, so the
  // second entry matches. A 304 carries no body.
  const Delivery held = deliver(answer, {"", "\"other\", W/" + header(plain, "ETag")});
  EXPECT_EQ(held.status, 304);
  EXPECT_EQ(held.body, nullptr);
  EXPECT_EQ(deliver(answer, {"gzip", header(zipped, "ETag")}).status, 304);
  // The tag is compared with that of the form about to be sent. The client holds the plain form
  // but would now get gzip, so the tag does not match and the full answer goes out.
  EXPECT_EQ(deliver(answer, {"gzip", header(plain, "ETag")}).status, 200);

  answer.status = 405;
  // On an answer with status 200 the * would match and give a 304. A refusal has to keep its own
  // status, so the client learns that the method was not accepted, and the Allow header names
  // those that are.
  const Delivery refused = deliver(answer, {"gzip", "*"});
  EXPECT_EQ(refused.status, 405);
  EXPECT_EQ(header(refused, "Allow"), "GET, HEAD, OPTIONS");

  Answer preflight;
  preflight.preflight = true;
  const Delivery p = deliver(preflight, {});
  EXPECT_EQ(p.status, 204);
  EXPECT_EQ(p.body, nullptr);
  EXPECT_EQ(header(p, "Access-Control-Allow-Methods"), "GET, HEAD, OPTIONS");
  EXPECT_EQ(header(p, "Access-Control-Max-Age"), "86400");
  EXPECT_NE(header(p, "Access-Control-Allow-Headers"), "(none)");
  // The refusal was asked for with gzip accepted, yet it goes out unpacked with the same 500-byte
  // body that was compressed under status 200.
  EXPECT_EQ(header(refused, "Content-Encoding"), "(none)");
}

// The head as it goes on the wire, by the connection's fate and version
// (the Date's value, which changes by the second, replaced by D).
TEST(HttpAnswer, TheHeadOfEachKindOfAnswer) {
  Delivery body;
  body.headers = {{"Content-Type", "text/plain"}};
  body.body = std::make_shared<const std::string>("hello");
  Delivery stream;
  // A function that yields no stream is enough, since this test looks at heads and reads no body.
  stream.stream = [] { return std::unique_ptr<BodyStream>(); };
  Delivery empty;
  empty.status = 204;
  Delivery refused;
  refused.status = 503;
  struct Case {
    const Delivery* delivery;
    bool keep_alive;
    unsigned version;
    const char* head;
  };
  // Persistent connections are the default in HTTP/1.1, so the header appears there only to close,
  // while a 1.0 client has to be told Keep-Alive. A stream has no known length: 1.1 sends it in
  // chunks, and 1.0, which has no chunks, marks its end by closing. A 204 must not carry a
  // Content-Length, whereas the 503 without a body states 0 so that the client does not wait for
  // bytes.
  const Case cases[] = {
      {&body, true, 11, "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\n"},
      {&body, false, 11, "HTTP/1.1 200 OK\r\nDate: D\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\n"},
      {&body, true, 10, "HTTP/1.1 200 OK\r\nDate: D\r\nConnection: Keep-Alive\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\n"},
      {&stream, true, 11, "HTTP/1.1 200 OK\r\nDate: D\r\nTransfer-Encoding: chunked\r\n\r\n"},
      {&stream, false, 10, "HTTP/1.1 200 OK\r\nDate: D\r\nConnection: close\r\n\r\n"},
      {&empty, true, 11, "HTTP/1.1 204 No Content\r\nDate: D\r\n\r\n"},
      {&refused, true, 11, "HTTP/1.1 503 Service Unavailable\r\nDate: D\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    // The text already in the string must survive, since the head is appended to it.
    std::string head = "kept ";
    append_answer_head(*c.delivery, c.keep_alive, c.version, &head);
    head = std::regex_replace(head, std::regex("Date: [^\r]*"), "Date: D");
    EXPECT_EQ(head, std::string("kept ") + c.head) << c.head;
  }
}

TEST(AccessLog, CommonLogFormatWithNothingOfTheClientsUnescaped) {
  EXPECT_EQ(access_log_line("127.0.0.1", 1798243200, "GET", "/v1/?values=aaffcc", "HTTP/1.1", 200, 435),
            "127.0.0.1 - - [26/Dec/2026:00:00:00 +0000] \"GET /v1/?values=aaffcc HTTP/1.1\" 200 435\n");
  // Quotes, backslashes, control characters and bytes above ASCII are written as \x and two hex
  // digits. Without that a newline in the target could forge a second log line, and an escape
  // sequence could act on the terminal that shows the log. An answer without a byte count is
  // logged as a dash.
  EXPECT_EQ(access_log_line("::1", 0, "HEAD", "/\"x\x1b[2J\n\xc3\xa9\\", "HTTP/1.0", 304, std::nullopt),
            "::1 - - [01/Jan/1970:00:00:00 +0000] \"HEAD /\\x22x\\x1b[2J\\x0a\\xc3\\xa9\\x5c HTTP/1.0\" 304 -\n");
}

TEST(ServeRequest, ArgumentsGiveTheRequestOrTheError) {
  struct Case {
    std::vector<std::string> args;
    ParseOutcome outcome;
    std::string error;
    std::string address;
    unsigned port;
    bool quiet;
    std::vector<std::string> bases;
  };
  // An IPv6 address needs its brackets, because ::1:80 can be read as an address by itself. Port 0
  // is accepted and 65536, one past the largest port, is not; host names are refused because the
  // address must be numeric. Two operands with the same file name pass at this stage: that clash
  // is found by served_operands(), tested next.
  const Case cases[] = {
      {{"colours"}, ParseOutcome::run, "", "127.0.0.1", 8080, false, {"colours"}},
      {{"--quiet", "--listen=0.0.0.0:80", "a/x", "b/y"}, ParseOutcome::run, "", "0.0.0.0", 80, true, {"a/x", "b/y"}},
      {{"--listen=[::1]:0", "x"}, ParseOutcome::run, "", "::1", 0, false, {"x"}},
      {{}, ParseOutcome::usage, "", "", 0, false, {}},
      {{"--help", "x"}, ParseOutcome::help, "", "", 0, false, {}},
      {{"--version"}, ParseOutcome::version, "", "", 0, false, {}},
      {{"--listen=localhost:80", "x"}, ParseOutcome::error,
       "bad address \"localhost:80\" for --listen: give a numeric address and a port, as 127.0.0.1:8080 or [::1]:8080"},
      {{"--listen=127.0.0.1:65536", "x"}, ParseOutcome::error,
       "bad address \"127.0.0.1:65536\" for --listen: give a numeric address and a port, as 127.0.0.1:8080 or [::1]:8080"},
      {{"--listen=::1:80", "x"}, ParseOutcome::error,
       "bad address \"::1:80\" for --listen: give a numeric address and a port, as 127.0.0.1:8080 or [::1]:8080"},
      {{"--listen=", "x"}, ParseOutcome::error,
       "bad address \"\" for --listen: give a numeric address and a port, as 127.0.0.1:8080 or [::1]:8080"},
      {{"--port=1", "x"}, ParseOutcome::error, "unknown option \"--port=1\""},
      {{"a/colours", "b/colours"}, ParseOutcome::run, "", "127.0.0.1", 8080, false, {"a/colours", "b/colours"}},
      {{"lists/"}, ParseOutcome::error, "operand \"lists/\" has no file name"},
  };
  for (const Case& c : cases) {
    const ParsedServe parsed = parse_serve_arguments(c.args);
    const std::string what = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(parsed.outcome, c.outcome) << what;
    EXPECT_EQ(parsed.error, c.error) << what;
    // The request's fields are compared only when there is something to run, so rows for help,
    // version, usage and errors may leave them out.
    if (c.outcome != ParseOutcome::run) continue;
    EXPECT_EQ(parsed.request.listen.address, c.address) << what;
    EXPECT_EQ(parsed.request.listen.port, c.port) << what;
    EXPECT_EQ(parsed.request.quiet, c.quiet) << what;
    EXPECT_EQ(parsed.request.bases, c.bases) << what;
  }
}

// The kind of each operand is passed in and not looked up on disk, so clashes and ambiguous
// operands can be tested without making files.
TEST(ServeRequest, OperandsServedAsListsOrDatabases) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<OperandKind> kinds;
    std::string error;
    std::vector<std::string> names;
  };
  using K = OperandKind;
  // A list loses one .txt from its file name, so a/warm.txt and the database b/warm would share
  // the name "warm". "a.txt.txt" keeps its inner .txt, and a file called just ".txt" keeps its
  // name, which would otherwise be empty. An operand that is neither kind yet is accepted and gets
  // its name too.
  const Case cases[] = {
      {{"a/warm.txt", "b/colours", "c/later"}, {K::list, K::database, K::neither}, "", {"warm", "colours", "later"}},
      {{"a/colours", "b/colours"}, {K::database, K::database}, "two operands would be served as the list \"colours\": give each a file name of its own"},
      {{"a/warm.txt", "b/warm"}, {K::list, K::database}, "two operands would be served as the list \"warm\": give each a file name of its own"},
      {{"x"}, {K::ambiguous}, "\"x\" is both a colour list and the base of a database (x.dir, x.pag): rename one of them"},
      {{".txt", "a.txt.txt"}, {K::list, K::list}, "", {".txt", "a.txt"}},
  };
  for (const Case& c : cases) {
    std::vector<ServedOperand> out;
    const std::optional<std::string> error = served_operands(c.paths, c.kinds, &out);
    EXPECT_EQ(error.value_or(""), c.error) << c.paths.front();
    if (error) continue;
    std::vector<std::string> names;
    for (const ServedOperand& o : out) names.push_back(list_name(o.path, o.is_list));
    EXPECT_EQ(names, c.names) << c.paths.front();
  }
}

TEST(ListSource, HeaderCommentsAndRecordsAsTheBuilderStoresThem) {
  // Field names match in either case with the spaces around name and value trimmed. The first of
  // two titles stands, and comment lines without a colon are passed over, so a field that was not
  // given stays empty.
  const ListHeader h = parse_list_header({"! Title:  Warm Things ", "!description: kilns, embers", "! LICENSE: CC0",
                                          "!no colon here", "! title: second title ignored", "! url: /x", "!"});
  EXPECT_EQ(h.title, "Warm Things");
  EXPECT_EQ(h.description, "kilns, embers");
  EXPECT_EQ(h.license, "CC0");
  EXPECT_EQ(h.source, "");
  EXPECT_EQ(h.url, "/x");

  ScratchDir dir;
  write_file(dir / "warm.txt",
             "! title: Warm Things\n"
             "214 59 43 Kiln Ember\n"
             "! source: comments after the first entry say nothing of the list\n"
             "1 2 three\n"
             "300 0 0 Too Red\n"
             "200 60 40 KILN EMBER\n"
             "10 20 30 \xc3\x89tang Blue\n");
  const ListSource src = read_list_source(dir / "warm.txt");
  EXPECT_EQ(src.error, 0);
  EXPECT_FALSE(src.changed);
  // The two are "1 2 three", which is no entry, and the line with 300, which is above 255. The
  // comment lines are not counted.
  EXPECT_EQ(src.skipped_lines, 2);
  EXPECT_EQ(src.header.title, "Warm Things");
  EXPECT_EQ(src.header.source, "");
  // Three good entries give two records, because "Kiln Ember" and "KILN EMBER" fold to the same
  // key. ASSERT stops the test here, before the lines below index into the records.
  ASSERT_EQ(src.records.size(), 2u);
  EXPECT_EQ(src.records[0].key, "kiln ember");
  EXPECT_EQ(src.spellings[0], "KILN EMBER");  // the last line of a key wins
  EXPECT_EQ(src.spellings[1], "\xc3\x89tang Blue");
  EXPECT_EQ(read_list_source(dir / "nowhere.txt").error, ENOENT);
}

TEST(NameSearch, FoldingOrderAndLimits) {
  const std::vector<std::string> names = {"Ember",        "Kiln Ember",  "Ember Glow", "ember-glow",  "Dying Embers",
                                          "\xc3\x89mbre", "Remember",    "Emberly",    "Sea Foam",    "Rembering Ember"};
  const NameIndex index(names);
  // search() takes a query that is already folded and returns positions in the names given to the
  // index. The helper does the folding and turns positions back into names as they were spelt.
  const auto search = [&](std::string_view q, std::size_t limit = 20) {
    std::vector<std::string> got;
    for (const std::uint32_t i : index.search(NameIndex::fold(q), limit)) got.push_back(names[i]);
    return got;
  };
  using V = std::vector<std::string>;
  // The exact name, then those that start with it, then those that hold it.
  EXPECT_EQ(search("EMBER"), (V{"Ember", "Ember Glow", "ember-glow", "Emberly", "Dying Embers", "Kiln Ember",
                                "Rembering Ember", "Remember"}));
  EXPECT_EQ(search("ember", 3), (V{"Ember", "Ember Glow", "ember-glow"}));
  // The limit is applied after ranking: the four names that start with the query come first, then
  // the first two of those that merely hold it.
  EXPECT_EQ(search("ember", 6), (V{"Ember", "Ember Glow", "ember-glow", "Emberly", "Dying Embers", "Kiln Ember"}));
  // Underscore, hyphen and space fold alike, so both spellings match. Names equal after folding
  // are ordered by their raw bytes, which puts the capital E first.
  EXPECT_EQ(search("Ember_Glow"), (V{"Ember Glow", "ember-glow"}));
  EXPECT_EQ(search("embre"), (V{"\xc3\x89mbre"}));  // accents set aside
  EXPECT_EQ(search("n emb"), (V{"Kiln Ember"}));    // across words
  EXPECT_EQ(search("g ember"), (V{"Dying Embers", "Rembering Ember"}));
  EXPECT_EQ(search("foamy"), V{});
  // The query agrees with "Sea Foam" up to its end and then goes on. A match must lie within one
  // name, so there is none.
  EXPECT_EQ(search("sea foam sea"), V{});
  EXPECT_EQ(NameIndex::fold("a%b/c\0d"), "a b c");
  EXPECT_EQ(NameIndex().search("x", 5), std::vector<std::uint32_t>{});
}

TEST(NameSearch, ManyNamesEachFoundOnce) {
  // Generated names with shared parts: every name holding the query is
  // found, each once, in order, whatever the limit.
  std::vector<std::string> names;
  const char* parts[] = {"ash", "ember", "rose", "kiln", "dusk", "moss"};
  // The two words run through all 36 pairs of parts, and the number at the end makes each name
  // unique.
  for (int i = 0; i < 3000; ++i)
    names.push_back(std::string(parts[i % 6]) + " " + parts[(i / 6) % 6] + " " + std::to_string(i));
  const NameIndex index(names);
  // The query sits inside "rose", never at the start of a name, so the expected result is plain
  // sorted order without the ranking of starts. 915 of the names hold it: the three small limits
  // cut the result, and 5000 must neither pad it nor repeat a name.
  for (const std::size_t limit : {1u, 7u, 50u, 5000u}) {
    const std::vector<std::uint32_t> got = index.search("ose", limit);
    std::vector<std::uint32_t> expected;
    std::vector<std::uint32_t> order(names.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](auto x, auto y) { return names[x] < names[y]; });
    for (const std::uint32_t i : order)
      if (names[i].find("ose") != std::string::npos) expected.push_back(i);
    expected.resize(std::min(expected.size(), limit));
    EXPECT_EQ(got, expected) << limit;
  }
}

TEST(NameSearch, NineHundredFiftyThousandNames) {
  // As many names as a large list holds, sorted in pieces on many threads:
  // each query finds what a scan of every name finds, in the same order.
  const char* tones[] = {"Pale", "Dark", "Soft", "Deep", "Faded", "Dusty", "Old", "Wet"};
  const char* hues[] = {"Harbour", "Lichen Grey", "Sea Foam", "Ember", "Loam", "Heath Pink", "Fjord Blue", "Cinder"};
  std::vector<std::string> names;
  names.reserve(950000);
  // The product is unsigned 32-bit arithmetic, which wraps around by definition, so the remainder
  // scatters the numbers and the names do not arrive in sorted order.
  for (std::uint32_t i = 0; i < 950000; ++i)
    names.push_back(std::string(tones[(i * 7) % 8]) + " " + hues[(i / 8) % 8] + " " + std::to_string(i * 2654435761u % 1000003));
  const NameIndex index(names);
  ASSERT_EQ(index.size(), names.size());
  std::vector<std::string> folded;
  folded.reserve(names.size());
  for (const std::string& n : names) folded.push_back(NameIndex::fold(n));
  std::vector<std::uint32_t> order(names.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // The same order the index promises: by folded text first, then by the spelling itself. Folding
  // was done once beforehand, so the sort and the scans below need not repeat it.
  std::sort(order.begin(), order.end(), [&](auto x, auto y) {
    return folded[x] != folded[y] ? folded[x] < folded[y] : names[x] < names[y];
  });
  // The queries cover a match in mid-name, a match at the start, one across two words ("ea fo" in
  // "sea foam"), digits alone and one that finds nothing.
  for (const std::string q : {"ember 1", "deep sea foam 12", "1000", "ea fo", "pink 99999", "wet cinder 5", "zzz"}) {
    std::vector<std::uint32_t> starts, holds;
    // Walking the names in sorted order leaves both groups sorted. A name that starts with the
    // query goes into the first group only, so it cannot be listed twice, and joining the groups
    // gives the ranking search() must follow.
    for (const std::uint32_t i : order) {
      if (folded[i].starts_with(q)) starts.push_back(i);
      else if (folded[i].find(q) != std::string::npos) holds.push_back(i);
    }
    starts.insert(starts.end(), holds.begin(), holds.end());
    starts.resize(std::min<std::size_t>(starts.size(), 50));
    EXPECT_EQ(index.search(q, 50), starts) << q;
  }
}

// Two databases built by tintab, "colours" (the default) and "greys", and
// a colour list served as it is, "warm".
class ServeApi : public ::testing::Test {
 protected:
  // Builds the databases with the real tintab and then sets up ServedLists without loading
  // anything. A test that needs loaded lists calls refresh() first; the one about loading relies
  // on its absence. The first operand, "colours", answers requests that name no list.
  void SetUp() override {
    write_file(dir / "colours.txt",
               "170 255 204 Mint Frost\n"
               "214  59  43 Kiln Ember\n"
               "0 0 0 Coal & \"Soot\"\n"
               "255 255 255 Chalk\n");
    // Two names are few enough for a short request with noduplicates=true to ask for more than the
    // list has.
    write_file(dir / "greys.txt", "128 128 128 Middle Grey\n10 10 10 Nearly Black\n");
    for (const char* list : {"colours.txt", "greys.txt"})
      ASSERT_EQ(run({tintab_path(), dir / "out", dir / list}).status, 0);
    std::filesystem::create_directory(dir / "lists");
    // One line is deliberately malformed, so this list is served with three records and one
    // skipped line. The header fields turn up again in the answer of /v1/lists/.
    write_file(dir / "lists/warm.txt",
               "! title: Warm Things\n"
               "! description: Kilns and embers.\n"
               "! license: CC0-1.0\n"
               "214 59 43 Kiln Ember\n"
               "a bad line\n"
               "240 200 150 Sand Dune\n"
               "0 0 0 Coal Black\n");
    lists = std::make_unique<ServedLists>(std::vector<ServedOperand>{
        {dir / "colours", false}, {dir / "greys", false}, {dir / "lists/warm.txt", true}});
  }

  struct Got {
    int status;
    std::string type;
    std::string body;
  };
  // Sends one request through answer_request() and reduces the three kinds of answer, preflight,
  // stream and finished body, to a status, a type and the full text. It also checks on the way
  // that a stream packs correctly and that a body's ETag is right, so every test that uses it
  // covers those too.
  Got get(const std::string& target, const std::string& method = "GET", UniqueGate* gate = nullptr,
          std::string_view accept = {}) {
    const auto states = lists->states();
    const Answer a = answer_request(method, target, states, gate, accept);
    if (a.preflight) return {204, "", ""};
    if (a.stream) {
      // Made a piece at a time, as it is sent; and the same in gzip.
      std::string body, zipped;
      const auto plain = a.stream();
      // next() adds its piece to the string and returns false at the end, so the loop needs no
      // body to collect the text. Calling a.stream() again below starts a fresh stream from the
      // beginning.
      while (plain->next(&body)) {
      }
      const auto gz = gzip_stream(a.stream());
      while (gz->next(&zipped)) {
      }
      EXPECT_EQ(gunzip(zipped), body) << target;
      return {a.status, std::string(a.content_type), body};
    }
    // Whatever way an answer's ETag was made, it is its body's.
    EXPECT_EQ(a.body->etag, make_body(*a.body->plain).etag) << target;
    return {a.status, std::string(a.content_type), *a.body->plain};
  }

  ScratchDir dir;
  // Declared after the directory and therefore destroyed before it, so the lists go while their
  // files' directory object still exists.
  std::unique_ptr<ServedLists> lists;
};

std::string refusal(int status, const std::string& message) { return error_json(status, message); }

// No refresh() has run, so the lists are known by name but hold nothing yet.
TEST_F(ServeApi, BeforeTheListsAreLoaded) {
  EXPECT_EQ(get("/health").status, 503);
  // The timestamp changes from run to run, so a pattern checks its shape, in UTC with
  // milliseconds, while the rest of the text is fixed.
  EXPECT_TRUE(std::regex_match(get("/health").body,
                               std::regex("\\{\"status\":\"loading\",\"timestamp\":\"20\\d\\d-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z\","
                                          "\"waiting\":\\[\"colours\",\"greys\",\"warm\"\\]\\}\n")))
      << get("/health").body;
  EXPECT_EQ(get("/v1/?values=aaffcc").status, 503);
  EXPECT_EQ(get("/v1/?values=aaffcc").body,
            refusal(503, "list \"colours\" is not loaded: it is still loading"));
  // Before loading, the counts are null and not 0, which would claim an empty list, and the title
  // falls back to the list's name.
  EXPECT_EQ(get("/v1/lists/?list=warm").body,
            "{\"title\":\"warm\",\"description\":\"\",\"source\":\"\",\"key\":\"warm\",\"colorCount\":null,\"license\":\"\","
            "\"url\":\"/v1/?list=warm\",\"records\":null,\"skippedLines\":null,\"loaded\":null,\"error\":null}\n");
}

TEST_F(ServeApi, EveryRouteAndEveryRefusal) {
  const std::vector<std::string> loaded = lists->refresh(false, "tintab-serve");
  // One line is reported for each list, in operand order. The count is asserted because the lines
  // are indexed next.
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[0], "tintab-serve:  serving \"colours\" from \"" + (dir / "colours") + "\": 4 records");
  EXPECT_EQ(loaded[2], "tintab-serve:  serving \"warm\" from the colour list \"" + (dir / "lists/warm.txt") +
                           "\": 3 records; 1 line that tintab would not store (syntax errors or values out of range)");

  // The start shared by both forms of a colour object. The name is in lower case because this list
  // comes from a database, while "warm" gives names as they were typed.
  const std::string mint_fields =
      "{\"name\":\"mint frost\",\"hex\":\"#aaffcc\",\"rgb\":{\"r\":170,\"g\":255,\"b\":204},"
      "\"hsl\":{\"h\":144,\"s\":100,\"l\":83.33333},\"lab\":{\"l\":93.57754,\"a\":-34.62919,\"b\":15.94284},"
      "\"luminance\":159.78151,\"luminanceWCAG\":0.84426,\"bestContrast\":\"black\",";
  const std::string mint = mint_fields +
      "\"swatchImg\":{\"svgNamed\":\"/v1/swatch/?color=aaffcc&name=mint%20frost\",\"svg\":\"/v1/swatch/?color=aaffcc\"},"
      "\"requestedHex\":\"#aaffcc\",\"distance\":0}";
  // A name search asks for no colour, so its objects end after the swatch links, without
  // requestedHex and distance.
  const std::string mint_found = mint_fields +
      "\"swatchImg\":{\"svgNamed\":\"/v1/swatch/?color=aaffcc&name=mint%20frost\",\"svg\":\"/v1/swatch/?color=aaffcc\"}}";
  // One value here and kMaxValues - 1 more in the loop give exactly the largest request allowed.
  // Rows below append one more to go over it.
  std::string thousand = "/v1/?values=000";
  for (std::size_t i = 1; i < kMaxValues; ++i) thousand += ",fff";
  const std::string exhausted =
      "{\"error\":{\"status\":409,\"message\":\"3 colours were asked for with noduplicates=true, and list \\\"greys\\\" "
      "has 2 names to give\",\"availableCount\":2,\"totalCount\":2,\"requestedCount\":3}}\n";
  struct Case {
    std::string method, target;
    int status;
    std::string body;  // exact, or with a leading "~" a part of it
  };
  // The order of checks shows in the rows: 1001 values give 400 even with noduplicates=true,
  // before the names are counted, and 1000 then give 409. The overlong URL is the 12 bytes of
  // "/v1/?values=" plus 8192, hence 8204. A search needs three characters, not bytes, so two
  // accented letters in four bytes are too few; three percent signs are enough, but fold to
  // nothing that could match, so the answer is an empty list with 200.
  const Case cases[] = {
      {"GET", "/v1/?values=aaffcc", 200, "{\"paletteTitle\":\"mint frost\",\"colors\":[" + mint + "]}\n"},
      {"GET", "/v1/aaffcc", 200, "{\"paletteTitle\":\"mint frost\",\"colors\":[" + mint + "]}\n"},
      {"GET", "/v1/aaffcc/", 200, "{\"paletteTitle\":\"mint frost\",\"colors\":[" + mint + "]}\n"},
      {"GET", "/v1/000,fff?list=greys", 200, "~\"name\":\"nearly black\""},
      {"GET", "/v1/notahex", 400, refusal(400, "bad hex \"notahex\" in values: give 6 or 3 hex digits, as aaffcc or afc")},
      {"GET", "/v1/000/fff", 404, "~no such path"},
      {"HEAD", "/v1/?values=%23AAFFCC", 200, "~\"requestedHex\":\"#AAFFCC\""},
      {"GET", "/v1?values=afc&noduplicates=false", 200, "~\"name\":\"mint frost\""},
      {"GET", "/v1/?values=010101", 200, "~\"name\":\"coal & \\\"soot\\\"\",\"hex\":\"#000000\""},
      {"GET", "/v1/?values=010101&list=greys", 200, "~\"name\":\"nearly black\""},
      // A list operand: names as the list spells them.
      {"GET", "/v1/?values=d63b2b&list=warm", 200, "~{\"paletteTitle\":\"Kiln Ember\",\"colors\":[{\"name\":\"Kiln Ember\""},
      {"GET", "/v1/?values=000,fff&list=warm&noduplicates=true", 200, "~\"name\":\"Coal Black\""},
      {"GET", "/v1/?values=000,111&noduplicates=true", 200, "~{\"paletteTitle\":\"coal & \\\"soot\\\"\""},
      {"GET", thousand, 200, "~\"requestedHex\":\"#fff\""},
      {"GET", thousand + ",fff", 400, refusal(400, "1001 values: a request takes at most 1000")},
      {"GET", "/v1/?values=000,000,000&list=greys&noduplicates=true", 409, exhausted},
      {"GET", "/v1/000,000,000?list=greys&noduplicates=true", 409, exhausted},
      // As many with noduplicates=true as without: 1,000 reach the list's count of names.
      {"GET", thousand + ",fff&noduplicates=true", 400, refusal(400, "1001 values: a request takes at most 1000")},
      {"GET", thousand + "&noduplicates=true", 409, "~1000 colours were asked for with noduplicates=true"},
      {"GET", "/v1/?values=aaffcg", 400,
       refusal(400, "bad hex \"aaffcg\" in values: give 6 or 3 hex digits, as aaffcc or afc")},
      {"GET", "/v1/?values=aaffcc,,fff", 400,
       refusal(400, "bad hex \"\" in values: give 6 or 3 hex digits, as aaffcc or afc")},
      {"GET", "/v1/?values=%1b%5b2J", 400,
       refusal(400, "bad hex \"\\x1b[2J\" in values: give 6 or 3 hex digits, as aaffcc or afc")},
      // No colours: the whole list, in key order.
      {"GET", "/v1/", 200, "~{\"paletteTitle\":\"All the colours names\",\"colors\":[{\"name\":\"chalk\""},
      {"GET", "/v1/?list=warm", 200, "~{\"paletteTitle\":\"All the warm names\",\"colors\":[{\"name\":\"Coal Black\""},
      {"GET", "/v1/?values=", 200, "~\"All the colours names\""},
      {"GET", "/v1/?values=fff&values=000", 400, refusal(400, "values is given more than once")},
      {"GET", "/v1/?values=fff&noduplicates=yes", 400,
       refusal(400, "bad value \"yes\" for noduplicates: give true or false")},
      {"GET", "/v1/?values=fff&list=pastels", 404,
       refusal(404, "unknown list \"pastels\": /v1/lists/ gives the lists served")},
      {"GET", "/v1/?values=000&goodnamesonly=true", 400,
       refusal(400, "goodnamesonly=true names by the list \"bestOf\", and no list of that name is served: "
                    "/v1/lists/ gives the lists served")},
      {"GET", "/v1/?values=000&goodnamesonly=true&list=greys", 200, "~\"name\":\"nearly black\""},
      {"GET", "/v1/?values=000&goodnamesonly=false", 200, "~\"name\":\"coal & \\\"soot\\\"\""},
      {"GET", "/v1/?values=000&goodnamesonly=1", 400, refusal(400, "bad value \"1\" for goodnamesonly: give true or false")},
      {"GET", "/v1/?values=%zz", 400, refusal(400, "the query holds a bad percent-encoding")},
      {"GET", "/v1/?values=fff&list=%e", 400, refusal(400, "the query holds a bad percent-encoding")},
      {"GET", "/v1/?values=" + std::string(kMaxTargetBytes, 'f'), 414,
       refusal(414, "the URL is 8204 bytes long: it may be at most 8192")},
      {"POST", "/v1/?values=fff", 405, refusal(405, "method \"POST\" is not served: use GET, HEAD or OPTIONS")},
      {"DELETE", "/", 405, refusal(405, "method \"DELETE\" is not served: use GET, HEAD or OPTIONS")},
      {"OPTIONS", "/v1/?values=fff", 204, ""},
      {"OPTIONS", "/anything", 204, ""},
      // The name search.
      {"GET", "/v1/names/?name=MINT", 200, "{\"colors\":[" + mint_found + "]}\n"},
      {"GET", "/v1/names/mint%20fr", 200, "{\"colors\":[" + mint_found + "]}\n"},
      {"GET", "/v1/names/?name=emb&list=warm", 200, "~{\"colors\":[{\"name\":\"Kiln Ember\""},
      {"GET", "/v1/names/?name=n-emb&list=warm", 200, "~{\"colors\":[{\"name\":\"Kiln Ember\""},
      {"GET", "/v1/names/?name=%E2%80%8Bcoal", 200, "~\"name\":\"coal & \\\"soot\\\"\""},
      {"GET", "/v1/names/?name=oot", 200, "~\"name\":\"coal & \\\"soot\\\"\""},
      {"GET", "/v1/names/?name=zzzz", 200, "{\"colors\":[]}\n"},
      {"GET", "/v1/names/?name=%25%25%25", 200, "{\"colors\":[]}\n"},
      {"GET", "/v1/names/a%2Fb%2Fc", 200, "{\"colors\":[]}\n"},
      {"GET", "/v1/names/?name=co%00al", 200, "{\"colors\":[]}\n"},
      {"GET", "/v1/names/?name=al", 400,
       refusal(400, "give at least 3 characters of a name to search for: /v1/names/?name=TEXT or /v1/names/TEXT")},
      {"GET", "/v1/names/", 400,
       refusal(400, "give at least 3 characters of a name to search for: /v1/names/?name=TEXT or /v1/names/TEXT")},
      {"GET", "/v1/names/?name=%C3%A9%C3%A9", 400, "~at least 3 characters"},
      {"GET", "/v1/names/?name=chalk&maxResults=0", 400,
       refusal(400, "bad value \"0\" for maxResults: give a whole number from 1 up")},
      {"GET", "/v1/names/?name=chalk&maxResults=-3", 400, "~bad value \\\"-3\\\" for maxResults"},
      {"GET", "/v1/names/?name=chalk&maxResults=999999", 200, "~\"name\":\"chalk\""},
      {"GET", "/v1/names/?name=chalk&list=nowhere", 404, "~unknown list \\\"nowhere\\\""},
      {"GET", "/v1/swatch/?color=aaffcc", 200, swatch_svg({170, 255, 204}, std::nullopt)},
      {"GET", "/v1/swatch?color=fff&name=A%26B", 200, swatch_svg({255, 255, 255}, "A&B")},
      {"GET", "/v1/swatch/", 400, refusal(400, "give the colour of the swatch: color=HEX, as color=aaffcc")},
      {"GET", "/v1/swatch/?color=red", 400,
       refusal(400, "bad hex \"red\" in color: give 6 or 3 hex digits, as aaffcc or afc")},
      {"GET", "/v1/lists/", 200, "~{\"availableColorNameLists\":[\"colours\",\"greys\",\"warm\"],\"listDescriptions\":{"
                                 "\"colours\":{\"title\":\"colours\",\"description\":\"The colour list colours.\",\"source\":\"\","
                                 "\"key\":\"colours\",\"colorCount\":4,\"license\":\"\",\"url\":\"/v1/?list=colours\",\"records\":4,"
                                 "\"skippedLines\":0,\"loaded\":\"20"},
      {"GET", "/v1/lists", 200, "~\"warm\":{\"title\":\"Warm Things\",\"description\":\"Kilns and embers.\",\"source\":\"\","
                                "\"key\":\"warm\",\"colorCount\":3,\"license\":\"CC0-1.0\",\"url\":\"/v1/?list=warm\",\"records\":3,"
                                "\"skippedLines\":1,\"loaded\":"},
      {"GET", "/v1/lists/?list=greys", 200, "~{\"title\":\"greys\","},
      {"GET", "/v1/lists/?list=pastels", 404, refusal(404, "unknown list \"pastels\": /v1/lists/ gives the lists served")},
      {"GET", "/health", 200, "~,\"lists\":3}\n"},
      {"GET", "/", 200, "~{\"name\":\"tintab-serve\",\"version\":\""},
      {"GET", "/", 200, "~\"endpoints\":{\"colors\":\"/v1/?values=aaffcc,5d6e7f\""},
      {"GET", "/openapi.json", 200, "~\"openapi\": \"3.1.0\""},
      {"GET", "/.well-known/openapi.json", 200, "~\"openapi\": \"3.1.0\""},
      {"GET", "/openapi.yaml", 200, "~\"openapi\": \"3.1.0\""},
      {"GET", "//[", 404, refusal(404, "no such path \"//[\": the paths served are " + std::string(kServedPaths))},
      {"GET", "/%", 400, refusal(400, "the path holds a bad percent-encoding")},
  };
  for (const Case& c : cases) {
    const Got got = get(c.target, c.method);
    // Cut to 60 characters because some targets hold a thousand values and would bury the failure
    // message.
    const std::string what = c.method + " " + c.target.substr(0, 60);
    EXPECT_EQ(got.status, c.status) << what;
    // The mark allows for bodies that are too long to write out or hold values that change, such
    // as the time of loading.
    if (c.body.starts_with("~")) {
      EXPECT_NE(got.body.find(c.body.substr(1)), std::string::npos) << what << "\n" << got.body.substr(0, 400);
    } else {
      EXPECT_EQ(got.body, c.body) << what;
    }
  }
  // / is the chart page to a browser, the description to any other client.
  EXPECT_EQ(get("/", "GET", nullptr, "text/html,application/xhtml+xml;q=0.9,*/*;q=0.8").type, "text/html; charset=utf-8");
  // The page holds the list's names themselves, so looking for one shows which list was drawn: the
  // default here, and "warm" on the next line.
  EXPECT_NE(get("/", "GET", nullptr, "text/html").body.find("mint frost"), std::string::npos);
  EXPECT_NE(get("/?list=warm", "GET", nullptr, "text/html").body.find("Sand Dune"), std::string::npos);
  EXPECT_EQ(get("/?list=nowhere", "GET", nullptr, "text/html").status, 404);
  EXPECT_EQ(get("/", "GET", nullptr, "*/*").type, "application/json; charset=utf-8");
  EXPECT_EQ(get("/openapi.yaml").type, "application/yaml; charset=utf-8");
  EXPECT_EQ(get("/v1/swatch/?color=fff").type, "image/svg+xml; charset=utf-8");
  EXPECT_EQ(get("/nowhere").type, "application/json; charset=utf-8");
}

TEST_F(ServeApi, AColourAskedAgainGetsTheSameAnswer) {
  // The second time, the answer begins with the text and the ETag hash
  // kept with its first record; the answer and its ETag are the same.
  ASSERT_EQ(lists->refresh(false, "tintab-serve").size(), 3u);
  for (const std::string target : {"/v1/?values=000001", "/v1/?values=d63b2b,ffffff", "/v1/?values=000000&list=warm",
                                   "/v1/010101,aaffcc", "/v1/?values=feffff&list=greys"}) {
    // Both requests use the same set of loaded lists, so the second one meets whatever the first
    // left behind.
    const auto states = lists->states();
    const Answer first = answer_request("GET", target, states);
    const Answer again = answer_request("GET", target, states);
    ASSERT_EQ(first.status, 200) << target;
    EXPECT_EQ(*again.body->plain, *first.body->plain) << target;
    EXPECT_EQ(again.body->etag, first.body->etag) << target;
    // Comparing the two answers would miss a mistake they share, so the tag is also worked out
    // afresh from the full text.
    EXPECT_EQ(again.body->etag, make_body(*again.body->plain).etag) << target;
  }
}

TEST_F(ServeApi, NoduplicatesGivesEachColourItsOwnName) {
  lists->refresh(false, "tintab-serve");
  // Both values are black and greys has two names, so the second black has to take the name left
  // over, "middle grey", although it is far away.
  const std::string body = get("/v1/?values=000,000&list=greys&noduplicates=true").body;
  EXPECT_NE(body.find("\"name\":\"nearly black\""), std::string::npos);
  EXPECT_NE(body.find("\"name\":\"middle grey\""), std::string::npos);
  // A large request waits for no place at a full gate; a small one needs none.
  UniqueGate gate;
  // One running request stands for a full gate here: it makes a large noduplicates request get 503
  // in the last test.
  gate.running = 1;
  std::string large = "/v1/?values=000";
  for (int i = 0; i < 20; ++i) large += ",000";
  const std::string list = "&list=big";
  // 21 values, but without noduplicates the gate does not apply and the request is answered.
  EXPECT_EQ(get(large + "&noduplicates=false", "GET", &gate).status, 200);
  EXPECT_EQ(get("/v1/?values=000,000&list=greys&noduplicates=true", "GET", &gate).status, 200);
  EXPECT_EQ(gate.running, 1u);
  // 21 colours and 4 names: refused before the gate is asked.
  EXPECT_EQ(get(large + "&noduplicates=true", "GET", &gate).status, 409);
  EXPECT_EQ(gate.running, 1u);
}

TEST_F(ServeApi, TheWholeListIsStreamedInPieces) {
  std::string text;
  // The first two channels count like the low and high digits of i in base 256, so the 5000
  // colours are distinct, as are the names.
  for (int i = 0; i < 5000; ++i)
    text += std::to_string(i % 256) + " " + std::to_string(i / 256) + " 7 Tone " + std::to_string(i) + "\n";
  write_file(dir / "many.txt", text);
  // Replaces the fixture's lists. As the only operand, "many" becomes the default, so a plain /v1/
  // gives this list.
  lists = std::make_unique<ServedLists>(std::vector<ServedOperand>{{dir / "many.txt", true}});
  lists->refresh(false, "tintab-serve");
  const auto states = lists->states();
  const Answer a = answer_request("GET", "/v1/", states);
  ASSERT_TRUE(a.stream);
  EXPECT_EQ(a.body, nullptr);
  std::size_t pieces = 0, largest = 0;
  std::string body;
  // The stream is made in the loop's first clause and lives until the loop ends; the way out is
  // the break when next() has no more. A new string for each round lets the size of each piece be
  // measured.
  for (const auto stream = a.stream();;) {
    std::string piece;
    if (!stream->next(&piece)) break;
    ++pieces;
    largest = std::max(largest, piece.size());
    body += piece;
  }
  // Together the two bounds show that the list is not built in memory as a whole: many pieces,
  // none reaching 64 KiB. They leave room for the piece size to change.
  EXPECT_GT(pieces, 50u);
  EXPECT_LT(largest, 64u * 1024);
  EXPECT_TRUE(body.starts_with("{\"paletteTitle\":\"All the many names\",\"colors\":[{\"name\":\"Tone 0\"")) << body.substr(0, 80);
  EXPECT_TRUE(body.ends_with("}}]}\n"));
  std::size_t colours = 0;
  // The quotes and the colon keep the count honest: "svgNamed": and the name= in the swatch links
  // do not match, so there is one hit for each colour.
  for (std::size_t at = body.find("\"name\":"); at != std::string::npos; at = body.find("\"name\":", at + 1)) ++colours;
  EXPECT_EQ(colours, 5000u);
  // Its ETag changes with the list's load, and a client that holds it gets 304.
  const Delivery held = deliver(a, {"", a.stream_etag});
  EXPECT_EQ(held.status, 304);
  EXPECT_FALSE(held.stream);
  const Delivery zipped = deliver(a, {"gzip", ""});
  ASSERT_TRUE(zipped.stream);
}

TEST_F(ServeApi, TheGateBoundsLargeNoduplicatesRequests) {
  std::string text;
  // Forty names are more than the 21 colours asked for below, so the request passes the check for
  // enough names and reaches the gate.
  for (int i = 0; i < 40; ++i) text += std::to_string(i) + " " + std::to_string(i * 3) + " 9 Tone " + std::to_string(i) + "\n";
  write_file(dir / "big.txt", text);
  lists = std::make_unique<ServedLists>(std::vector<ServedOperand>{{dir / "big.txt", true}});
  lists->refresh(false, "tintab-serve");
  std::string large = "/v1/?values=000";
  for (int i = 0; i < 20; ++i) large += ",000";
  UniqueGate gate;
  gate.running = 1;
  EXPECT_EQ(get(large + "&noduplicates=true", "GET", &gate).body,
            refusal(503, "too many large noduplicates requests are being answered: ask again shortly"));
  gate.running = 0;
  // With the gate free the same request succeeds, and the count is back at 0 afterwards. A place
  // that was not given back would shut out later requests for good.
  EXPECT_EQ(get(large + "&noduplicates=true", "GET", &gate).status, 200);
  EXPECT_EQ(gate.running, 0u);
}

}  // namespace
}  // namespace tintab::test
