// unique_assignment_test.cc - distinct names with the least total
// difference, against a search of every assignment, with ties and with more
// queries than records; and what the snapshot answers through it.
#include "unique_assignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <random>
#include <set>

#include "colour_snapshot.h"
#include "test_support.h"

namespace tintab {
namespace {

using Matrix = std::vector<std::vector<double>>;  // [query][record]

// Each query's records in its own order: nearest first, then by number.
std::vector<std::vector<std::size_t>> orders_of(const Matrix& d) {
  std::vector<std::vector<std::size_t>> orders;
  for (const auto& row : d) {
    std::vector<std::size_t> order(row.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return row[x] < row[y]; });
    orders.push_back(order);
  }
  return orders;
}

struct Total {
  long long billionths = 0;
  long long ties = 0;
  auto operator<=>(const Total&) const = default;
};

Total total_of(const Matrix& d, const std::vector<std::vector<std::size_t>>& orders,
               const std::vector<std::size_t>& chosen) {
  Total t;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const auto& order = orders[i];
    const std::size_t place = std::find(order.begin(), order.end(), chosen[i]) - order.begin();
    const AssignmentCost c = assignment_cost(i, chosen.size(), place, d[i][chosen[i]]);
    t.billionths += c.billionths;
    t.ties += c.tie_weight;
  }
  return t;
}

// Every assignment of distinct records, depth first (a branch whose part
// total is already above the best is cut): the least total, and how many
// assignments reach it.
void search_all(const Matrix& d, const std::vector<std::vector<std::size_t>>& orders, std::vector<std::size_t>& chosen,
                std::vector<bool>& used, Total so_far, Total* best, std::size_t* reaching,
                std::vector<std::size_t>* best_chosen) {
  if (so_far > *best) return;
  const std::size_t i = chosen.size();
  if (i == d.size()) {
    if (so_far < *best) {
      *best = so_far;
      *reaching = 1;
      *best_chosen = chosen;
    } else {
      ++*reaching;
    }
    return;
  }
  for (std::size_t place = 0; place < orders[i].size(); ++place) {
    const std::size_t j = orders[i][place];
    if (used[j]) continue;
    const AssignmentCost c = assignment_cost(i, d.size(), place, d[i][j]);
    used[j] = true;
    chosen.push_back(j);
    search_all(d, orders, chosen, used, {so_far.billionths + c.billionths, so_far.ties + c.tie_weight}, best,
               reaching, best_chosen);
    chosen.pop_back();
    used[j] = false;
  }
}

// Equal rows of `d` as groups: each row's number is that of the first row equal to it.
std::vector<std::size_t> groups_of(const Matrix& d) {
  std::vector<std::size_t> groups(d.size());
  for (std::size_t i = 0; i < d.size(); ++i) groups[i] = static_cast<std::size_t>(std::find(d.begin(), d.end(), d[i]) - d.begin());
  return groups;
}

std::vector<std::size_t> solve(const Matrix& d, std::size_t first_candidates = 8,
                               UniqueSolver solver = UniqueSolver::automatic) {
  const auto orders = orders_of(d);
  const std::vector<std::size_t> groups = groups_of(d);
  return solve_unique_assignment(
      d.size(), d.empty() ? 0 : d[0].size(),
      [&](std::size_t query, std::size_t count) {
        std::vector<Candidate> found;
        for (std::size_t k = 0; k < count && k < orders[query].size(); ++k)
          found.push_back({orders[query][k], d[query][orders[query][k]]});
        return found;
      },
      first_candidates, groups, solver);
}

constexpr UniqueSolver kSolvers[] = {UniqueSolver::rows, UniqueSolver::groups};
const char* name_of(UniqueSolver s) { return s == UniqueSolver::rows ? "rows" : "groups"; }

TEST(UniqueAssignment, MatchesASearchOfEveryAssignment) {
  std::mt19937 random(28);
  for (int round = 0; round < 400; ++round) {
    const std::size_t queries = random() % 7 + 1;
    const std::size_t records = queries + random() % (13 - queries);
    // Few levels in most rounds, so that many assignments tie; some
    // queries copy an earlier one, as a palette with a colour twice does.
    const int levels = round % 4 == 0 ? 1000 : static_cast<int>(random() % 4) + 1;
    Matrix d(queries, std::vector<double>(records));
    for (std::size_t i = 0; i < queries; ++i) {
      if (i > 0 && random() % 4 == 0) {
        d[i] = d[random() % i];
        continue;
      }
      for (double& x : d[i]) x = static_cast<double>(random() % levels) * 1.5 + 0.25;
    }
    const auto orders = orders_of(d);
    Total best{LLONG_MAX, LLONG_MAX};
    std::size_t reaching = 0;
    std::vector<std::size_t> chosen, best_chosen;
    std::vector<bool> used(records);
    search_all(d, orders, chosen, used, {}, &best, &reaching, &best_chosen);

    // From one candidate each, the lists must grow; by rows and by groups.
    for (const UniqueSolver solver : kSolvers) {
      for (const std::size_t first : {1, 2, 8}) {
        const std::vector<std::size_t> got = solve(d, first, solver);
        ASSERT_EQ(got.size(), queries) << "round " << round << " by " << name_of(solver);
        EXPECT_EQ(std::set<std::size_t>(got.begin(), got.end()).size(), queries) << "round " << round;
        EXPECT_EQ(total_of(d, orders, got), best) << "round " << round << " from " << first << " by " << name_of(solver);
        if (reaching == 1) {
          EXPECT_EQ(got, best_chosen) << "round " << round << " from " << first << " by " << name_of(solver);
        }
      }
    }
  }
}

