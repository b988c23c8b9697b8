// serve_test.cc - tintab-serve's pure parts from tables: URLs, a colour's
// fields, swatches, the answers' headers, the log line and the command
// line; and the API table, every route and every refusal with its status
// and body, answered from databases that tintab built.
#include <gtest/gtest.h>
#include <zlib.h>

#include <regex>
#include <string>
#include <vector>

#include "access_log.h"
#include "colour_fields.h"
#include "http_answer.h"
#include "naming_api.h"
#include "serve_limits.h"
#include "serve_request.h"
#include "served_lists.h"
#include "swatch.h"
#include "test_support.h"
#include "url_query.h"

namespace tintab::test {
namespace {

TEST(UrlQuery, TargetsTakenApart) {
  struct Case {
    const char* target;
    const char* path;
    std::vector<std::pair<std::string, std::string>> query;
    const char* error;
  };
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
    if (!t.error.empty()) continue;
    EXPECT_EQ(t.path, c.path) << c.target;
    std::vector<std::pair<std::string, std::string>> got;
    for (const QueryParameter& p : t.query) got.emplace_back(p.name, p.value);
    EXPECT_EQ(got, c.query) << c.target;
  }
  EXPECT_EQ(percent_encode("Neo Mint & co/\xc3\xa9~-._"), "Neo%20Mint%20%26%20co%2F%C3%A9~-._");
}

TEST(ColourFields, EachFieldFromATable) {
  struct Case {
    Rgb8 colour;
    const char* hsl;  // h s l
    const char* wcag;
    const char* luma;
    const char* contrast;
  };
  const Case cases[] = {
      {{170, 255, 204}, "144 100 83.33333", "0.84426", "223.771", "black"},
      {{0, 0, 0}, "0 0 0", "0", "0", "white"},
      {{255, 255, 255}, "0 0 100", "1", "255", "black"},
      {{255, 0, 0}, "0 100 50", "0.2126", "76.245", "black"},
      {{0, 0, 255}, "240 100 50", "0.0722", "29.07", "white"},
      {{255, 0, 128}, "329.88235 100 50", "0.22819", "90.837", "black"},
      {{118, 118, 118}, "0 0 46.27451", "0.18116", "118", "black"},
      {{117, 117, 117}, "0 0 45.88235", "0.17789", "117", "white"},
  };
  for (const Case& c : cases) {
    const Hsl hsl = hsl_of(c.colour);
    EXPECT_EQ(api_number(hsl.h) + " " + api_number(hsl.s) + " " + api_number(hsl.l), c.hsl) << hex_text(c.colour);
    EXPECT_EQ(api_number(wcag_luminance(c.colour)), c.wcag) << hex_text(c.colour);
    EXPECT_EQ(api_number(luma(c.colour)), c.luma) << hex_text(c.colour);
    EXPECT_EQ(best_contrast(c.colour), c.contrast) << hex_text(c.colour);
  }
  EXPECT_EQ(api_number(-0.000001), "0");
  EXPECT_EQ(api_number(6e-6), "0.00001");
  EXPECT_EQ(api_number(4e-6), "0");
  EXPECT_EQ(api_number(-34.629186), "-34.62919");
}

TEST(ColourFields, TheObjectOfANamedColour) {
  // lab is CIELAB with a D65 white, as the CIEDE2000 distance uses.
  EXPECT_EQ(named_colour_json("sea & \"foam\"", {170, 255, 204}, {171, 255, 204}, 0.123456),
            "{\"name\":\"sea & \\\"foam\\\"\",\"hex\":\"#aaffcc\",\"rgb\":{\"r\":170,\"g\":255,\"b\":204},"
            "\"hsl\":{\"h\":144,\"s\":100,\"l\":83.33333},\"lab\":{\"l\":93.6342,\"a\":-36.07028,\"b\":16.34672},"
            "\"luminance\":223.771,\"luminanceWCAG\":0.84426,\"bestContrast\":\"black\","
            "\"swatchImg\":{\"svgNamed\":\"/v1/swatch/?color=aaffcc&name=sea%20%26%20%22foam%22\","
            "\"svg\":\"/v1/swatch/?color=aaffcc\"},\"requestedHex\":\"#abffcc\",\"distance\":0.12346}");
}

TEST(Swatch, NamesAreAlwaysWellFormedXml) {
  struct Case {
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"Salt & <Pepper> \"x\" 'y'", "Salt &amp; &lt;Pepper&gt; &quot;x&quot; &#39;y&#39;"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {std::string("a\0b\x01\x7f", 5), "a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd"},
      {"bad \xff byte \xc3", "bad \xef\xbf\xbd byte \xef\xbf\xbd"},
      {"]]><x>", "]]&gt;&lt;x&gt;"},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_text(c.name), c.text);
  EXPECT_EQ(swatch_svg({0, 0, 0}, std::nullopt),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" viewBox=\"0 0 100 100\">"
            "<rect width=\"100\" height=\"100\" fill=\"#000000\"/></svg>\n");
  const std::string named = swatch_svg({0, 0, 0}, "A&B");
  EXPECT_NE(named.find("<title>A&amp;B</title>"), std::string::npos);
  EXPECT_NE(named.find("fill=\"#ffffff\">A&amp;B</text>"), std::string::npos);
}

std::string gunzip(const std::string& bytes) {
  z_stream s{};
  EXPECT_EQ(inflateInit2(&s, 15 + 16), Z_OK);
  std::string out(1 << 20, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.avail_in = static_cast<uInt>(bytes.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  inflateEnd(&s);
  return out;
}

TEST(HttpAnswer, GzipEtagsAndHeaders) {
  struct Case {
    const char* accept;
    bool gzip;
  };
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
  EXPECT_NE(header(zipped, "ETag"), header(plain, "ETag"));

  const Delivery held = deliver(answer, {"", "\"other\", W/" + header(plain, "ETag")});
  EXPECT_EQ(held.status, 304);
  EXPECT_EQ(held.body, nullptr);
  EXPECT_EQ(deliver(answer, {"gzip", header(zipped, "ETag")}).status, 304);
  EXPECT_EQ(deliver(answer, {"gzip", header(plain, "ETag")}).status, 200);

  answer.status = 405;
  const Delivery refused = deliver(answer, {"gzip", "*"});
  EXPECT_EQ(refused.status, 405);
  EXPECT_EQ(header(refused, "Allow"), "GET, HEAD");
  EXPECT_EQ(header(refused, "Content-Encoding"), "(none)");
}

TEST(AccessLog, CommonLogFormatWithNothingOfTheClientsUnescaped) {
  EXPECT_EQ(access_log_line("127.0.0.1", 1798243200, "GET", "/v1/?values=aaffcc", "HTTP/1.1", 200, 435),
            "127.0.0.1 - - [26/Dec/2026:00:00:00 +0000] \"GET /v1/?values=aaffcc HTTP/1.1\" 200 435\n");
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
      {{"a/colours", "b/colours"}, ParseOutcome::error,
       "two bases would be served as the list \"colours\": give each a file name of its own"},
      {{"lists/"}, ParseOutcome::error, "base \"lists/\" has no file name"},
  };
  for (const Case& c : cases) {
    const ParsedServe parsed = parse_serve_arguments(c.args);
    const std::string what = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(parsed.outcome, c.outcome) << what;
    EXPECT_EQ(parsed.error, c.error) << what;
    if (c.outcome != ParseOutcome::run) continue;
    EXPECT_EQ(parsed.request.listen.address, c.address) << what;
    EXPECT_EQ(parsed.request.listen.port, c.port) << what;
    EXPECT_EQ(parsed.request.quiet, c.quiet) << what;
    EXPECT_EQ(parsed.request.bases, c.bases) << what;
  }
}

// Two databases built by tintab: "colours", the default, and "greys".
class ServeApi : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "colours.txt",
               "170 255 204 Mint Frost\n"
               "214  59  43 Kiln Ember\n"
               "0 0 0 Coal & \"Soot\"\n"
               "255 255 255 Chalk\n");
    write_file(dir / "greys.txt", "128 128 128 Middle Grey\n10 10 10 Nearly Black\n");
    for (const char* list : {"colours.txt", "greys.txt"})
      ASSERT_EQ(run({tintab_path(), dir / "out", dir / list}).status, 0);
    lists = std::make_unique<ServedLists>(std::vector<std::string>{dir / "colours", dir / "greys"});
  }

  struct Got {
    int status;
    std::string type;
    std::string body;
  };
  Got get(const std::string& target, const std::string& method = "GET", UniqueGate* gate = nullptr) {
    const auto states = lists->states();
    const Answer a = answer_request(method, target, states, gate);
    return {a.status, std::string(a.content_type), *a.body->plain};
  }

  ScratchDir dir;
  std::unique_ptr<ServedLists> lists;
};

