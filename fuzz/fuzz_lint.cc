// fuzz_lint.cc - libFuzzer target for tintab-lint and tintab-diff's pure
// parts: any bytes as a colour list are checked without a crash, every
// finding lies on a line of the list, in line order, and the list's
// records compared with themselves give no difference, plain or as an update,
// and tintab-diff's record set holds exactly the records that lint's does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "colour_scan.h"
#include "fgets_reference.h"
#include "list_lint.h"
#include "list_records.h"
#include "record_diff.h"

namespace {
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_lint: %s\n", what);
  std::abort();
}
}  // namespace

// Input: a byte that sets the near-duplicate distance (0 to 5.1), then the list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const double distance = data[0] / 50.0;
  const std::vector<std::string> pieces = tintab::test::fgets_pieces(data + 1, size - 1);

  const std::vector<tintab::Finding> findings = tintab::lint_pieces(pieces, distance);
  std::int64_t last = 0;
  for (const tintab::Finding& f : findings) {
    if (f.line < 1 || f.line > static_cast<std::int64_t>(pieces.size())) fail("a finding past the list's lines");
    if (f.line < last) fail("findings out of line order");
    if (f.message.empty()) fail("a finding without words");
    last = f.line;
  }

  tintab::ListRecordSet set;
  tintab::RecordSet records;
  std::int64_t n = 0;
  for (const std::string& p : pieces) {
    const tintab::ColourLine line = tintab::scan_colour_line(p);
    set.add(++n, line);
    if (line.kind == tintab::LineKind::entry) records.store_name(line.name, tintab::intensities_of(line));
  }
  const std::vector<tintab::ListRecord> sorted = set.take_sorted();
  if (sorted.size() != records.size()) fail("the diff's records are not lint's");
  for (const tintab::ListRecord& r : sorted) {
    const tintab::DiffRecord* found = records.find(r.key);
    if (found == nullptr || !tintab::same_intensities(found->colour, r.intensities) || found->spelling != r.name)
      fail("the diff's records are not lint's");
  }
  for (const bool update : {false, true}) {
    const tintab::DiffResult same = tintab::diff_records(records, records, {update, true});
    if (!same.differences.empty()) fail("a list differs from itself");
    if (same.counts.unchanged != records.size()) fail("a list's records are not all unchanged against themselves");
  }
  return 0;
}
