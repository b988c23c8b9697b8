// read_json.cc - a JSON palette: an array of objects that each hold a
// "name" and a "hex" string (other members passed over), or one object of
// "name": "hex" members. Each entry's place is the line its value starts
// on. The text is read as it comes: after a syntax error, the entries
// before it stand, and the error is the last entry.
#include <optional>

#include "palette_read.h"
#include "utf8_text.h"

namespace tintab {
namespace {

// A JSON value, as far as a palette needs one: strings kept, the members
// of an object that are strings kept, everything else known by its kind.
struct JsonValue {
  enum class Kind { string, object, other } kind = Kind::other;
  std::string text;                                          // a string's
  std::vector<std::pair<std::string, std::string>> strings;  // an object's string members
  std::size_t line = 0;
};

class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  std::size_t line() const { return line_; }
  const std::string& error() const { return error_; }

  void skip_space() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\n') ++line_;
      else if (c != ' ' && c != '\t' && c != '\r') return;
      ++at_;
    }
  }
  bool at_end() {
    skip_space();
    return at_ >= text_.size();
  }
  // Takes `c` after any white space; false (no error set) when it is not there.
  bool take(char c) {
    skip_space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }
  std::string found() const {
    if (at_ >= text_.size()) return "the end of the text";
    return quoted_for_message(text_.substr(at_, 1));
  }

  bool value(JsonValue* out, int depth = 0) {
    skip_space();
    out->line = line_;
    if (depth > 64) return fail("values are nested too deep");
    if (at_ >= text_.size()) return fail("a value is missing at the end of the text");
    const char c = text_[at_];
    if (c == '"') {
      out->kind = JsonValue::Kind::string;
      return string(&out->text);
    }
    if (c == '{') return object(out, depth);
    if (c == '[') {
      ++at_;
      out->kind = JsonValue::Kind::other;
      if (take(']')) return true;
      do {
        JsonValue item;
        if (!value(&item, depth + 1)) return false;
      } while (take(','));
      return take(']') || fail("expected \",\" or \"]\" in an array, found " + found());
    }
    return literal();
  }

  // Members of an object, up to its "}", one by one: `member(key, value,
  // lone)`, `lone` telling whether the member holds a lone surrogate.
  template <typename Member>
  bool members(Member member, int depth) {
    if (take('}')) return true;
    do {
      skip_space();
      const std::size_t lone_before = lone_surrogates_;
      std::string key;
      if (at_ >= text_.size() || text_[at_] != '"') return fail("expected a member's name, found " + found());
      if (!string(&key)) return false;
      if (!take(':')) return fail("expected \":\" after a member's name, found " + found());
      JsonValue item;
      if (!value(&item, depth + 1)) return false;
      member(std::move(key), std::move(item), lone_surrogates_ != lone_before);
    } while (take(','));
    return take('}') || fail("expected \",\" or \"}\" in an object, found " + found());
  }

  bool object(JsonValue* out, int depth) {
    ++at_;
    out->kind = JsonValue::Kind::object;
    return members(
        [&](std::string key, JsonValue item, bool) {
          if (item.kind == JsonValue::Kind::string) out->strings.emplace_back(std::move(key), std::move(item.text));
        },
        depth);
  }

  // The elements of an array, up to its "]", one by one: `element(value,
  // lone)`, `lone` telling whether the element holds a lone surrogate.
  template <typename Element>
  bool elements(Element element) {
    if (take(']')) return true;
    do {
      const std::size_t lone_before = lone_surrogates_;
      JsonValue item;
      if (!value(&item, 1)) return false;
      element(std::move(item), lone_surrogates_ != lone_before);
    } while (take(','));
    return take(']') || fail("expected \",\" or \"]\" in an array, found " + found());
  }

 private:
  bool literal() {
    const std::size_t start = at_;
    while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '-' ||
                                  text_[at_] == '+' || text_[at_] == '.'))
      ++at_;
    const std::string_view word = text_.substr(start, at_ - start);
    if (word == "true" || word == "false" || word == "null") return true;
    if (!word.empty() && (word[0] == '-' || (word[0] >= '0' && word[0] <= '9'))) return true;
    at_ = start;
    return fail("expected a value, found " + found());
  }

  bool hex4(unsigned* unit) {
    if (text_.size() - at_ < 4) return fail("a \\u escape is cut short");
    *unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return fail("a \\u escape holds a byte that is not a hex digit");
      *unit = *unit * 16 + static_cast<unsigned>(d);
    }
    return true;
  }

  bool string(std::string* out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return fail("a string holds a control byte that is not escaped");
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (at_ >= text_.size()) break;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/': out->push_back(e); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          unsigned unit;
          if (!hex4(&unit)) return false;
          // A surrogate that is not half of a pair is valid JSON but no
          // character: it shows as U+FFFD and spoils its entry.
          char32_t code = unit;
          if (unit >= 0xd800 && unit <= 0xdbff && text_.substr(at_, 2) == "\\u" && text_.size() - at_ >= 6 &&
              (text_[at_ + 2] == 'd' || text_[at_ + 2] == 'D') &&
              std::string_view("cdefCDEF").find(text_[at_ + 3]) != std::string_view::npos) {
            at_ += 2;
            unsigned low;
            if (!hex4(&low)) return false;
            code = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
          } else if (unit >= 0xd800 && unit <= 0xdfff) {
            ++lone_surrogates_;
            code = 0xfffd;
          }
          append_utf8(out, code);
          break;
        }
        default:
          return fail("a string holds the unknown escape \"\\" + escape_for_message(std::string_view(&e, 1)) + "\"");
      }
    }
    return fail("a string is never closed");
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::string error_;
  std::size_t lone_surrogates_ = 0;  // \u escapes of surrogates that are no half of a pair, so far
};

