// space_account.cc - prints the layout check's account of each .pag named
// on the command line (where its space went, what nothing claims) and how
// long the check took: the healthy-file campaign and the 1M figure in
// bench/README.md come from it.
//
//   space_account FILE.pag...
//
// Exit status: 0 when every file is sound, 1 when one is damaged, unchecked
// or cannot be opened.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "gdbm_layout.h"

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::perror(argv[i]);
      status = 1;
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    const tintab::LayoutCheck check = tintab::check_layout_of(fd);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    const tintab::SpaceAccount& a = check.account;
    const char* verdict = check.verdict == tintab::LayoutCheck::Verdict::sound     ? "sound"
                          : check.verdict == tintab::LayoutCheck::Verdict::damaged ? "damaged"
                                                                                   : "unchecked";
    std::printf("%s: %s; %lld bytes, %zu buckets, %zu records, %zu free-list entries; unclaimed %lld bytes in %zu pieces, "
                "the largest %lld; %.1f ms%s%s\n",
                argv[i], verdict, static_cast<long long>(a.file_size), a.buckets, a.records, a.free_entries,
                static_cast<long long>(a.unclaimed), a.unclaimed_pieces, static_cast<long long>(a.largest_unclaimed), ms,
                check.reason.empty() ? "" : ": ", check.reason.c_str());
    if (check.verdict != tintab::LayoutCheck::Verdict::sound) status = 1;
  }
  return status;
}
