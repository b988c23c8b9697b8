// finding_formats.h - the forms tintab-lint writes its findings in: lines
// for people ("LIST:LINE: message"), JSON Lines, GitHub Actions workflow
// commands and a SARIF 2.1.0 log. Pure: each writer appends to a string
// that the run writes out.
#ifndef TINTAB_FINDING_FORMATS_H
#define TINTAB_FINDING_FORMATS_H

#include <cstdint>
#include <string>
#include <string_view>

#include "list_lint.h"

namespace tintab {

enum class LintFormat { text, json, github, sarif };

// Writes the findings of a run in one format, the same findings in the
// same order whatever the format.
class FindingWriter {
 public:
  // `distance` is the run's --distance, which a near pair's difference is
  // written against (as its message gives it).
  FindingWriter(LintFormat format, double distance) : format_(format), distance_(distance) {}

  // What comes before the first finding (SARIF: the log's head and its rules).
  void begin(std::string* out);
  // One finding of the list at `path`, as the run names it: for text, the
  // path as it is to be shown; for the others, as given.
  void add(std::string* out, std::string_view path, const Finding& f);
  // What comes after the last (SARIF: whether the run went well, and the
  // log's end). `successful` is false when a list could not be read whole.
  void end(std::string* out, bool successful);

 private:
  LintFormat format_;
  double distance_;
  bool first_ = true;
};

// GitHub Actions' escaping of a workflow command's message: "%" as %25,
// CR as %0D, LF as %0A.
std::string github_message_text(std::string_view text);
// And of a property's value: the same, and "," as %2C, ":" as %3A.
std::string github_property_text(std::string_view text);
// A path as a SARIF artifact's URI: a relative reference with every byte
// outside A-Z a-z 0-9 - . _ ~ / written as %XX; an absolute path as a file: URI.
std::string sarif_uri(std::string_view path);

}  // namespace tintab

#endif  // TINTAB_FINDING_FORMATS_H
