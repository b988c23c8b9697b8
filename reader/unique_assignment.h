// unique_assignment.h - a different record for each query with the least
// total difference: the exact assignment behind ColourSnapshot::
// nearest_unique(). Pure computation, no I/O.
#ifndef TINTAB_UNIQUE_ASSIGNMENT_H
#define TINTAB_UNIQUE_ASSIGNMENT_H

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace tintab {

// One candidate of a query: a record (any number below the record count)
// and its difference from the query.
struct Candidate {
  std::size_t record;
  double difference;
};

// The first `count` candidates of `query` in its own order, nearest first
// (fewer when there are no more records). A longer call must begin with the
// answers of a shorter one.
using CandidateSource = std::function<std::vector<Candidate>(std::size_t query, std::size_t count)>;

// The record for each of `queries` queries, all different, that gives the
// least total difference, with `records` records in all (at least as many as
// queries). Differences are counted in billionths, each taken as at least the
// one before it in its query's order. Among assignments of
// equal total, the one with the least sum over queries of the answer's
// place in its query's order (0 for the nearest) times the number of
// queries from that one to the last wins, so that earlier queries keep
// their nearer answers; the rest is settled by the solver's fixed order.
//
// Exact by a least-cost flow over each query's nearest candidates only,
// solved by shortest augmenting paths: some best assignment gives every
// query one of its `queries` nearest, and a list is grown while the flow
// needs a record from beyond it. Queries with the same `group_of` number
// (when it is given, one for each query) must have the same candidates in
// the same order; each group is solved as one supply of as many units, with
// one list, so that a thousand equal queries cost little more than one.
// Each group starts with `first_candidates`, or as many as it has queries
// (tests start with fewer, so that the lists must grow). Empty when there
// are more queries than records.
// How the assignment is solved: by the flow over groups when some group
// holds at least 8 queries, otherwise by a Hungarian solver with a row for
// each query (both exact; tests ask for each).
enum class UniqueSolver { automatic, rows, groups };
std::vector<std::size_t> solve_unique_assignment(std::size_t queries, std::size_t records,
                                                 const CandidateSource& candidates, std::size_t first_candidates = 8,
                                                 std::span<const std::size_t> group_of = {},
                                                 UniqueSolver solver = UniqueSolver::automatic);

// The cost that solve_unique_assignment() minimises for giving `query` of
// `queries` the candidate at `place` in its order with `difference`, as two
// numbers compared in order: the difference in billionths, then the tie
// weight. For tests that search every assignment.
struct AssignmentCost {
  long long billionths;
  long long tie_weight;
};
AssignmentCost assignment_cost(std::size_t query, std::size_t queries, std::size_t place, double difference);

}  // namespace tintab

#endif  // TINTAB_UNIQUE_ASSIGNMENT_H
