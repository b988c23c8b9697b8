// ase_codec.h - Adobe Swatch Exchange (.ase) files, version 1.0: writing
// RGB swatches, with groups, and reading back every swatch a file holds.
// tintab-dump's ase format writes with it and tintab-import reads with it;
// the byte layout is written down once, in ase_codec.cc. Pure: no I/O.
#ifndef TINTAB_ASE_CODEC_H
#define TINTAB_ASE_CODEC_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "colour_record.h"

namespace tintab {

// Builds a file in memory: the header's block count is known only at the end.
class AseWriter {
 public:
  // Why `name` (UTF-8) cannot be a swatch's or a group's name, or nullptr:
  // it must be valid UTF-8 and short enough for the 16-bit length field.
  static const char* name_reason(std::string_view name);

  // Each name must pass name_reason().
  void begin_group(std::string_view name);
  void end_group();
  // An RGB swatch of 8-bit intensities, as a normal (process) colour.
  void colour(std::string_view name, const ColourValue& intensities);

  // The whole file.
  std::string bytes() const;

 private:
  void block(std::uint16_t type, const std::string& body);

  std::string blocks_;
  std::uint32_t count_ = 0;
};

// One colour block of a file, numbered from 1 in file order.
struct AseSwatch {
  std::size_t number = 0;
  std::string name;      // as UTF-8
  std::string model;     // "RGB", "CMYK", "LAB", "Gray", or the four bytes as they are
  ColourValue colour{};  // 8-bit intensities; for an RGB swatch without a problem
  std::string problem;   // why it gives no colour here; empty when it does
};

// What a whole file holds.
struct AseContents {
  std::vector<AseSwatch> swatches;
  // Why the file, or the rest of it after the last swatch, cannot be read:
  // not an ASE file, another version, blocks cut short. Empty when whole.
  std::string problem;
};

// True when `bytes` start as an ASE file does.
bool looks_like_ase(std::string_view bytes);

// Reads every block. Groups are passed through; their swatches come in
// order with the others. A swatch whose name is not UTF-16 text, or whose
// values are outside 0..1, comes with its problem; so does one of another
// colour model than RGB (named in `model`). A block cut short, or fewer
// blocks than the header counts, ends the reading with `problem`.
AseContents read_ase(std::string_view bytes);

}  // namespace tintab

#endif  // TINTAB_ASE_CODEC_H
