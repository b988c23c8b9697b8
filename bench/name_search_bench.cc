// name_search_bench.cc - tintab-serve's name search over a large list: the
// time to index it, and the time of each query, exact names, pieces of
// names and the commonest three-letter runs (the queries that match the
// most names), as the search alone and as the whole /v1/names/ answer.
//   name_search_bench LIST [QUERIES]
// LIST is a colour list (bench/gen_colour_list writes one); each query kind
// runs QUERIES times (2,000 by default). Prints the mean, the 99th
// percentile and the worst, in microseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "list_source.h"
#include "name_search.h"
#include "naming_api.h"
#include "served_lists.h"
#include "url_query.h"

namespace {

using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// Takes the times by value, so sorting them leaves the caller's vector as it was. The 99th
// percentile is the element at size * 99 / 100 of the sorted times: for 2,000 queries that is
// index 1980, with 19 slower ones after it.
void report(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  double sum = 0;
  for (const double t : times) sum += t;
  std::printf("  %-44s %7zu queries  mean %8.1f us  p99 %8.1f us  worst %8.1f us\n", what, times.size(),
              sum / static_cast<double>(times.size()), times[times.size() * 99 / 100], times.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: name_search_bench LIST [QUERIES]\n");
    return 2;
  }
  const std::size_t queries = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2000;
  // The clock starts before the list is constructed and refreshed, so the first printed time
  // covers reading as well as indexing.
  auto t0 = Clock::now();
  tintab::ServedLists lists({{argv[1], true}});
  lists.refresh(false, "name_search_bench");
  const auto states = lists.states();
  if (!states.front()->serving) {
    std::fprintf(stderr, "name_search_bench: %s: %s\n", argv[1], states.front()->trouble.c_str());
    return 1;
  }
  // A reference into what states holds, so states has to outlive each use of list below. The
  // second round hands the same states to answer_request(), so both rounds query one loaded list.
  const tintab::LoadedList& list = *states.front()->serving;
  std::printf("%zu names: read, indexed for the nearest colours and for names in %.2f s\n", list.named_count(),
              micros_since(t0) / 1e6);

  std::vector<std::string> names;
  // The spellings are copied out before the clock is restarted, which keeps the copying out of the
  // index's own time.
  for (const std::uint32_t r : list.searchable()) names.push_back(list.spelling(r));
  t0 = Clock::now();
  const tintab::NameIndex again(names);
  std::printf("the name index alone: %.2f s\n", micros_since(t0) / 1e6);
  // A fixed seed makes runs over the same list comparable. The draws below share this generator,
  // so one more or one fewer changes the queries after it.
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, names.size() - 1);
  // The commonest runs of three letters in the folded names.
  std::map<std::string, std::size_t> runs;
  // Every seventh name is enough to rank the runs. Occurrences are counted, not names: a folded
  // "banana" adds two to "ana".
  for (std::size_t i = 0; i < names.size(); i += 7) {
    const std::string f = tintab::NameIndex::fold(names[i]);
    // Written as j + 3 because f.size() - 3 would wrap round for a name shorter than three.
    for (std::size_t j = 0; j + 3 <= f.size(); ++j) ++runs[f.substr(j, 3)];
  }
  std::vector<std::pair<std::size_t, std::string>> common;
  // The count goes first in the pair so that the reverse sort puts the commonest runs at the
  // front.
  for (const auto& [run, n] : runs)
    if (run.front() != ' ' && run.back() != ' ') common.emplace_back(n, run);
  std::sort(common.rbegin(), common.rend());
  // The minimum stops resize() from padding a short list with empty runs.
  common.resize(std::min<std::size_t>(common.size(), 50));

  struct Kind {
    const char* what;
    std::vector<std::string> asked;
  };
  // The order matters: the loop below fills the kinds by index, and the search round lets only the
  // last one find nothing.
  std::vector<Kind> kinds = {{"exact names", {}}, {"pieces of names (3 to 10 letters)", {}},
                             {"the 50 commonest three-letter runs", {}}, {"names not there", {}}};
  for (std::size_t i = 0; i < queries; ++i) {
    kinds[0].asked.push_back(names[pick(rng)]);
    std::string piece;
    // Trimming spaces can leave fewer than three characters, and then another name is drawn.
    while (piece.size() < 3) {
      const std::string f = tintab::NameIndex::fold(names[pick(rng)]);
      const std::size_t len = std::min<std::size_t>(f.size(), 3 + rng() % 8);
      // With a folded name of 12 characters and len 5, the start falls between 0 and 7, so the
      // piece always fits.
      const std::size_t at = f.size() > len ? rng() % (f.size() - len + 1) : 0;
      piece = f.substr(at, len);
      while (!piece.empty() && piece.back() == ' ') piece.pop_back();
      while (!piece.empty() && piece.front() == ' ') piece.erase(0, 1);
    }
    kinds[1].asked.push_back(piece);
    kinds[2].asked.push_back(common[i % common.size()].second);
    kinds[3].asked.push_back("zq" + std::to_string(rng()));
  }
  std::printf("the search alone (maxResults 50):\n");
  for (const Kind& k : kinds) {
    std::vector<double> times;
    for (const std::string& q : k.asked) {
      // Folding is done before the clock starts, leaving only search() in the measured time.
      const std::string folded = tintab::NameIndex::fold(q);
      const auto start = Clock::now();
      const auto found = list.names().search(folded, 50);
      times.push_back(micros_since(start));
      if (found.empty() && &k != &kinds[3]) {
        std::fprintf(stderr, "name_search_bench: nothing found for \"%s\"\n", q.c_str());
        return 1;
      }
    }
    report(k.what, times);
  }
  std::printf("the whole /v1/names/ answer, JSON and all (maxResults 50):\n");
  for (const Kind& k : kinds) {
    std::vector<double> times;
    for (const std::string& q : k.asked) {
      const std::string target = "/v1/names/?maxResults=50&name=" + tintab::percent_encode(q);
      const auto start = Clock::now();
      // Unlike the round above, the time here includes all that answer_request() does with the
      // target; only building the target is left out.
      const tintab::Answer a = tintab::answer_request("GET", target, states);
      times.push_back(micros_since(start));
      if (a.status != 200) {
        std::fprintf(stderr, "name_search_bench: %d for %s\n", a.status, target.c_str());
        return 1;
      }
    }
    report(k.what, times);
  }
  return 0;
}
