// tintab_dump.cc - prints the records of a colour database.
//
//   tintab-dump [--format=F] [--colour=always|never|auto] BASE [NAME...]
//   tintab-dump [--format=F] [--colour=always|never|auto] --near=COLOUR [--count=N] BASE
//   tintab-dump [--format=F] [--colour=always|never|auto] --near=- [--count=N | --unique] BASE < COLOURS
//   tintab-dump --salvage BASE
//
// With no NAME, every record is printed, sorted by key bytes, as the line
// "R G B key" that tintab reads back. With names, each one's record is
// printed in the order given, found with tintab's folding. With --near, the
// N records nearest to COLOUR by CIEDE2000 are printed, nearest first, each
// line the difference, a tab and the record's line (COLOUR in the sRGB forms
// or the CSS Color 4 ones, read_colour() in colour_text.h); the records are read
// into a snapshot first, and no lock is held while colours are named. With
// --near=-, each colour of standard input is named so, each answer line
// after the query as #rrggbb and a tab; --unique gives every colour a name
// of its own, with the least total difference. On a terminal (or with
// --colour=always) each record's line starts with a swatch of the colour.
// --format=html, gpl, json, csv or ase writes the same records as a colour
// chart page, a GIMP palette, JSON, CSV or an Adobe swatch file instead
// (formats/, named in format_table.h); a binary one is never written to a
// terminal.
// On a terminal (or painted), names are escaped (escape_for_terminal() in
// utf8_text.h); sent to a file or a pipe, a list keeps every byte of every key.
// With --salvage, the records that a damaged database still holds are
// rescued from a private copy and printed as the plain dump prints them.
//
// A database that the provider cannot read whole is reported as damaged,
// with what was read before the error, and the status is 1.
//
// Exit status: 0 when everything asked for was shown; 1 after a usage
// error, a database that cannot be opened, a missing name, a record that
// cannot be shown faithfully, a line of --near=- that is not a colour, more
// colours than --unique can name, or a failed write.
#include "tintab_dump.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "colour_batch.h"
#include "colour_db.h"
#include "colour_snapshot.h"
#include "command_line.h"
#include "damage_message.h"
#include "dump_request.h"
#include "error_text.h"
#include "list_line.h"
#include "output_format.h"
#include "salvage.h"
#include "utf8_text.h"

namespace tintab {
namespace {

// What a key that ends in a CR tells, and how to mend it.
constexpr char kCrLfMend[] =
    "the list had CR LF line ends; run sed 's/\\r$//' on the list, then build the database again";

struct Dump {
  const char* program;
  OutputFormat* format;
  int status = 0;
  std::size_t refused_with_cr = 0;  // records the format refused whose keys end in a CR

  // Shows a record that a colour list line shows, unless the format cannot
  // (a key that is not UTF-8 in JSON); true when shown.
  bool show(std::string_view key, const ColourValue& c, double difference = 0.0) {
    if (const char* why = format->unshowable_reason(key, c)) {
      if (key.ends_with('\r')) ++refused_with_cr;
      report_unshowable(key, why);
      return false;
    }
    format->record(key, c, difference);
    return true;
  }

  void report_unshowable(std::string_view key, const char* why) {
    std::fprintf(stderr, "%s:  record \"%s\" cannot be shown: %s\n", program, escape_for_message(key).c_str(), why);
    status = 1;
  }

  // A read the provider cut short: what was shown before it stays, and the
  // status says that it is not all.
  void report_damage(const std::string& base, const ReadStatus& read) {
    std::fprintf(stderr, "%s\n", database_damage_message(program, base, read).c_str());
    status = 1;
  }

  // A check that could not be made of a read that was whole.
  void report_note(const std::string& base, const std::string& note) const {
    if (!note.empty()) std::fprintf(stderr, "%s\n", database_note_message(program, base, note).c_str());
  }

  // Once, after the records a format refused: a list saved with CR LF line
  // ends gives keys that end in a CR, which is why.
  void explain_refused_crs() const {
    if (refused_with_cr == 0) return;
    std::fprintf(stderr, "%s:  %zu of the records above ha%s a key that ends in a carriage return: %s\n", program,
                 refused_with_cr, refused_with_cr == 1 ? "s" : "ve", kCrLfMend);
  }

