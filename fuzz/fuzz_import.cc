// fuzz_import.cc - libFuzzer target for tintab-import's palette readers and
// the CSV and ASE codecs they share with tintab-dump: any bytes in any
// format are read without a crash, every entry's place lies in the file,
// the colours an ASE file gives are written and read back as the same
// swatches, and the fields of every CSV record read back the same once
// written with csv_field().
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ase_codec.h"
#include "csv_text.h"
#include "palette_read.h"
#include "utf8_text.h"

namespace {
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_import: %s\n", what);
  std::abort();
}

void check_ase(std::string_view bytes) {
  const tintab::AseContents file = tintab::read_ase(bytes);
  tintab::AseWriter writer;
  std::size_t written = 0;
  for (const tintab::AseSwatch& swatch : file.swatches) {
    if (!swatch.problem.empty() || tintab::AseWriter::name_reason(swatch.name) != nullptr) continue;
    writer.colour(swatch.name, swatch.colour);
    ++written;
  }
  const tintab::AseContents back = tintab::read_ase(writer.bytes());
  if (!back.problem.empty() || back.swatches.size() != written) fail("an ASE file written does not read back whole");
  std::size_t i = 0;
  for (const tintab::AseSwatch& swatch : file.swatches) {
    if (!swatch.problem.empty() || tintab::AseWriter::name_reason(swatch.name) != nullptr) continue;
    const tintab::AseSwatch& again = back.swatches[i++];
    if (again.name != swatch.name || !again.problem.empty() || again.model != "RGB" ||
        !tintab::same_intensities(again.colour, swatch.colour))
      fail("an ASE swatch reads back as another");
  }
}

void check_csv(std::string_view text) {
  tintab::CsvReader reader(text);
  tintab::CsvRecord record;
  while (reader.next(&record)) {
    if (!record.problem.empty()) continue;
    std::string line;
    for (std::size_t i = 0; i < record.fields.size(); ++i)
      line += (i > 0 ? "," : "") + tintab::csv_field(record.fields[i]);
    line += "\r\n";
    tintab::CsvReader again(line);
    tintab::CsvRecord back;
    // A record of one empty field is an empty line, which is no record.
    const bool empty_line = record.fields.size() == 1 && record.fields[0].empty();
    if (empty_line) continue;
    if (!again.next(&back) || !back.problem.empty() || back.fields != record.fields)
      fail("a CSV record written with csv_field() reads back as another");
  }
}
}  // namespace

// Input: a byte that picks the format, then the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto formats = tintab::palette_formats();
  const tintab::PaletteFormatEntry& format = formats[data[0] % formats.size()];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  std::size_t lines = 1;
  for (const char c : bytes) lines += c == '\n' ? 1 : 0;
  const tintab::PaletteContents contents = format.read(bytes);
  for (const tintab::PaletteEntry& entry : contents.entries) {
    if (entry.place.kind == tintab::PalettePlace::Kind::line && entry.place.number > lines)
      fail("an entry past the file's lines");
    if (entry.problem.empty() && (entry.colour.red > 255 || entry.colour.green > 255 || entry.colour.blue > 255))
      fail("an intensity past 255");
  }
  (void)tintab::guess_palette_format(bytes, "x");
  if (format.format == tintab::PaletteFormat::ase) check_ase(bytes);
  if (format.format == tintab::PaletteFormat::csv) check_csv(bytes);
  return 0;
}