std::string refusal(int status, const std::string& message) { return error_json(status, message); }

TEST_F(ServeApi, BeforeTheListsAreLoaded) {
  EXPECT_EQ(get("/health").status, 503);
  EXPECT_EQ(get("/health").body, "{\"status\":\"loading\",\"waiting\":[\"colours\",\"greys\"]}\n");
  EXPECT_EQ(get("/v1/?values=aaffcc").status, 503);
  EXPECT_EQ(get("/v1/?values=aaffcc").body,
            refusal(503, "list \"colours\" is not loaded: it is still loading"));
}

TEST_F(ServeApi, EveryRouteAndEveryRefusal) {
  const std::vector<std::string> loaded = lists->refresh(false, "tintab-serve");
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0], "tintab-serve:  serving \"colours\" from \"" + (dir / "colours") + "\": 4 records");

  const std::string mint =
      "{\"name\":\"mint frost\",\"hex\":\"#aaffcc\",\"rgb\":{\"r\":170,\"g\":255,\"b\":204},"
      "\"hsl\":{\"h\":144,\"s\":100,\"l\":83.33333},\"lab\":{\"l\":93.6342,\"a\":-36.07028,\"b\":16.34672},"
      "\"luminance\":223.771,\"luminanceWCAG\":0.84426,\"bestContrast\":\"black\","
      "\"swatchImg\":{\"svgNamed\":\"/v1/swatch/?color=aaffcc&name=mint%20frost\",\"svg\":\"/v1/swatch/?color=aaffcc\"},"
      "\"requestedHex\":\"#aaffcc\",\"distance\":0}";
  std::string thousand = "/v1/?values=000";
  for (std::size_t i = 1; i < kMaxValues; ++i) thousand += ",fff";
  struct Case {
    std::string method, target;
    int status;
    std::string body;  // exact, or with a leading "~" a part of it
  };
  const Case cases[] = {
      {"GET", "/v1/?values=aaffcc", 200, "{\"paletteTitle\":\"mint frost\",\"colors\":[" + mint + "]}\n"},
      {"HEAD", "/v1/?values=%23AAFFCC", 200, "{\"paletteTitle\":\"mint frost\",\"colors\":[" + mint + "]}\n"},
      {"GET", "/v1?values=afc&noduplicates=false", 200, "~\"name\":\"mint frost\""},
      {"GET", "/v1/?values=010101", 200, "~\"name\":\"coal & \\\"soot\\\"\",\"hex\":\"#000000\""},
      {"GET", "/v1/?values=010101&list=greys", 200, "~\"name\":\"nearly black\""},
      {"GET", "/v1/?values=000,111&noduplicates=true", 200, "~{\"paletteTitle\":\"coal & \\\"soot\\\"\""},
      {"GET", thousand, 200, "~\"requestedHex\":\"#ffffff\""},
      {"GET", thousand + ",fff", 400, refusal(400, "1001 values: a request takes at most 1000")},
      // As many with noduplicates=true as without: these reach the assignment.
      {"GET", thousand + ",fff&noduplicates=true", 400, refusal(400, "1001 values: a request takes at most 1000")},
      {"GET", thousand + "&noduplicates=true", 400, "~1000 colours cannot each have a name of their own among the"},
      {"GET", "/v1/?values=aaffcg", 400,
       refusal(400, "bad hex \"aaffcg\" in values: give 6 or 3 hex digits, as aaffcc or afc")},
      {"GET", "/v1/?values=aaffcc,,fff", 400,
       refusal(400, "bad hex \"\" in values: give 6 or 3 hex digits, as aaffcc or afc")},
      {"GET", "/v1/?values=%1b%5b2J", 400,
       refusal(400, "bad hex \"\\x1b[2J\" in values: give 6 or 3 hex digits, as aaffcc or afc")},
      {"GET", "/v1/", 400, refusal(400, "give the colours to name: values=HEX[,HEX...], as values=aaffcc,5d6e7f")},
      {"GET", "/v1/?values=fff&values=000", 400, refusal(400, "values is given more than once")},
      {"GET", "/v1/?values=fff&noduplicates=yes", 400,
       refusal(400, "bad value \"yes\" for noduplicates: give true or false")},
      {"GET", "/v1/?values=fff&list=pastels", 404,
       refusal(404, "unknown list \"pastels\": /v1/lists/ gives the lists served")},
      {"GET", "/v1/?values=%zz", 400, refusal(400, "the query holds a bad percent-encoding")},
      {"GET", "/v1/?values=fff&list=%e", 400, refusal(400, "the query holds a bad percent-encoding")},
      {"GET", "/v1/?values=" + std::string(kMaxTargetBytes, 'f'), 414,
       refusal(414, "the URL is 8204 bytes long: it may be at most 8192")},
      {"POST", "/v1/?values=fff", 405, refusal(405, "method \"POST\" is not served: use GET or HEAD")},
      {"DELETE", "/", 405, refusal(405, "method \"DELETE\" is not served: use GET or HEAD")},
      {"GET", "/v1/swatch/?color=aaffcc", 200, swatch_svg({170, 255, 204}, std::nullopt)},
      {"GET", "/v1/swatch?color=fff&name=A%26B", 200, swatch_svg({255, 255, 255}, "A&B")},
      {"GET", "/v1/swatch/", 400, refusal(400, "give the colour of the swatch: color=HEX, as color=aaffcc")},
      {"GET", "/v1/swatch/?color=red", 400,
       refusal(400, "bad hex \"red\" in color: give 6 or 3 hex digits, as aaffcc or afc")},
      {"GET", "/v1/lists/", 200, "~{\"lists\":[{\"name\":\"colours\",\"records\":4,\"loaded\":\"20"},
      {"GET", "/v1/lists", 200, "~\"error\":null},{\"name\":\"greys\",\"records\":2,"},
      {"GET", "/health", 200, "{\"status\":\"ok\",\"lists\":2}\n"},
      {"GET", "/", 200, "~mint frost"},
      {"GET", "/?list=greys", 200, "~middle grey"},
      {"GET", "/?list=nowhere", 404, refusal(404, "unknown list \"nowhere\": /v1/lists/ gives the lists served")},
      {"GET", "//[", 404,
       refusal(404, "no such path \"//[\": the paths served are /v1/, /v1/swatch/, /v1/lists/, / and /health")},
      {"GET", "/%", 400, refusal(400, "the path holds a bad percent-encoding")},
  };
  for (const Case& c : cases) {
    const Got got = get(c.target, c.method);
    const std::string what = c.method + " " + c.target.substr(0, 60);
    EXPECT_EQ(got.status, c.status) << what;
    if (c.body.starts_with("~")) {
      EXPECT_NE(got.body.find(c.body.substr(1)), std::string::npos) << what << "\n" << got.body.substr(0, 400);
    } else {
      EXPECT_EQ(got.body, c.body) << what;
    }
  }
  EXPECT_EQ(get("/").type, "text/html; charset=utf-8");
  EXPECT_EQ(get("/v1/swatch/?color=fff").type, "image/svg+xml; charset=utf-8");
  EXPECT_EQ(get("/nowhere").type, "application/json; charset=utf-8");
}

