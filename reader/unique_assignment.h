// unique_assignment.h - a different record for each query with the least
// total difference: the exact assignment behind ColourSnapshot::
// nearest_unique(). Pure computation, no I/O.
#ifndef TINTAB_UNIQUE_ASSIGNMENT_H
#define TINTAB_UNIQUE_ASSIGNMENT_H

#include <cstddef>
#include <functional>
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
// Exact by the duals of a shortest-augmenting-path (Hungarian) solver over
// each query's nearest candidates only: some best assignment gives every
// query one of its `queries` nearest, and a query whose list holds fewer is
// given more only while its next candidate is cheaper than its dual. Each
// query starts with `first_candidates` (tests start with fewer, so that the
// lists must grow). Empty when there are more queries than records.
std::vector<std::size_t> solve_unique_assignment(std::size_t queries, std::size_t records,
                                                 const CandidateSource& candidates, std::size_t first_candidates = 8);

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