constexpr char kLoneSurrogate[] = "it holds a \\u escape of a lone UTF-16 surrogate, which is no character";

// The hex colour of an entry.
void take_colour(const std::string& hex, PaletteEntry* entry) {
  if (const char* why = parse_hex_colour(hex, &entry->colour))
    entry->problem = "colour " + quoted_for_message(hex) + " is " + why;
}

PaletteEntry entry_of_object(const JsonValue& item) {
  PaletteEntry entry;
  entry.place = {PalettePlace::Kind::line, item.line};
  if (item.kind != JsonValue::Kind::object) {
    entry.problem = "an element of the array is not an object with a \"name\" and a \"hex\"";
    return entry;
  }
  const std::string *name = nullptr, *hex = nullptr;
  for (const auto& [key, text] : item.strings) {
    if (key == "name" && name == nullptr) name = &text;
    if (key == "hex" && hex == nullptr) hex = &text;
  }
  if (name == nullptr || hex == nullptr) {
    entry.problem = name == nullptr ? "an object has no \"name\" string" : "an object has no \"hex\" string";
    return entry;
  }
  entry.name = *name;
  take_colour(*hex, &entry);
  return entry;
}

}  // namespace

PaletteContents read_json_palette(std::string_view text) {
  PaletteContents contents;
  JsonParser parser(text);
  bool ok;
  if (parser.take('[')) {
    ok = parser.elements([&](JsonValue item, bool lone) {
      PaletteEntry entry = entry_of_object(item);
      if (lone) entry.problem = kLoneSurrogate;
      contents.entries.push_back(std::move(entry));
    });
  } else if (parser.take('{')) {
    ok = parser.members(
        [&](std::string key, JsonValue item, bool lone) {
          PaletteEntry entry;
          entry.place = {PalettePlace::Kind::line, item.line};
          entry.name = std::move(key);
          if (item.kind != JsonValue::Kind::string) {
            entry.problem = "its value is not a hex colour string";
          } else {
            take_colour(item.text, &entry);
          }
          if (lone) entry.problem = kLoneSurrogate;
          contents.entries.push_back(std::move(entry));
        },
        0);
  } else {
    ok = parser.fail("it is neither an array nor an object");
  }
  if (ok && !parser.at_end()) ok = parser.fail("more follows the end of the palette");
  if (!ok)
    contents.entries.push_back({{PalettePlace::Kind::line, parser.line()}, {}, {}, "not JSON: " + parser.error()});
  return contents;
}

}  // namespace tintab
