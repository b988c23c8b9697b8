// csv_text.cc - RFC 4180 fields and records; see csv_text.h.
#include "csv_text.h"

namespace tintab {

// Quotes single fields for writing and reads a text back record by record. next() and
// skip_to_next_line() share at_, the next byte to read, and line_, the line that byte is on, so a
// step that moves at_ past an LF must count it too. A spoiled record also comes back with true, so
// a caller has to look at its problem as well as at the result.
std::string csv_field(std::string_view text) {
  const bool edge_blank =
      !text.empty() && (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t');
  if (!edge_blank && text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

void CsvReader::skip_to_next_line() {
  const std::size_t end = text_.find('\n', at_);
  at_ = end == std::string_view::npos ? text_.size() : end + 1;
  if (end != std::string_view::npos) ++line_;
}

bool CsvReader::next(CsvRecord* record) {
  // Empty lines are no records.
  while (at_ < text_.size() && (text_[at_] == '\n' || text_.substr(at_, 2) == "\r\n")) {
    at_ += text_[at_] == '\n' ? 1 : 2;
    ++line_;
  }
  if (at_ >= text_.size()) return false;
  *record = CsvRecord();
  record->line = line_;
  std::string field;
  while (true) {
    if (at_ < text_.size() && text_[at_] == '"') {
      // A quoted field, up to the quote that is not doubled.
      const std::size_t opened_line = line_;
      ++at_;
      bool closed = false;
      while (at_ < text_.size()) {
        const char c = text_[at_++];
        if (c == '"') {
          if (at_ < text_.size() && text_[at_] == '"') {
            field += '"';
            ++at_;
            continue;
          }
          closed = true;
          break;
        }
        if (c == '\n') ++line_;
        field += c;
      }
      if (!closed) {
        // The text is used up here, so the next call returns false.
        record->problem = "a quoted field opened on line " + std::to_string(opened_line) + " is never closed";
        return true;
      }
      const bool at_end =
          at_ >= text_.size() || text_[at_] == ',' || text_[at_] == '\n' || text_.substr(at_, 2) == "\r\n";
      if (!at_end) {
        record->problem = "bytes after a closing quote, where a comma or the line's end belongs";
        // LFs inside the quoted field are already passed and counted, so the skip starts after the
        // closing quote.
        skip_to_next_line();
        return true;
      }
    } else {
      // An unquoted field, up to a comma or the line's end.
      while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\n' && text_.substr(at_, 2) != "\r\n") {
        if (text_[at_] == '"') {
          record->problem = "a quote inside a field that does not start with one";
          skip_to_next_line();
          return true;
        }
        field += text_[at_++];
      }
    }
    record->fields.push_back(std::move(field));
    // A moved-from string has unspecified contents, so it is emptied before the next field is
    // added to it.
    field.clear();
    if (at_ >= text_.size()) return true;
    if (text_[at_] == ',') {
      ++at_;
      // A comma promises another field even at the end of the text: "a," gives "a" and an empty
      // field.
      continue;
    }
    at_ += text_[at_] == '\n' ? 1 : 2;
    ++line_;
    return true;
  }
}

}  // namespace tintab
