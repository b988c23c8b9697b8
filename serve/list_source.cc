// list_source.cc - a colour list read for serving; see list_source.h.
#include "list_source.h"

#include <sys/stat.h>

#include <cerrno>

#include "colour_list_reader.h"
#include "colour_record.h"
#include "list_records.h"
#include "record_load.h"

namespace tintab {
namespace {

// Reads a colour list in one pass, adding each scanned line to a record set and keeping the
// leading comments for parse_list_header(). Records and spellings come out in the set's sorted
// order, with matching indexes. Identities taken before and after the read, and from the path
// again, must agree before any of this is filled in; otherwise the result carries only `error` or
// `changed`.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool same_word(std::string_view x, std::string_view y) {
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (fold_colour_byte(x[i]) != fold_colour_byte(y[i])) return false;
  return true;
}

}  // namespace

ListHeader parse_list_header(const std::vector<std::string_view>& comments) {
  ListHeader header;
  struct Field {
    std::string_view name;
    std::string* value;
  };
  const Field fields[] = {{"title", &header.title},
                          {"description", &header.description},
                          {"source", &header.source},
                          {"license", &header.license},
                          {"url", &header.url}};
  for (std::string_view line : comments) {
    if (line.empty() || line.front() != '!') continue;
    line.remove_prefix(1);
    // Only the first colon splits the line, so "! Source: a: b" gives the name "Source" and the
    // text "a: b".
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trimmed(line.substr(0, colon));
    const std::string_view text = trimmed(line.substr(colon + 1));
    // The first non-empty value wins: after "! Title: Reds", a later "! title: Blues" changes
    // nothing, but an empty "! Title:" leaves the field open for a later line.
    for (const Field& f : fields)
      if (same_word(name, f.name) && f.value->empty()) f.value->assign(text);
  }
  return header;
}

ListSource read_list_source(const std::string& path) {
  ListSource out;
  ColourListReader list;
  if (!list.open(path.c_str())) {
    out.error = errno;
    return out;
  }
  // Taken from the open descriptor before the first read, so a change to the file during the loop
  // can show up against `after`.
  struct stat before;
  if (::fstat(list.fd(), &before) != 0) {
    out.error = errno;
    return out;
  }
  ListRecordSet set;
  std::vector<std::string> comments;
  bool in_header = true;
  std::int64_t line_number = 0;
  std::string_view piece;
  while (list.next(&piece)) {
    const ColourLine line = scan_colour_line(piece);
    set.add(++line_number, line);
    if (line.kind == LineKind::syntax_error || line.kind == LineKind::out_of_range) ++out.skipped_lines;
    // The first line of another kind, even a malformed one, ends the header for good; later
    // comments still go to the set but are not kept as header text.
    if (line.kind != LineKind::comment) {
      in_header = false;
    } else if (in_header) {
      comments.emplace_back(piece);
    }
  }
  if (list.error() != 0) {
    out.error = list.error();
    out.skipped_lines = 0;
    return out;
  }
  struct stat after;
  if (::fstat(list.fd(), &after) != 0) {
    out.error = errno;
    out.skipped_lines = 0;
    return out;
  }
  FileIdentity now;
  out.identity = identity_of(before);
  // A path that names another file now, or a file that grew or was
  // written meanwhile: what was read may be half of either.
  if (!file_identity(path, &now) || !(now == out.identity) || !(identity_of(after) == out.identity)) {
    out.changed = true;
    out.skipped_lines = 0;
    return out;
  }
  // Views are made only now that `comments` has stopped growing, because a reallocation could move
  // the characters of short strings and leave views dangling.
  const std::vector<std::string_view> views(comments.begin(), comments.end());
  out.header = parse_list_header(views);
  std::vector<ListRecord> records = set.take_sorted();
  out.records.reserve(records.size());
  out.spellings.reserve(records.size());
  for (ListRecord& r : records) {
    unsigned char bytes[kColourValueSize];
    encode_intensities(r.intensities.red, r.intensities.green, r.intensities.blue, bytes);
    // The length is passed explicitly because the encoded bytes are not a terminated string, and a
    // zero byte among them must not cut the value short.
    out.records.push_back({std::move(r.key), std::string(reinterpret_cast<const char*>(bytes), kColourValueSize)});
    out.spellings.push_back(std::move(r.name));
  }
  return out;
}

}  // namespace tintab