TEST(UniqueAssignment, SettlesTiesByQueryOrder) {
  struct Case {
    Matrix d;
    std::vector<std::size_t> want;
  };
  const Case cases[] = {
      // Three equal queries, three equal records: in order.
      {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {0, 1, 2}},
      // Two equal queries share a nearest record: the first keeps it.
      {{{1, 2, 9}, {1, 2, 9}}, {0, 1}},
      // The least total beats the first query's nearest.
      {{{1, 2, 9}, {1, 9, 9}}, {1, 0}},
      // Equal totals, one query near both: the earlier one stays nearest.
      {{{1, 3}, {2, 4}}, {0, 1}},
  };
  for (const Case& c : cases) {
    for (const UniqueSolver solver : kSolvers) {
      EXPECT_EQ(solve(c.d, 8, solver), c.want) << name_of(solver);
      EXPECT_EQ(solve(c.d, 1, solver), c.want) << name_of(solver);
    }
  }
}

// Crowded cases, small enough to search every assignment: many equal
// queries, equal colours among few records, and groups that want the same
// records; by rows and by groups, from short lists.
TEST(UniqueAssignment, CrowdedCasesMatchASearchOfEveryAssignment) {
  struct Case {
    const char* what;
    Matrix d;
  };
  const std::vector<double> line{0, 1, 2, 3, 4, 5, 6, 7, 8};        // one colour's records, a step apart
  const std::vector<double> level(9, 2.0);                           // every record as near
  const std::vector<double> other{8, 7, 6, 5, 4, 3, 2, 1, 0};        // a colour at the other end
  const std::vector<double> greyish{3, 2, 1, 0, 1, 2, 3, 4, 5};      // one in the middle
  const Case cases[] = {
      {"seven equal queries", Matrix(7, line)},
      {"seven equal queries, records all as near", Matrix(7, level)},
      {"three and three at either end", {line, line, line, other, other, other}},
      {"two groups wanting the middle", {greyish, greyish, greyish, line, line, greyish, line}},
      {"a group after a single", {other, line, line, line, line, line}},
  };
  for (const Case& c : cases) {
    const auto orders = orders_of(c.d);
    Total best{LLONG_MAX, LLONG_MAX};
    std::size_t reaching = 0;
    std::vector<std::size_t> chosen, best_chosen;
    std::vector<bool> used(c.d[0].size());
    search_all(c.d, orders, chosen, used, {}, &best, &reaching, &best_chosen);
    for (const UniqueSolver solver : kSolvers) {
      for (const std::size_t first : {1, 3, 8}) {
        const std::vector<std::size_t> got = solve(c.d, first, solver);
        ASSERT_EQ(got.size(), c.d.size()) << c.what;
        EXPECT_EQ(total_of(c.d, orders, got), best) << c.what << " by " << name_of(solver) << " from " << first;
        if (reaching == 1) {
          EXPECT_EQ(got, best_chosen) << c.what << " by " << name_of(solver);
        }
      }
    }
  }
}

TEST(UniqueAssignment, ManyEqualQueriesGrowTheirLists) {
  // Forty equal queries over sixty records at distances 0, 1, 2...: the
  // first forty records, in order, reached only after the lists grow.
  Matrix d(40, std::vector<double>(60));
  for (auto& row : d)
    for (std::size_t j = 0; j < row.size(); ++j) row[j] = static_cast<double>(j);
  std::vector<std::size_t> want(40);
  std::iota(want.begin(), want.end(), 0);
  EXPECT_EQ(solve(d), want);
  EXPECT_EQ(solve(d, 8, UniqueSolver::rows), want);
  EXPECT_TRUE(solve_unique_assignment(3, 2, [](std::size_t, std::size_t) { return std::vector<Candidate>{}; })
                  .empty());
}

TEST(UniqueAssignment, TheSnapshotSaysWhyItCannot) {
  test::ScratchDir dir;
  test::write_file(dir / "c.txt", "0 0 200 Deep Blue\n0 0 210 Night Blue\n10 10 220 Ink\n250 250 250 Chalk\n");
  const auto r = test::run({test::tintab_path(), "out", "c.txt"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  ColourSnapshot snap;
  ASSERT_TRUE(snap.load(dir / "c")) << snap.error_text();

  const std::vector<Rgb8> blues{{0, 0, 205}, {0, 0, 205}, {0, 0, 206}};
  const UniqueResult unique = snap.nearest_unique(blues);
  ASSERT_TRUE(unique.ok()) << unique.error;
  std::vector<std::string> names;
  for (const NearColour& a : unique.answers) names.push_back(a.key);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 3u);
  EXPECT_EQ(snap.nearest_unique(std::vector<Rgb8>(5, Rgb8{0, 0, 0})).error,
            "5 colours cannot each have a name of their own among the 4 names that can be shown");
  EXPECT_EQ(snap.nearest_unique(std::vector<Rgb8>(kMaxUniqueQueries + 1)).error,
            "distinct names are found for at most 1000 colours, and 1001 were given");
  EXPECT_TRUE(snap.nearest_unique({}).ok());
}

}  // namespace
}  // namespace tintab
