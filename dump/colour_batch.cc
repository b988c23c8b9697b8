// colour_batch.cc - the lines of colours of --near=-; see colour_batch.h.
#include "colour_batch.h"

#include "colour_text.h"
#include "utf8_text.h"

namespace tintab {

// Consumes the view from the front, a line at a time, and puts each line that is not blank into
// either the queries or the faults, so a bad line does not stop the ones after it.
ColourBatch parse_colour_batch(std::string_view text) {
  ColourBatch batch;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without the npos case, npos + 1 would wrap to 0 and the last line would be read forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    const ColourReading reading = read_colour(line);
    const ColourValue& c = reading.colour;
    const std::optional<Rgb8> colour =
        reading.outcome == ColourOutcome::colour ? rgb8_from_ints(c.red, c.green, c.blue) : std::nullopt;
    if (colour) {
      batch.queries.push_back({number, *colour});
    } else {
      batch.faults.push_back({number, "bad colour " + quoted_for_message(line) + ": " + reading.why});
    }
  }
  return batch;
}

}  // namespace tintab