TEST_F(ServeApi, NoduplicatesGivesEachColourItsOwnName) {
  lists->refresh(false, "tintab-serve");
  const std::string body = get("/v1/?values=000,000&list=greys&noduplicates=true").body;
  EXPECT_NE(body.find("\"name\":\"nearly black\""), std::string::npos);
  EXPECT_NE(body.find("\"name\":\"middle grey\""), std::string::npos);
  // A large request waits for no place at a full gate; a small one needs none.
  UniqueGate gate;
  gate.running = 1;
  std::string large = "/v1/?values=000";
  for (int i = 0; i < 20; ++i) large += ",000";
  EXPECT_EQ(get(large + "&noduplicates=true", "GET", &gate).body,
            refusal(503, "too many large noduplicates requests are being answered: ask again shortly"));
  EXPECT_EQ(get(large + "&noduplicates=false", "GET", &gate).status, 200);
  EXPECT_EQ(get("/v1/?values=000,000&list=greys&noduplicates=true", "GET", &gate).status, 200);
  EXPECT_EQ(gate.running, 1u);
  gate.running = 0;
  EXPECT_EQ(get(large + "&noduplicates=true", "GET", &gate).status, 400);  // 21 colours, 4 names
  EXPECT_EQ(gate.running, 0u);
  // Three colours, and only two names to give.
  const Got refused = get("/v1/?values=000,000,000&list=greys&noduplicates=true");
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(refused.body.starts_with("{\"error\":{\"status\":400,\"message\":\"noduplicates: ")) << refused.body;
}

}  // namespace
}  // namespace tintab::test
