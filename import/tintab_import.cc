// tintab_import.cc - writes the colours of palette files as one colour list.
//
//   tintab-import [--format=auto|csv|json|gpl|hex-name|css|ase] [--verbose] FILE...
//
// Each FILE ("-" for standard input) is read whole, in the format given or
// the one its content (then its name) shows (palette_read.h), and each of
// its colours is written on stdout as the list line "R G B name" that
// tintab reads back into that very name and colour, in file order, file
// after file. An entry that cannot be read, and a name that no list line
// can carry as it is (list_name_reason() in list_line.h), is reported on
// stderr as FILE:LINE (or FILE: entry N) with the reason and left out;
// the rest is still written. On a terminal the names are escaped.
//
// Exit status: 0 when every entry was written; 1 when some entry was not;
// 2 after a usage error, a file that cannot be read or whose format cannot
// be told, or a failed write (2 wins over 1).
#include "tintab_import.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "command_line.h"
#include "error_text.h"
#include "import_request.h"
#include "list_line.h"
#include "owners.h"
#include "palette_read.h"
#include "utf8_text.h"

namespace tintab {
namespace {

constexpr char kStandardInput[] = "(standard input)";

struct Import {
  const char* program;
  bool verbose;
  bool terminal;
  int status = 0;

  void worse(int s) { status = std::max(status, s); }

  // Reads the whole of `path` ("-": standard input) into `*bytes`; false
  // after a message.
  bool read_file(const std::string& path, const std::string& shown, std::string* bytes) {
    const bool from_stdin = path == "-";
    UniqueFd owned(from_stdin ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = from_stdin ? STDIN_FILENO : owned.get();
    if (fd < 0) {
      const int err = errno;
      std::fprintf(stderr, "%s:  unable to open %s (error %d, %s)\n", program, shown.c_str(), err, errno_text(err));
      return false;
    }
    char buffer[65536];
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0) return true;
      if (n < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        std::fprintf(stderr, "%s:  error reading %s (error %d, %s)\n", program, shown.c_str(), err, errno_text(err));
        return false;
      }
      bytes->append(buffer, static_cast<std::size_t>(n));
    }
  }

  // "FILE:LINE", "FILE: entry N" or "FILE", for a message.
  static std::string place_text(const std::string& shown, const PalettePlace& place) {
    if (place.number == 0) return shown;
    if (place.kind == PalettePlace::Kind::entry) return shown + ": entry " + std::to_string(place.number);
    return shown + ":" + std::to_string(place.number);
  }

  // Writes one entry's list line, or reports why not; true when written.
  bool write_entry(const std::string& shown, const PaletteEntry& entry) {
    const std::string where = place_text(shown, entry.place);
    if (!entry.problem.empty()) {
      const std::string named = entry.name.empty() ? "" : " (" + quoted_for_message(entry.name) + ")";
      std::fprintf(stderr, "%s:  %s%s: %s\n", program, where.c_str(), named.c_str(), entry.problem.c_str());
      worse(1);
      return false;
    }
    if (const char* why = list_name_reason(entry.name, entry.colour)) {
      std::fprintf(stderr, "%s:  %s: name %s cannot be a colour list's name: %s\n", program, where.c_str(),
                   quoted_for_message(entry.name).c_str(), why);
      worse(1);
      return false;
    }
    const std::string line = colour_list_line(entry.name, entry.colour);
    const std::string shown_line =
        terminal ? escape_for_terminal(std::string_view(line).substr(0, line.size() - 1)) + '\n' : line;
    std::fwrite(shown_line.data(), 1, shown_line.size(), stdout);
    return true;
  }

  // The format to read a file in, or nullptr after a message.
  const PaletteFormatEntry* choose_format(const ImportRequest& request, const std::string& path,
                                          const std::string& shown, std::string_view bytes) {
    if (request.format) {
      if (verbose)
        std::fprintf(stderr, "%s:  %s: read as %s, as --format says\n", program, shown.c_str(),
                     std::string(palette_format(*request.format).name).c_str());
      return &palette_format(*request.format);
    }
    const std::optional<FormatGuess> guess = guess_palette_format(bytes, path == "-" ? "" : path);
    if (!guess) {
      std::fprintf(stderr, "%s:  %s: its format cannot be told from its content or its name; give --format\n", program,
                   shown.c_str());
      return nullptr;
    }
    const PaletteFormatEntry& entry = palette_format(guess->format);
    if (verbose)
      std::fprintf(stderr, "%s:  %s: read as %s, by its %s\n", program, shown.c_str(), std::string(entry.name).c_str(),
                   guess->basis == ChoiceBasis::content ? "content" : "name");
    return &entry;
  }

  void import_file(const ImportRequest& request, const std::string& path) {
    const std::string shown = path == "-" ? kStandardInput : escape_for_message(path);
    std::string bytes;
    if (!read_file(path, shown, &bytes)) return worse(2);
    const PaletteFormatEntry* format = choose_format(request, path, shown, bytes);
    if (format == nullptr) return worse(2);
    const std::string_view text =
        format->format == PaletteFormat::ase ? std::string_view(bytes) : without_byte_order_mark(bytes);
    const PaletteContents contents = format->read(text);
    std::size_t written = 0;
    for (const PaletteEntry& entry : contents.entries) written += write_entry(shown, entry) ? 1 : 0;
    if (verbose) {
      const std::size_t left = contents.entries.size() - written;
      std::string counts = std::to_string(written) + (written == 1 ? " colour" : " colours");
      if (left > 0) counts += ", " + std::to_string(left) + " left out";
      if (contents.passed_over > 0)
        counts += ", " + std::to_string(contents.passed_over) + " other propert" +
                  (contents.passed_over == 1 ? "y" : "ies") + " passed over";
      std::fprintf(stderr, "%s:  %s: %s\n", program, shown.c_str(), counts.c_str());
    }
  }
};

int run_request(const char* program, const ImportRequest& request) {
  Import run{program, request.verbose, is_terminal(stdout)};
  for (const std::string& path : request.files) run.import_file(request, path);
  if (!flush_output(program)) run.worse(2);
  return run.status;
}

}  // namespace

int run_tintab_import(int argc, char** argv) {
  return run_command(argc, argv, import_command(), parse_import_arguments, {stderr, 2}, run_request);
}

}  // namespace tintab
