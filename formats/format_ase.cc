// format_ase.cc - records as an Adobe Swatch Exchange 1.0 file
// (ase_codec.h), which Adobe's tools and Affinity read: an RGB swatch a
// record, named by its key; after --near=-, a group for each colour asked
// about, named "#rrggbb", holding its answers. The file is binary, made in
// memory and written at the end. A key that is not UTF-8 cannot be a
// swatch's name.
#include <cstdio>
#include <string>

#include "ase_codec.h"
#include "colour_text.h"
#include "output_format.h"

namespace tintab {
namespace {

class AseFormat final : public StreamFormat {
 public:
  using StreamFormat::StreamFormat;

  const char* unshowable_reason(std::string_view key, const ColourValue&) const override {
    return AseWriter::name_reason(key);
  }
  void begin() override {}
  void query(std::size_t, const ColourValue& c) override {
    if (in_group_) file_.end_group();
    file_.begin_group(hex_colour(c));
    in_group_ = true;
  }
  void record(std::string_view key, const ColourValue& c, double) override { file_.colour(key, c); }
  void end() override {
    if (in_group_) file_.end_group();
    in_group_ = false;
    write(file_.bytes());
  }

 private:
  AseWriter file_;
  bool in_group_ = false;
};

}  // namespace

std::unique_ptr<OutputFormat> make_ase_format(const FormatSettings& settings, std::FILE* out) {
  return std::make_unique<AseFormat>(settings, out);
}

}  // namespace tintab
