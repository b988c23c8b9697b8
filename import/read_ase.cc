// read_ase.cc - an Adobe Swatch Exchange file (ase_codec.h): its RGB
// swatches, each named by its entry number; swatches of other models are
// reported by name and model and left out.
#include "ase_codec.h"
#include "palette_read.h"

namespace tintab {

PaletteContents read_ase_palette(std::string_view bytes) {
  PaletteContents contents;
  AseContents file = read_ase(bytes);
  for (AseSwatch& swatch : file.swatches)
    contents.entries.push_back(
        {{PalettePlace::Kind::entry, swatch.number}, std::move(swatch.name), swatch.colour, std::move(swatch.problem)});
  if (!file.problem.empty()) contents.entries.push_back({{PalettePlace::Kind::entry, 0}, {}, {}, file.problem});
  return contents;
}

}  // namespace tintab
