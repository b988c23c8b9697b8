// list_lint.cc - the colour list checks; see list_lint.h.
#include "list_lint.h"

#include <algorithm>
#include <cstdio>

#include "colour_list_reader.h"
#include "colour_scan.h"
#include "list_line.h"
#include "near_pairs.h"
#include "utf8_text.h"

namespace tintab {

std::string finding_count_text(FindingKind kind, std::size_t count) {
  static const char* const kWords[kFindingKinds][2] = {
      {"syntax error", "syntax errors"},
      {"value out of range", "values out of range"},
      {"replaced key", "replaced keys"},
      {"plain repeat", "plain repeats"},
      {"list with carriage returns", "lists with carriage returns"},
      {"name ending in blanks", "names ending in blanks"},
      {"name with control bytes", "names with control bytes"},
      {"name not in UTF-8", "names not in UTF-8"},
      {"name with C1 or bidi controls", "names with C1 or bidi controls"},
      {"long line", "long lines"},
      {"near duplicate", "near duplicates"},
  };
  return std::to_string(count) + " " + kWords[static_cast<std::size_t>(kind)][count == 1 ? 0 : 1];
}

namespace {

// "the C1 control U+009B", "the bidi controls U+202E and U+2066".
std::string control_names(const std::vector<char32_t>& controls) {
  const bool all_c1 = std::all_of(controls.begin(), controls.end(), [](char32_t c) { return c <= 0x9f; });
  const bool no_c1 = std::none_of(controls.begin(), controls.end(), [](char32_t c) { return c <= 0x9f; });
  std::string text = all_c1 ? "the C1 control" : no_c1 ? "the bidi control" : "the C1 and bidi control";
  if (controls.size() > 1) text += 's';
  for (std::size_t i = 0; i < controls.size(); ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(controls[i]));
    text += i == 0 ? " " : i + 1 == controls.size() ? " and " : ", ";
    text += code;
  }
  return text;
}

}  // namespace

ListLinter::ListLinter(double distance) : distance_(distance) {}

void ListLinter::piece(std::string_view piece) {
  ++line_;
  if (pending_long_) {
    findings_.push_back({line_ - 1, FindingKind::long_line,
                         "line longer than the " + std::to_string(kPieceLimit) +
                             " bytes tintab reads at once: it is cut after byte " + std::to_string(kPieceLimit) +
                             ", and the rest becomes line " + std::to_string(line_) + " of its own"});
  }
  pending_long_ = piece.size() == kPieceLimit && piece.back() != '\n';

  const ColourLine line = scan_colour_line(piece);
  switch (line.kind) {
    case LineKind::comment:
      return;
    case LineKind::syntax_error:
      findings_.push_back({line_, FindingKind::syntax_error, "syntax error"});
      return;
    case LineKind::out_of_range:
      findings_.push_back({line_, FindingKind::out_of_range, "value for " + escape_for_message(line.name) + " out of range"});
      return;
    case LineKind::entry:
      break;
  }

  // Quoted only for a finding: most lines have none.
  const auto quoted = [&] { return quoted_for_message(line.name); };
  if (const ListRecord* earlier = records_.add(line_, line)) {
    const ColourValue now = intensities_of(line);
    const std::string where = "line " + std::to_string(earlier->line);
    const std::string spelt = earlier->name == line.name ? "" : " (" + quoted_for_message(earlier->name) + ")";
    if (same_intensities(earlier->intensities, now)) {
      findings_.push_back({line_, FindingKind::repeat, quoted() + " repeats " + where + spelt + " with the same colour"});
    } else {
      findings_.push_back({line_, FindingKind::replaced_key,
                           quoted() + " has the key of " + quoted_for_message(earlier->name) + " on " + where +
                               ": this line wins, " + intensities_text(now) + " replaces " +
                               intensities_text(earlier->intensities)});
    }
  }

  std::string_view name = line.name;
  if (name.back() == '\r') {
    if (cr_names_++ == 0) {
      cr_finding_ = findings_.size();
      findings_.push_back({line_, FindingKind::carriage_return, ""});
    }
    name.remove_suffix(1);
  }
  std::size_t end = name.size();
  while (end > 0 && (name[end - 1] == ' ' || name[end - 1] == '\t')) --end;
  if (end < name.size())
    findings_.push_back({line_, FindingKind::trailing_blank, quoted() + " ends in blanks, which tintab keeps in its key"});
  const std::string_view body = name.substr(0, end);
  if (std::any_of(body.begin(), body.end(), is_control_byte))
    findings_.push_back(
        {line_, FindingKind::control_byte, quoted() + " holds control bytes, which tintab keeps in its key"});
  if (!is_valid_utf8(line.name))
    findings_.push_back({line_, FindingKind::not_utf8, quoted() + " holds bytes that are not UTF-8"});
  if (const std::vector<char32_t> controls = c1_and_bidi_controls(line.name); !controls.empty())
    findings_.push_back({line_, FindingKind::c1_or_bidi, quoted() + " holds " + control_names(controls) +
                                                             ", which terminals and text views act on instead of showing"});
}

std::vector<Finding> ListLinter::finish(bool whole) {
  if (cr_names_ != 0) {
    findings_[cr_finding_].message =
        std::to_string(cr_names_) + (cr_names_ == 1 ? " name ends" : " names end") +
        " in a carriage return (Windows line ends), the first here; tintab keeps it in the key; "
        "mend the list with sed 's/\\r$//'";
  }
  if (whole && distance_ > 0) {
    const std::vector<ListRecord>& stored = records_.records();
    std::vector<ColourValue> colours;
    colours.reserve(stored.size());
    for (const ListRecord& r : stored) colours.push_back(r.intensities);
    struct Near {
      const ListRecord* earlier;
      const ListRecord* later;
      double difference;
    };
    std::vector<Near> found;
    for (const NearPair& p : near_pairs(colours, distance_)) {
      const ListRecord* a = &stored[p.first];
      const ListRecord* b = &stored[p.second];
      if (a->line > b->line) std::swap(a, b);
      found.push_back({a, b, p.difference});
    }
    std::sort(found.begin(), found.end(), [](const Near& x, const Near& y) {
      return x.later->line != y.later->line ? x.later->line < y.later->line : x.earlier->line < y.earlier->line;
    });
    for (const Near& n : found)
      findings_.push_back({n.later->line, FindingKind::near_duplicate,
                           quoted_for_message(n.later->name) + " is a near duplicate of " + quoted_for_message(n.earlier->name) +
                               " on line " + std::to_string(n.earlier->line) + ": they differ by " +
                               difference_text(n.difference) + " (CIEDE2000)"});
  }
  // A line's near duplicates, in the order of their earlier lines, follow its own findings.
  std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& x, const Finding& y) {
    if (x.line != y.line) return x.line < y.line;
    return x.kind == FindingKind::near_duplicate ? false : y.kind == FindingKind::near_duplicate;
  });
  return std::move(findings_);
}

std::vector<Finding> lint_pieces(const std::vector<std::string>& pieces, double distance) {
  ListLinter linter(distance);
  for (const std::string& p : pieces) linter.piece(p);
  return linter.finish();
}

}  // namespace tintab
