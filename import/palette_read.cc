// palette_read.cc - the table of palette formats, the choice of one for a
// file, and what the text formats share; see palette_read.h.
#include "palette_read.h"

#include <algorithm>

#include "ase_codec.h"
#include "csv_text.h"

namespace tintab {
namespace {

constexpr std::string_view kCsvEndings[] = {".csv"};
constexpr std::string_view kJsonEndings[] = {".json"};
constexpr std::string_view kGplEndings[] = {".gpl"};
constexpr std::string_view kHexNameEndings[] = {".tsv", ".txt"};
constexpr std::string_view kCssEndings[] = {".css"};
constexpr std::string_view kAseEndings[] = {".ase"};

// Row order matters twice: guess_palette_format takes the first row whose ending fits, and
// palette_format falls back on the first row. Endings must be lower case, since they are compared
// with a lowered file name.
constexpr PaletteFormatEntry kFormats[] = {
    {"csv", PaletteFormat::csv, read_csv_palette, kCsvEndings},
    {"json", PaletteFormat::json, read_json_palette, kJsonEndings},
    {"gpl", PaletteFormat::gpl, read_gpl_palette, kGplEndings},
    {"hex-name", PaletteFormat::hex_name, read_hex_name_palette, kHexNameEndings},
    {"css", PaletteFormat::css, read_css_palette, kCssEndings},
    {"ase", PaletteFormat::ase, read_ase_palette, kAseEndings},
};

// How much of a file the choice by content looks at.
constexpr std::size_t kSniffBytes = 64 * 1024;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) { return colour_key(text); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A custom property's start, "--name:" with a name of at least one byte,
// after the start of a declaration.
bool has_custom_property(std::string_view text) {
  // Each "--" is tried in turn until one proves to be a declaration; stepping on by two bytes
  // keeps the search moving past a rejected one.
  for (std::size_t at = text.find("--"); at != std::string_view::npos; at = text.find("--", at + 2)) {
    std::size_t before = at;
    while (before > 0 && is_space(text[before - 1])) --before;
    // Only the start of the text, "{" or ";" may come before, blanks aside, so the "--x" in
    // "var(--x)" does not count.
    if (before > 0 && text[before - 1] != '{' && text[before - 1] != ';') continue;
    std::size_t end = at + 2;
    while (end < text.size() && !is_space(text[end]) && text[end] != ':' && text[end] != ';' && text[end] != '{' &&
           text[end] != '}')
      ++end;
    if (end == at + 2) continue;
    while (end < text.size() && is_space(text[end])) ++end;
    if (end < text.size() && text[end] == ':') return true;
  }
  return false;
}

// The first line names a name column, as a CSV header must.
bool has_csv_header(std::string_view text) {
  CsvReader reader(text);
  CsvRecord header;
  // A lone "name" field is not enough: a header needs a second column to hold the colour.
  if (!reader.next(&header) || !header.problem.empty() || header.fields.size() < 2) return false;
  return std::any_of(header.fields.begin(), header.fields.end(),
                     [](const std::string& field) { return lower(trim(field)) == "name"; });
}

// The first line that is no comment is "name<TAB>colour".
bool has_hex_name_line(std::string_view text) {
  for (const std::string_view line : text_lines(text)) {
    // A line starting with "#" is a comment only if it has no tab; with one, it may be an entry
    // whose name begins with "#".
    if (trim(line).empty() || (line.starts_with('#') && line.find('\t') == std::string_view::npos)) continue;
    // The last tab splits the line, so a name may itself hold tabs. This first line that is
    // neither blank nor a comment settles the answer, and later lines are not tried.
    const std::size_t tab = line.rfind('\t');
    ColourValue c;
    return tab != std::string_view::npos && tab > 0 && parse_hex_colour(line.substr(tab + 1), &c) == nullptr;
  }
  return false;
}

// The tests run in order and the first to match wins. ASE is tested on the raw bytes, before any
// byte order mark is removed. CSS with a "{" comes before the line-based formats, while bare
// "--name:" declarations with no brace are tried last.
std::optional<PaletteFormat> format_by_content(std::string_view bytes) {
  if (looks_like_ase(bytes)) return PaletteFormat::ase;
  // The cut may fall inside a line or a character, which matters little here because the result
  // only picks a format and is not parsed for colours.
  const std::string_view text = without_byte_order_mark(bytes.substr(0, kSniffBytes));
  const std::string_view start = trim(text);
  const std::size_t line_end = start.find('\n');
  // With no line end, line_end is npos and substr takes the whole text, so a file of that one line
  // still matches.
  if (trim(start.substr(0, line_end)) == "GIMP Palette") return PaletteFormat::gpl;
  if (start.starts_with('[') || start.starts_with('{')) return PaletteFormat::json;
  if (start.find('{') != std::string_view::npos && has_custom_property(text)) return PaletteFormat::css;
  if (has_csv_header(text)) return PaletteFormat::csv;
  if (has_hex_name_line(text)) return PaletteFormat::hex_name;
  if (start.starts_with("--") && has_custom_property(text)) return PaletteFormat::css;
  return std::nullopt;
}

}  // namespace

std::span<const PaletteFormatEntry> palette_formats() { return kFormats; }

const PaletteFormatEntry& palette_format(PaletteFormat format) {
  for (const PaletteFormatEntry& entry : kFormats)
    if (entry.format == format) return entry;
  return kFormats[0];
}

std::optional<FormatGuess> guess_palette_format(std::string_view bytes, std::string_view file_name) {
  // Content outranks the name: a file called "x.csv" that starts with "[" is read as JSON. The
  // basis records which of the two decided.
  if (const std::optional<PaletteFormat> format = format_by_content(bytes))
    return FormatGuess{*format, ChoiceBasis::content};
  const std::string name = lower(file_name);
  for (const PaletteFormatEntry& entry : kFormats)
    for (const std::string_view ending : entry.extensions)
      if (name.ends_with(ending)) return FormatGuess{entry.format, ChoiceBasis::name};
  return std::nullopt;
}

const char* parse_hex_colour(std::string_view text, ColourValue* colour) {
  text = trim(text);
  // Only one "#" is taken off; a second fails the digit test below.
  if (text.starts_with('#')) text.remove_prefix(1);
  if (text.empty()) return "no colour";
  // Digits are checked before the length, so "#xyz12" is called no hex colour, while "#12345" is
  // told its digit count is wrong.
  for (const char c : text)
    if (hex_digit(c) < 0) return "not a hex colour";
  if (text.size() != 3 && text.size() != 4 && text.size() != 6 && text.size() != 8) return "not 3 or 6 hex digits";
  const std::size_t width = text.size() <= 4 ? 1 : 2;
  // Alpha starts opaque, so the forms of 3 and 6 digits, which never fill v[3], pass the alpha
  // test below.
  int v[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < text.size() / width; ++i) {
    // With width 1 both indexes meet on the same digit, which doubles it: "d" gives 13 * 16 + 13 =
    // 221. With width 2, "d6" gives 13 * 16 + 6 = 214.
    const int hi = hex_digit(text[width * i]), lo = hex_digit(text[width * i + width - 1]);
    v[i] = hi * 16 + lo;
  }
  // Tested before the assignment, so *colour is left untouched on every failure.
  if (v[3] != 255) return "a colour with alpha below 1, which a colour list cannot hold";
  *colour = {static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]), static_cast<std::uint16_t>(v[2])};
  return nullptr;
}

std::string_view without_byte_order_mark(std::string_view text) {
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  return text;
}

std::string_view without_cr(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The views point into `text`, so its bytes must outlive the result. Empty lines are kept, so an
// index plus one is the line number; a final LF adds no empty line: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      lines.push_back(without_cr(text.substr(at)));
      break;
    }
    lines.push_back(without_cr(text.substr(at, end - at)));
    at = end + 1;
  }
  return lines;
}

}  // namespace tintab
