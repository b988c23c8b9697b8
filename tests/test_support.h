// test_support.h - scratch folders, running the built binaries, and reading
// colour databases back, for the end-to-end tests.
#ifndef TINTAB_TEST_SUPPORT_H
#define TINTAB_TEST_SUPPORT_H

#include <sys/types.h>

#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "colour_record.h"
#include "fgets_reference.h"

namespace tintab::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string cwd;                  // empty: the test's own
  std::optional<std::string> input;  // stdin; /dev/null when unset
  std::optional<uid_t> uid;          // run as this user (and its group)
  std::vector<std::string> env;      // extra NAME=VALUE settings
  bool stdout_tty = false;           // give the child a pseudo-terminal as stdout
  bool stderr_tty = false;           // and as stderr too, as a terminal's shell does: with
                                     // stdout_tty, what both write comes in `out`
  std::atomic<pid_t>* started = nullptr;  // set to the child's pid once it runs
};

// Runs `argv` (argv[0] is the program's path and its argv[0]) and waits.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Absolute paths of the built tools.
std::string tintab_path();
std::string tintab_dump_path();

void write_file(const std::string& path, const std::string& contents);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
off_t file_size(const std::string& path);

// Every record of the database `base`, read through ndbm: key -> value bytes.
std::map<std::string, std::string> read_records(const std::string& base);
// The same read by Perl's NDBM_File, an independent reader.
std::map<std::string, std::string> read_records_with_perl(const std::string& base);
// Writes records straight through ndbm, as a foreign program might.
void write_records(const std::string& base, const std::map<std::string, std::string>& records);

// Stores records in the order given, with gdbm's default settings.
void write_records_in_order(const std::string& base, const std::vector<std::pair<std::string, std::string>>& records);

// The distinct lines of a tool's output, without their newlines.
std::set<std::string> lines_of(const std::string& text);

// The 6 value bytes the builder stores for intensities r, g, b.
std::string value_bytes(int r, int g, int b);

// True when the tests run as root (some checks only make sense as non-root).
bool running_as_root();
// A uid/gid to drop to for permission tests, when running as root.
uid_t unprivileged_uid();
// Whom to run as so that file permissions bind: another user when the tests
// run as root (permissions do not bind root), and the tests' own otherwise.
std::optional<uid_t> permission_bound_user();

}  // namespace tintab::test

#endif  // TINTAB_TEST_SUPPORT_H
