// test_support.cc - helpers shared by the end-to-end tests.
#include "test_support.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "ndbm_api.h"

namespace tintab::test {
namespace fs = std::filesystem;

namespace {
// True when a user other than the owner may search every folder on the way
// to `path` (and `path` itself).
bool searchable_by_others(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::canonical(path, ec);
  if (ec) return false;
  for (;;) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    if (p == p.root_path()) return true;
    p = p.parent_path();
  }
}

// Where scratch folders go: $TMPDIR (or /tmp), unless the tests run as root
// and it is private, for then the runs that drop to another user could not
// reach their folders; /tmp is searchable by everyone.
const std::string& scratch_root() {
  static const std::string root = [] {
    const char* tmp = std::getenv("TMPDIR");
    const std::string wanted = tmp && *tmp ? tmp : "/tmp";
    return running_as_root() && !searchable_by_others(wanted) ? std::string("/tmp") : wanted;
  }();
  return root;
}

// A copy of the program `path` that any user can run, for the runs that drop
// to another user: the build tree may sit in a private folder (a home folder,
// a mktemp -d), where that user cannot reach the binary it built. Made once
// per program, before any fork, and removed when the tests end.
const std::string& runnable_copy(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, std::string> copies;
  const std::lock_guard<std::mutex> hold(mutex);
  // Kept for the whole process, so that the removal at exit still has it.
  static const std::string* const folder = [] {
    std::string templ = scratch_root() + "/tintab-bin-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    ::chmod(templ.c_str(), 0755);
    auto* kept = new std::string(templ);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(*folder, ec);
    });
    return kept;
  }();
  auto it = copies.find(path);
  if (it == copies.end()) {
    const std::string copy = *folder + "/" + std::to_string(copies.size()) + "-" + fs::path(path).filename().string();
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    ::chmod(copy.c_str(), 0755);
    it = copies.emplace(path, copy).first;
  }
  return it->second;
}
}  // namespace

ScratchDir::ScratchDir() {
  std::string templ = scratch_root() + "/tintab-test-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
  ::chmod(path_.c_str(), 0777);  // reachable for the unprivileged-user tests
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Permission tests may leave folders without write or search bits.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  }
  fs::remove_all(path_, ec);
}

namespace {
std::string slurp_fd(int fd) {
  std::string s;
  char buf[65536];
  ::lseek(fd, 0, SEEK_SET);
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  return s;
}

int temp_fd() {
  char templ[] = "/tmp/tintab-out-XXXXXX";
  const int fd = ::mkstemp(templ);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(templ);
  return fd;
}
}  // namespace

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  const int out_fd = temp_fd();
  const int err_fd = temp_fd();
  int in_fd = -1;
  if (options.input) {
    in_fd = temp_fd();
    if (::write(in_fd, options.input->data(), options.input->size()) !=
        static_cast<ssize_t>(options.input->size()))
      throw std::runtime_error("write failed");
    ::lseek(in_fd, 0, SEEK_SET);
  }
  int master = -1, slave = -1;
  if (options.stdout_tty && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");

  // argv[0] stays as given, so messages name the program as the tests expect.
  const std::string program = options.uid ? runnable_copy(argv[0]) : argv[0];
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The environment is built before fork: the child of a threaded test may
  // only make async-signal-safe calls.
  // The extra settings come first, so they win over inherited ones.
  std::vector<char*> envp;
  for (const auto& e : options.env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid > 0 && options.started != nullptr) options.started->store(pid);
  if (pid == 0) {
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(126);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(in_fd >= 0 ? in_fd : null_fd, 0);
    ::dup2(options.stdout_tty ? slave : out_fd, 1);
    ::dup2(options.stdout_tty && options.stderr_tty ? slave : err_fd, 2);
    ::close_range(3, ~0U, 0);  // no inherited descriptor (or flock) reaches the tool
    // Nor an ignored or blocked signal: a suite started in the background
    // would otherwise hand the tool an ignored SIGINT.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.uid) {
      if (::setgid(*options.uid) != 0 || ::setuid(*options.uid) != 0) _exit(125);
    }
    ::execve(program.c_str(), args.data(), envp.data());
    _exit(127);
  }
  std::string tty_out;
  if (options.stdout_tty) {
    ::close(slave);
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO once the child has closed its side
      tty_out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(master);
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
  }
  RunResult r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = options.stdout_tty ? tty_out : slurp_fd(out_fd);
  r.err = slurp_fd(err_fd);
  ::close(out_fd);
  ::close(err_fd);
  if (in_fd >= 0) ::close(in_fd);
  return r;
}

