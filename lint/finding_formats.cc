// finding_formats.cc - tintab-lint's output formats; see finding_formats.h.
#include "finding_formats.h"

#include <charconv>

#include "json_text.h"
#include "tintab_version.h"
#include "utf8_text.h"

namespace tintab {
namespace {

// The upper-case digits spell the %XX escapes of sarif_uri(), the lower-case ones the "_bytes"
// fields of append_name_field().
constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

// The longest 64-bit number, -9223372036854775808, takes 20 characters, so 24 are enough.
// std::to_chars() writes no terminating zero; the pointer it returns marks where the digits end.
void append_number(std::string* out, std::int64_t n) {
  char digits[24];
  out->append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// A JSON string of `text`, which need not be UTF-8: its bytes that are not
// are written as U+FFFD.
void append_json_string(std::string* out, std::string_view text) {
  *out += '"';
  *out += is_valid_utf8(text) ? json_string_body(text) : json_string_body(repaired_utf8(text));
  *out += '"';
}

// "key":"text", and for text that is not UTF-8, "key_bytes":"HEX" after it
// with every byte, so that nothing is lost.
void append_name_field(std::string* out, const char* key, std::string_view text, bool first = false) {
  *out += first ? "\"" : ",\"";
  *out += key;
  *out += "\":";
  append_json_string(out, text);
  if (is_valid_utf8(text)) return;
  *out += ",\"";
  *out += key;
  *out += "_bytes\":\"";
  for (const char c : text) {
    // Where char is signed, a byte such as 0xE9 is negative and would index outside the digit
    // table; as unsigned it gives "e9".
    const auto u = static_cast<unsigned char>(c);
    *out += kLowerHex[u >> 4];
    *out += kLowerHex[u & 15];
  }
  *out += '"';
}

// Opens with a comma, so at least one member must already stand in the object.
void append_colour(std::string* out, const char* key, const ColourValue& c) {
  *out += ",\"";
  *out += key;
  *out += "\":[";
  append_number(out, c.red);
  *out += ',';
  append_number(out, c.green);
  *out += ',';
  append_number(out, c.blue);
  *out += ']';
}

void add_text(std::string* out, std::string_view path, const Finding& f) {
  out->append(path);
  *out += ':';
  append_number(out, f.line);
  *out += ": ";
  *out += f.message;
  *out += '\n';
}

// Appends one object on a line of its own. "file" is the one member written without a leading
// comma, so it has to stay first.
void add_json(std::string* out, std::string_view path, const Finding& f, double distance) {
  *out += '{';
  append_name_field(out, "file", path, true);
  *out += ",\"line\":";
  append_number(out, f.line);
  *out += ",\"kind\":\"";
  *out += kind_info(f.kind).name;
  *out += "\",\"message\":";
  append_json_string(out, f.message);
  // An empty name is still written when the finding has a colour, so that a nameless colour shows
  // as "name":"" and is not dropped.
  if (!f.name.empty() || f.colours > 0) append_name_field(out, "name", f.name);
  if (f.colours > 0) append_colour(out, "colour", f.colour);
  if (f.other_line != 0) {
    append_name_field(out, "other", f.other);
    *out += ",\"other_line\":";
    append_number(out, f.other_line);
  }
  if (f.colours > 1) append_colour(out, "other_colour", f.other_colour);
  // A negative difference means there is none to write; 0 is a real distance and is written.
  if (f.difference >= 0) {
    *out += ",\"distance\":";
    *out += difference_below_text(f.difference, distance);
  }
  *out += "}\n";
}

// The path and the title are properties, where "," and ":" are separators, so they need more
// escaping than the message. Line feeds inside the values are escaped, which leaves the final one
// to end the command.
void add_github(std::string* out, std::string_view path, const Finding& f) {
  *out += "::warning file=";
  *out += github_property_text(path);
  *out += ",line=";
  append_number(out, f.line);
  *out += ",title=";
  *out += github_property_text(kind_info(f.kind).name);
  *out += "::";
  *out += github_message_text(f.message);
  *out += '\n';
}

// The last "}" closes the location object itself; add_sarif() counts on it being the last byte.
void append_location(std::string* out, std::string_view path, std::int64_t line) {
  *out += "{\"physicalLocation\":{\"artifactLocation\":{\"uri\":";
  append_json_string(out, sarif_uri(path));
  *out += "},\"region\":{\"startLine\":";
  append_number(out, line);
  *out += "}}}";
}

// Leaves the "results" array open: add_sarif() fills it and FindingWriter::end() closes it.
void begin_sarif(std::string* out) {
  *out += "{\"version\":\"2.1.0\",\"$schema\":\"https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/"
          "sarif-schema-2.1.0.json\",\"runs\":[{\"tool\":{\"driver\":{\"name\":\"tintab-lint\",\"version\":\"";
  *out += TINTAB_VERSION;
  *out += "\",\"rules\":[";
  for (const FindingKindInfo& k : kFindingKindTable) {
    // Every rule but byte_order_mark gets a comma before it, so that kind has to be the table's
    // first row.
    if (k.kind != FindingKind::byte_order_mark) *out += ',';
    *out += "\n{\"id\":\"";
    *out += k.name;
    *out += "\",\"shortDescription\":{\"text\":";
    append_json_string(out, k.one);
    *out += "},\"fullDescription\":{\"text\":";
    append_json_string(out, k.help);
    *out += "},\"help\":{\"text\":";
    append_json_string(out, k.help);
    *out += "},\"defaultConfiguration\":{\"level\":\"warning\"}}";
  }
  *out += "]}},\"results\":[";
}

void add_sarif(std::string* out, std::string_view path, const Finding& f, bool first) {
  if (!first) *out += ',';
  *out += "\n{\"ruleId\":\"";
  *out += kind_info(f.kind).name;
  *out += "\",\"ruleIndex\":";
  // The index points into the "rules" array, which begin_sarif() writes in table order, so the
  // enum's values and the table's rows must keep the same order.
  append_number(out, static_cast<std::int64_t>(f.kind));
  *out += ",\"level\":\"warning\",\"message\":{\"text\":";
  append_json_string(out, f.message);
  *out += "},\"locations\":[";
  append_location(out, path, f.line);
  *out += ']';
  if (f.other_line != 0) {
    // The earlier line of a pair, which the message names.
    *out += ",\"relatedLocations\":[";
    append_location(out, path, f.other_line);
    // Goes in before the location's closing "}", so that "id" and "message" become members beside
    // "physicalLocation".
    out->insert(out->size() - 1, ",\"id\":1,\"message\":{\"text\":\"the earlier line of the pair\"}");
    *out += ']';
  }
  *out += '}';
}

}  // namespace

std::string github_message_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Each byte is looked at once, so the "%" of an escape just written is not escaped again: "5%"
    // and a line feed give "5%25%0A".
    if (c == '%') out += "%25";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

std::string github_property_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The message escapes come first and hold neither "," nor ":", so this pass leaves them whole:
  // "a:5%" becomes "a:5%25", then "a%3A5%25".
  for (const char c : github_message_text(text)) {
    if (c == ',') out += "%2C";
    else if (c == ':') out += "%3A";
    else out += c;
  }
  return out;
}

std::string sarif_uri(std::string_view path) {
  std::string out = path.starts_with('/') ? "file://" : "";
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

void FindingWriter::begin(std::string* out) {
  if (format_ == LintFormat::sarif) begin_sarif(out);
}

// Only SARIF reads first_, to place commas between results. It is never set back, so a writer
// serves one log: begin(), the findings, then end().
void FindingWriter::add(std::string* out, std::string_view path, const Finding& f) {
  switch (format_) {
    case LintFormat::text: add_text(out, path, f); break;
    case LintFormat::json: add_json(out, path, f, distance_); break;
    case LintFormat::github: add_github(out, path, f); break;
    case LintFormat::sarif: add_sarif(out, path, f, first_); break;
  }
  first_ = false;
}

void FindingWriter::end(std::string* out, bool successful) {
  // For SARIF this is needed even after no findings, since begin() has left the array and the run
  // open.
  if (format_ != LintFormat::sarif) return;
  *out += "\n],\"invocations\":[{\"executionSuccessful\":";
  *out += successful ? "true" : "false";
  *out += "}]}]}\n";
}

}  // namespace tintab
