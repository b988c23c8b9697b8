// ase_codec.cc - the Adobe Swatch Exchange 1.0 layout, encoded and decoded
// here and nowhere else. Every number is big-endian.
//
//   file    "ASEF"                   4 bytes, the signature
//           major version  uint16    1
//           minor version  uint16    0
//           block count    uint32    every block below, group ends included
//           blocks
//
//   block   type           uint16    0x0001 colour, 0xc001 group start, 0xc002 group end
//           length         uint32    the bytes of the block that follow
//           body           `length` bytes
//
//   colour body            name, then
//           model          4 bytes   "RGB ", "CMYK", "LAB " or "Gray"
//           values         float32s  3 for RGB (0..1 each), 4 for CMYK,
//                                    3 for LAB, 1 for Gray
//           colour type    uint16    0 global, 1 spot, 2 normal
//   group start body       name
//   group end body         nothing (length 0)
//
//   name    units          uint16    the UTF-16 code units that follow,
//                                    the closing zero unit included
//           text           UTF-16BE, then a zero unit
//
// A body may hold bytes after what is listed; a reader passes over them.
#include "ase_codec.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "utf8_text.h"

namespace tintab {
namespace {

constexpr std::uint16_t kColourBlock = 0x0001, kGroupStart = 0xc001, kGroupEnd = 0xc002;
constexpr std::uint16_t kNormalColour = 2;

void put16(std::string* out, std::uint16_t v) {
  out->push_back(static_cast<char>(v >> 8));
  out->push_back(static_cast<char>(v & 0xff));
}

void put32(std::string* out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v >> 16));
  put16(out, static_cast<std::uint16_t>(v & 0xffff));
}

// UTF-8 (checked by name_reason()) as UTF-16 code units.
std::vector<std::uint16_t> utf16_units(std::string_view text) {
  std::vector<std::uint16_t> units;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_sequence_length(text, at);
    const char32_t c = utf8_code_point(text, at, length);
    at += length;
    if (c < 0x10000) {
      units.push_back(static_cast<std::uint16_t>(c));
    } else {
      units.push_back(static_cast<std::uint16_t>(0xd800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xdc00 + ((c - 0x10000) & 0x3ff)));
    }
  }
  return units;
}

void put_name(std::string* out, std::string_view name) {
  const std::vector<std::uint16_t> units = utf16_units(name);
  put16(out, static_cast<std::uint16_t>(units.size() + 1));
  for (const std::uint16_t unit : units) put16(out, unit);
  put16(out, 0);
}

// Reads big-endian numbers from a span of bytes, failing once past its end.
class ByteCursor {
 public:
  explicit ByteCursor(std::string_view bytes) : bytes_(bytes) {}
  bool has(std::size_t n) const { return bytes_.size() - at_ >= n; }
  bool read16(std::uint16_t* v) {
    if (!has(2)) return false;
    *v = static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
    at_ += 2;
    return true;
  }
  bool read32(std::uint32_t* v) {
    std::uint16_t hi = 0, lo = 0;
    if (!has(4)) return false;
    read16(&hi);
    read16(&lo);
    *v = static_cast<std::uint32_t>(hi) << 16 | lo;
    return true;
  }
  bool take(std::size_t n, std::string_view* out) {
    if (!has(n)) return false;
    *out = bytes_.substr(at_, n);
    at_ += n;
    return true;
  }
  std::size_t at() const { return at_; }
  bool done() const { return at_ == bytes_.size(); }

 private:
  unsigned byte(std::size_t i) const { return static_cast<unsigned char>(bytes_[at_ + i]); }
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// A name field as UTF-8; false when it runs past the body, or (with
// `*problem` set) when it is not UTF-16 text. The closing zero unit is
// taken off; a zero unit before it stays in the name, for its reader to refuse.
bool read_name(ByteCursor* body, std::string* name, std::string* problem) {
  std::uint16_t count;
  if (!body->read16(&count)) return false;
  std::vector<std::uint16_t> units(count);
  for (std::uint16_t& unit : units)
    if (!body->read16(&unit)) return false;
  if (!units.empty() && units.back() == 0) units.pop_back();
  name->clear();
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < units.size() && units[i + 1] >= 0xdc00 && units[i + 1] <= 0xdfff) {
      c = 0x10000 + ((c - 0xd800) << 10) + (units[++i] - 0xdc00);
    } else if (c >= 0xd800 && c <= 0xdfff) {
      *problem = "its name holds a lone UTF-16 surrogate, which is no character";
    }
    append_utf8(name, c);
  }
  return true;
}