std::string tintab_path() { return TINTAB_BIN; }
std::string tintab_dump_path() { return TINTAB_DUMP_BIN; }

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << contents;
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

off_t file_size(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

std::map<std::string, std::string> read_records(const std::string& base) {
  std::map<std::string, std::string> records;
  DBM* db = dbm_open(const_cast<char*>(base.c_str()), O_RDONLY, 0);
  if (db == nullptr) throw std::runtime_error("dbm_open failed for " + base);
  for (datum k = dbm_firstkey(db); k.dptr != nullptr; k = dbm_nextkey(db)) {
    std::string key(k.dptr, static_cast<std::size_t>(k.dsize));
    const datum v = dbm_fetch(db, k);
    records[key] = v.dptr ? std::string(v.dptr, static_cast<std::size_t>(v.dsize)) : std::string();
  }
  dbm_close(db);
  return records;
}

namespace {
std::string unhex(const std::string& h) {
  std::string s;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return s;
}
}  // namespace

std::map<std::string, std::string> read_records_with_perl(const std::string& base) {
  const RunResult r = run({"/usr/bin/perl", "-MNDBM_File", "-MFcntl", "-e",
                           "tie my %h, 'NDBM_File', $ARGV[0], O_RDONLY, 0 or die \"tie: $!\\n\";"
                           "while (my ($k, $v) = each %h) { print unpack('H*', $k), ' ', unpack('H*', $v), \"\\n\" }",
                           base});
  if (r.status != 0) throw std::runtime_error("perl reader failed: " + r.err);
  std::map<std::string, std::string> records;
  std::istringstream lines(r.out);
  std::string k, v;
  while (lines >> k >> v) records[unhex(k)] = unhex(v);
  return records;
}

void write_records(const std::string& base, const std::map<std::string, std::string>& records) {
  write_records_in_order(base, {records.begin(), records.end()});
}

void write_records_in_order(const std::string& base, const std::vector<std::pair<std::string, std::string>>& records) {
  DBM* db = dbm_open(const_cast<char*>(base.c_str()), O_RDWR | O_CREAT, 0666);
  if (db == nullptr) throw std::runtime_error("dbm_open failed for " + base);
  for (const auto& [key, value] : records) {
    datum k{const_cast<char*>(key.data()), static_cast<int>(key.size())};
    datum v{const_cast<char*>(value.data()), static_cast<int>(value.size())};
    if (dbm_store(db, k, v, DBM_REPLACE) != 0) throw std::runtime_error("dbm_store failed");
  }
  dbm_close(db);
}

std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

std::string value_bytes(int r, int g, int b) {
  // Written out independently of colour_record.h: c * 257, low byte first.
  static_assert(std::endian::native == std::endian::little, "the tests expect a little-endian host");
  std::string s;
  for (const int c : {r, g, b}) {
    const unsigned v = static_cast<unsigned>(c) * 257u;
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
  }
  return s;
}

bool running_as_root() { return ::geteuid() == 0; }
uid_t unprivileged_uid() { return 65534; }  // nobody
std::optional<uid_t> permission_bound_user() {
  return running_as_root() ? std::optional<uid_t>(unprivileged_uid()) : std::nullopt;
}

}  // namespace tintab::test