  // Shows a record, or reports why it cannot be shown; true when shown.
  bool show_record(std::string_view key, std::string_view value) {
    ColourValue c;
    if (const char* why = foreign_record_reason(key, value, &c)) {
      report_unshowable(key, why);
      return false;
    }
    return show(key, c);
  }
};

// The records of --salvage that cannot be told from a freed bucket's, after
// the records rescued, each as a comment line ("! R G B name"), so that a
// list made of the output leaves them out; the number shown.
std::size_t show_uncertain(Dump& dump, const std::vector<std::pair<std::string, std::string>>& uncertain) {
  const bool terminal = is_terminal(stdout);
  std::size_t shown = 0;
  for (const auto& [key, value] : uncertain) {
    ColourValue c;
    if (const char* why = foreign_record_reason(key, value, &c)) {
      dump.report_unshowable(key, why);
      continue;
    }
    const std::string line = "! " + colour_list_line(terminal ? escape_for_terminal(key) : key, c);
    std::fwrite(line.data(), 1, line.size(), stdout);
    ++shown;
  }
  return shown;
}

// --salvage: every record rescued, as the plain dump prints them, and on
// stderr what was rescued and what was lost.
int run_salvage(Dump& dump, const std::string& base) {
  const Salvage salvage = salvage_database(base);
  const std::string name = escape_for_message(base);
  if (salvage.never_built) {
    std::fprintf(stderr, "%s\n", never_built_message(dump.program, base).c_str());
    return 1;
  }
  if (!salvage.failure.empty()) {
    std::fprintf(stderr, "%s:  unable to salvage colour database \"%s\": %s\n", dump.program, name.c_str(),
                 salvage.failure.c_str());
    return 1;
  }
  std::size_t shown = 0;
  for (const auto& [key, value] : salvage.records) shown += dump.show_record(key, value) ? 1 : 0;
  const std::size_t uncertain = show_uncertain(dump, salvage.uncertain);
  const std::size_t unshown = salvage.records.size() + salvage.uncertain.size() - shown - uncertain;
  std::string also;
  if (uncertain != 0)
    also = "; " + std::to_string(uncertain) + (uncertain == 1 ? " more record, which" : " more records, which") +
           " may be a freed bucket's and out of date, " + (uncertain == 1 ? "is" : "are") +
           " given apart as comment lines (\"! \") after the records";
  if (unshown != 0) also += "; " + std::to_string(unshown) + " more cannot be shown, as reported above";
  if (!flush_output(dump.program)) return 1;
  dump.report_note(base, salvage.note);
  if (salvage.whole) {
    std::fprintf(stderr, "%s:  salvaged %zu records from \"%s\", which is whole%s\n", dump.program, shown,
                 name.c_str(), also.c_str());
    return dump.status;
  }
  std::fprintf(stderr,
               "%s:  salvaged %zu records from \"%s\", which is damaged (%s); %zu buckets and %zu records could not "
               "be read%s\n",
               dump.program, shown, name.c_str(), salvage.damage.c_str(), salvage.failed_buckets,
               salvage.failed_records, also.c_str());
  return 1;
}

// Every record, sorted by key bytes.
void show_every_record(Dump& dump, const ColourDatabase& db, const std::string& base) {
  std::vector<std::pair<std::string, std::string>> records;
  const ReadStatus read = db.for_each_record([&](std::string_view key, std::string_view value) {
    records.emplace_back(key, value);
    return true;
  });
  std::sort(records.begin(), records.end());  // char_traits<char> orders as unsigned bytes
  // A walk that a damaged directory sends through a bucket twice is
  // reported by the library; each record is still shown once.
  const auto same_key = [](const auto& x, const auto& y) { return x.first == y.first; };
  records.erase(std::unique(records.begin(), records.end(), same_key), records.end());
  for (const auto& [key, value] : records) dump.show_record(key, value);
  if (!read.ok()) dump.report_damage(base, read);
  dump.report_note(base, read.note);
}

// A name that is not there; said so, and why, when the same key with a CR
// after it is.
void report_missing(Dump& dump, const ColourDatabase& db, const std::string& base, std::string_view name,
                    const std::string& key) {
  dump.status = 1;
  ReadStatus status;
  const std::string with_cr = key + '\r';
  if (db.fetch(with_cr, &status) && status.ok()) {
    std::fprintf(stderr, "%s:  no colour \"%s\" in \"%s\", but \"%s\" is: %s\n", dump.program,
                 escape_for_message(name).c_str(), escape_for_message(base).c_str(),
                 escape_for_message(with_cr).c_str(), kCrLfMend);
    return;
  }
  std::fprintf(stderr, "%s:  no colour \"%s\" in \"%s\"\n", dump.program, escape_for_message(name).c_str(),
               escape_for_message(base).c_str());
}

// Each name's record, in the order given, found with tintab's folding.
void show_names(Dump& dump, const ColourDatabase& db, const DumpRequest& request) {
  std::size_t read = 0;
  for (const std::string& name : request.names) {
    const std::string key = colour_key(name);
    ReadStatus status;
    const std::optional<std::string> value = db.fetch(key, &status);
    if (!status.ok()) {
      status.records_read = read;
      dump.report_damage(request.base, status);
      return;  // the provider refuses every later read of a damaged file
    }
    if (value) {
      ++read;
      dump.show_record(key, *value);
    } else {
      report_missing(dump, db, request.base, name, key);
    }
  }
}

// Reads the whole of standard input into `*text`; false, with errno set, on
// a read error, which is never taken for its end.
bool read_standard_input(std::string* text) {
  char buffer[1 << 16];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
    text->append(buffer, n);
    if (n < sizeof buffer) return std::ferror(stdin) == 0;
  }
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// For a database that is not there: when the operand is a file of another
// database that is, its colour list (the builder's base name is the path
// before its first ".txt") or its .dir or .pag, the words that name the base
// name to give, `; give its base name, "colours", without ".txt"`; otherwise
// nothing.
std::string base_name_hint(const std::string& operand) {
  std::string base, suffix;
  if (const std::size_t txt = operand.find(".txt"); txt != std::string::npos) {
    base = operand.substr(0, txt);
    suffix = ".txt";
  } else if (operand.ends_with(".dir") || operand.ends_with(".pag")) {
    base = operand.substr(0, operand.size() - 4);
    suffix = operand.substr(operand.size() - 4);
  }
  if (base.empty() || !exists(base + ".dir") || !exists(base + ".pag")) return {};
  return "; give its base name, " + quoted_for_message(base) + ", without \"" + suffix + "\"";
}

// The colours --near names: the one on the command line, or the lines of
// standard input with --near=-.
struct NearQueries {
  ColourBatch batch;
  bool read = true;  // false: standard input could not be read
  int read_error = 0;
};

NearQueries near_queries(const DumpRequest& request) {
  NearQueries q;
  if (!request.near_batch) {
    q.batch.queries.push_back({0, *rgb8_from_ints(request.near_target.red, request.near_target.green, request.near_target.blue)});
    return q;
  }
  std::string text;
  q.read = read_standard_input(&text);
  q.read_error = errno;
  if (q.read) q.batch = parse_colour_batch(text);
  return q;
}

ColourValue as_value(const Rgb8& c) { return {c.red, c.green, c.blue}; }

// The records nearest to each colour, from a snapshot: the database is
// open, and its lock held, only while the snapshot loads. Answers from part
// of the records could be wrong, so a damaged database gives none.
int run_nearest(Dump& dump, OutputFormat& writer, const DumpRequest& request, const NearQueries& queries) {
  const char* program = dump.program;
  const ColourBatch& batch = queries.batch;
  ColourSnapshot snap;
  const bool loaded = snap.load(request.base);
  if (!loaded && !snap.error_text().empty()) {
    if (snap.never_built()) {
      std::fprintf(stderr, "%s\n", never_built_message(program, request.base).c_str());
      return 1;
    }
    std::fprintf(stderr, "%s:  unable to open colour database \"%s\" (error %d, %s)\n", program,
                 escape_for_message(request.base).c_str(), snap.error_number(), snap.error_text().c_str());
    return 1;
  }
  UniqueResult unique;
  if (request.unique && loaded) {
    std::vector<Rgb8> colours;
    colours.reserve(batch.queries.size());
    for (const BatchQuery& q : batch.queries) colours.push_back(q.colour);
    unique = snap.nearest_unique(colours);
    if (!unique.ok()) {
      std::fprintf(stderr, "%s:  unable to give each colour a name of its own: %s\n", program, unique.error.c_str());
      return 1;
    }
  }
  writer.begin();
  for (const BatchFault& f : batch.faults) {
    std::fprintf(stderr, "%s:  line %zu of standard input: %s\n", program, f.line, f.what.c_str());
    dump.status = 1;
  }
  if (!loaded) {
    dump.report_damage(request.base, snap.status());
  } else {
    dump.report_note(request.base, snap.status().note);
    // Skipped records are the same for every query: reported once.
    bool skipped_told = false;
    for (std::size_t i = 0; i < batch.queries.size(); ++i) {
      const BatchQuery& q = batch.queries[i];
      if (request.near_batch) writer.query(q.line, as_value(q.colour));
      if (request.unique) {
        const NearColour& a = unique.answers[i];
        dump.show(a.key, a.intensities, a.difference);
        continue;
      }
      if (!skipped_told) {
        for (const SkippedRecord& s : snap.nearest(q.colour, 0).skipped) dump.report_unshowable(s.key, s.reason);
        skipped_told = true;
      }
      snap.nearest_each(q.colour, static_cast<std::size_t>(request.count),
                        [&dump](std::string_view key, const ColourValue& c, double difference) { dump.show(key, c, difference); });
    }
    if (request.unique && !skipped_told) {
      for (const SkippedRecord& s : snap.nearest({0, 0, 0}, 0).skipped) dump.report_unshowable(s.key, s.reason);
    }
  }
  writer.end();
  dump.explain_refused_crs();
  return flush_output(program) ? dump.status : 1;
}

FormatSettings settings_for(const DumpRequest& request, const ColourBatch& batch) {
  const std::size_t slash = request.base.find_last_of('/');
  FormatSettings settings;
  settings.database_name = slash == std::string::npos ? request.base : request.base.substr(slash + 1);
  if (request.format->paints_swatches && request.mode != DumpMode::salvage)
    settings.swatches = swatch_depth(request.paint, ::isatty(STDOUT_FILENO) == 1, std::getenv("NO_COLOR"),
                                     std::getenv("TERM"), std::getenv("COLORTERM"));
  settings.for_terminal = is_terminal(stdout) || settings.swatches != SwatchDepth::none;
  settings.near_answers = request.mode == DumpMode::near;
  settings.near_target = request.near_target;
  if (request.near_batch) {
    settings.near_batch = true;
    settings.near_queries = batch.queries.size();
    if (!batch.queries.empty()) settings.near_target = as_value(batch.queries.front().colour);
  }
  return settings;
}

int run_request(const char* program, const DumpRequest& request) {
  if (request.format->binary && is_terminal(stdout)) {
    std::fprintf(stderr, "%s:  --format=%s writes a binary file, which a terminal cannot show; send it to a file or a "
                 "pipe\n", program, std::string(request.format->name).c_str());
    return 1;
  }
  NearQueries queries;
  if (request.mode == DumpMode::near) {
    queries = near_queries(request);
    if (!queries.read) {
      std::fprintf(stderr, "%s:  unable to read the colours from standard input (error %d, %s)\n", program,
                   queries.read_error, errno_text(queries.read_error));
      return 1;
    }
  }
  const std::unique_ptr<OutputFormat> writer = request.format->make(settings_for(request, queries.batch), stdout);
  Dump dump{program, writer.get()};
  if (request.mode == DumpMode::salvage) return run_salvage(dump, request.base);
  if (request.mode == DumpMode::near) return run_nearest(dump, *writer, request, queries);

  ColourDatabase db;
  if (!db.open(request.base)) {
    if (db.never_built()) {
      std::fprintf(stderr, "%s\n", never_built_message(program, request.base).c_str());
      return 1;
    }
    if (db.damaged()) {
      std::fprintf(stderr, "%s\n", database_damage_message(program, request.base, open_damage(db)).c_str());
      return 1;
    }
    std::fprintf(stderr, "%s:  unable to open colour database \"%s\" (error %d, %s)%s\n", program,
                 escape_for_message(request.base).c_str(), db.error_number(), db.error_text().c_str(),
                 db.error_number() == ENOENT ? base_name_hint(request.base).c_str() : "");
    return 1;
  }
  writer->begin();
  switch (request.mode) {
    case DumpMode::every_record: show_every_record(dump, db, request.base); break;
    case DumpMode::names: show_names(dump, db, request); break;
    case DumpMode::near:
    case DumpMode::salvage: break;
  }
  db.close();
  writer->end();
  dump.explain_refused_crs();
  return flush_output(program) ? dump.status : 1;
}

}  // namespace

int run_tintab_dump(int argc, char** argv) {
  return run_command(argc, argv, dump_command(), parse_dump_arguments, {stderr, 1}, run_request);
}

}  // namespace tintab