// How many values a model has, or 0 for one this reader does not know.
std::size_t model_values(std::string_view model) {
  if (model == "RGB " || model == "LAB ") return 3;
  if (model == "CMYK") return 4;
  if (model == "Gray") return 1;
  return 0;
}

std::string model_words(std::string_view model) {
  std::string words(model);
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return escape_for_message(words);
}

// One colour block's body.
AseSwatch read_colour(std::string_view bytes, std::size_t number) {
  AseSwatch swatch;
  swatch.number = number;
  ByteCursor body(bytes);
  std::string name_problem;
  std::string_view model;
  if (!read_name(&body, &swatch.name, &name_problem) || !body.take(4, &model)) {
    swatch.problem = "its block is too short for its name and colour model";
    return swatch;
  }
  swatch.model = model_words(model);
  const std::size_t count = model_values(model);
  if (count == 0) {
    swatch.problem = "its colour model \"" + swatch.model + "\" is not one ASE defines";
    return swatch;
  }
  float values[4];
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t raw;
    if (!body.read32(&raw)) {
      swatch.problem = "its block is too short for its " + swatch.model + " values";
      return swatch;
    }
    values[i] = std::bit_cast<float>(raw);
  }
  if (!name_problem.empty()) {
    swatch.problem = name_problem;
    return swatch;
  }
  if (model != "RGB ") {
    swatch.problem = "it is a " + swatch.model +
                     " colour; only RGB colours are read, since another model has no "
                     "one sRGB colour without a colour profile";
    return swatch;
  }
  std::uint16_t v[3];
  for (std::size_t i = 0; i < 3; ++i) {
    if (!(values[i] >= 0.0f && values[i] <= 1.0f)) {
      swatch.problem = "its RGB values are not all from 0 to 1";
      return swatch;
    }
    v[i] = static_cast<std::uint16_t>(std::lround(static_cast<double>(values[i]) * 255.0));
  }
  swatch.colour = {v[0], v[1], v[2]};
  return swatch;
}

}  // namespace

const char* AseWriter::name_reason(std::string_view name) {
  if (!is_valid_utf8(name)) return "its key is not valid UTF-8";
  if (utf16_units(name).size() + 1 > 0xffff) return "its key is too long for a swatch's name";
  return nullptr;
}

void AseWriter::block(std::uint16_t type, const std::string& body) {
  put16(&blocks_, type);
  put32(&blocks_, static_cast<std::uint32_t>(body.size()));
  blocks_ += body;
  ++count_;
}

void AseWriter::begin_group(std::string_view name) {
  std::string body;
  put_name(&body, name);
  block(kGroupStart, body);
}

void AseWriter::end_group() { block(kGroupEnd, {}); }

void AseWriter::colour(std::string_view name, const ColourValue& c) {
  std::string body;
  put_name(&body, name);
  body += "RGB ";
  for (const std::uint16_t v : {c.red, c.green, c.blue})
    put32(&body, std::bit_cast<std::uint32_t>(static_cast<float>(v) / 255.0f));
  put16(&body, kNormalColour);
  block(kColourBlock, body);
}

std::string AseWriter::bytes() const {
  std::string file = "ASEF";
  put16(&file, 1);
  put16(&file, 0);
  put32(&file, count_);
  return file + blocks_;
}

bool looks_like_ase(std::string_view bytes) { return bytes.starts_with("ASEF"); }

AseContents read_ase(std::string_view bytes) {
  AseContents contents;
  ByteCursor file(bytes);
  std::string_view signature;
  std::uint16_t major = 0, minor = 0;
  std::uint32_t count = 0;
  if (!file.take(4, &signature) || signature != "ASEF") {
    contents.problem = "it does not start with \"ASEF\", so it is no ASE file";
    return contents;
  }
  if (!file.read16(&major) || !file.read16(&minor) || !file.read32(&count)) {
    contents.problem = "its header is cut short";
    return contents;
  }
  if (major != 1) {
    contents.problem = "it is ASE version " + std::to_string(major) + "." + std::to_string(minor) + ", not 1.x";
    return contents;
  }
  std::size_t colours = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t offset = file.at();
    std::uint16_t type;
    std::uint32_t length;
    std::string_view body;
    if (!file.read16(&type) || !file.read32(&length) || !file.take(length, &body)) {
      contents.problem = "block " + std::to_string(i + 1) + " of " + std::to_string(count) + " (at byte " +
                         std::to_string(offset) + ") is cut short by the end of the file";
      return contents;
    }
    if (type == kColourBlock) contents.swatches.push_back(read_colour(body, ++colours));
    // Group starts and ends, and blocks of other types, hold no colour.
  }
  if (!file.done()) contents.problem = "bytes follow the last of its " + std::to_string(count) + " blocks";
  return contents;
}

}  // namespace tintab
