// unique_assignment.cc - the exact assignment of distinct records to
// queries; see unique_assignment.h. Benchmark any change with
// bench/near_batch.sh.
#include "unique_assignment.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <unordered_map>
#include <utility>

namespace tintab {
namespace {

__extension__ typedef __int128 Cost;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr Cost kInfinity = static_cast<Cost>(1) << 120;

long long billionths_of(double difference) { return std::llround(difference * 1e9); }

// The two parts of a cost as one number: the tie weight of a whole
// assignment stays below one billionth of difference.
Cost combined(const AssignmentCost& c, std::size_t queries) {
  const Cost scale = static_cast<Cost>(queries) * static_cast<Cost>(queries) * static_cast<Cost>(queries) + 1;
  return static_cast<Cost>(c.billionths) * scale + c.tie_weight;
}

struct Edge {
  std::size_t column;
  Cost cost;
};

class Solver {
 public:
  Solver(std::size_t queries, const CandidateSource& candidates, std::size_t first)
      : n_(queries), first_(std::max<std::size_t>(first, 1)), source_(candidates), rows_(queries) {}

  std::vector<std::size_t> solve() {
    for (std::size_t i = 0; i < n_; ++i) fetch(i, std::min(n_, first_));
    for (;;) {
      if (!assign_all()) {
        // Some lists were too short to give everyone a record of their own.
        if (!grew_) return {};
        continue;
      }
      bool optimal = true;
      for (std::size_t i = 0; i < n_; ++i) {
        Row& row = rows_[i];
        // A record outside the list costs at least `next`, and every column
        // dual is at most 0, so none can undercut a dual no greater.
        if (!row.complete && row.next < u_[i]) {
          grow(i);
          optimal = false;
        }
      }
      if (optimal) break;
    }
    std::vector<std::size_t> answer(n_);
    for (std::size_t i = 0; i < n_; ++i) answer[i] = record_of_[row_match_[i]];
    return answer;
  }

 private:
  struct Row {
    std::vector<Edge> edges;  // in the query's order
    bool complete = false;    // holds every candidate it could need
    Cost next = 0;            // the cost of the first candidate not in `edges`
  };

  std::size_t column_of(std::size_t record) {
    const auto [it, added] = columns_.try_emplace(record, record_of_.size());
    if (added) record_of_.push_back(record);
    return it->second;
  }

  // Lists the first `count` candidates of query i, and learns the cost of
  // the one after them.
  void fetch(std::size_t i, std::size_t count) {
    Row& row = rows_[i];
    const std::vector<Candidate> found = source_(i, count + 1);
    row.edges.clear();
    long long floor = std::numeric_limits<long long>::min();
    for (std::size_t place = 0; place < found.size(); ++place) {
      floor = std::max(floor, billionths_of(found[place].difference));
      const Cost cost = combined({floor, assignment_cost(i, n_, place, 0.0).tie_weight}, n_);
      if (place == count) {
        row.next = cost;
      } else {
        row.edges.push_back({column_of(found[place].record), cost});
      }
    }
    // Some best assignment gives each query one of its n nearest.
    row.complete = found.size() <= count || count >= n_;
  }

  void grow(std::size_t i) { fetch(i, std::min(n_, rows_[i].edges.size() * 2)); }

  // Assigns every row from scratch. False when a row could reach no free
  // column: the lists of every row its search reached have been grown.
  bool assign_all() {
    const std::size_t columns = record_of_.size();
    u_.assign(n_, 0);
    v_.assign(columns, 0);
    row_match_.assign(n_, kNone);
    col_match_.assign(columns, kNone);
    dist_.assign(columns, kInfinity);
    pred_.assign(columns, kNone);
    done_.assign(columns, false);
    for (std::size_t s = 0; s < n_; ++s) {
      if (!augment(s)) return false;
    }
    return true;
  }

  // One shortest augmenting path from free row s, by Dijkstra over reduced
  // costs, then the dual update that keeps every reduced cost at least 0
  // and those of matched pairs at 0. Column duals only fall, and only for
  // matched columns, so a free column's stays 0.
  bool augment(std::size_t s) {
    using Item = std::pair<Cost, std::size_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
    std::vector<std::size_t> touched, finalized, reached{s};
    const auto relax = [&](std::size_t r, Cost dr) {
      for (const Edge& e : rows_[r].edges) {
        const Cost d = dr + e.cost - u_[r] - v_[e.column];
        if (d < dist_[e.column]) {
          if (dist_[e.column] == kInfinity) touched.push_back(e.column);
          dist_[e.column] = d;
          pred_[e.column] = r;
          heap.emplace(d, e.column);
        }
      }
    };
    relax(s, 0);
    std::size_t free_column = kNone;
    Cost length = 0;
    while (!heap.empty()) {
      const auto [d, c] = heap.top();
      heap.pop();
      if (done_[c] || d != dist_[c]) continue;
      done_[c] = true;
      finalized.push_back(c);
      if (col_match_[c] == kNone) {
        free_column = c;
        length = d;
        break;
      }
      reached.push_back(col_match_[c]);
      relax(col_match_[c], d);
    }
    const auto reset = [&] {
      for (const std::size_t c : touched) {
        dist_[c] = kInfinity;
        pred_[c] = kNone;
        done_[c] = false;
      }
    };
    if (free_column == kNone) {
      reset();
      grew_ = false;
      for (const std::size_t r : reached) {
        if (!rows_[r].complete) {
          grow(r);
          grew_ = true;
        }
      }
      return false;
    }
    for (const std::size_t c : finalized) {
      if (c == free_column) continue;
      const Cost gain = length - dist_[c];
      v_[c] -= gain;
      u_[col_match_[c]] += gain;
    }
    u_[s] += length;
    for (std::size_t c = free_column;;) {
      const std::size_t r = pred_[c];
      const std::size_t previous = row_match_[r];
      row_match_[r] = c;
      col_match_[c] = r;
      if (r == s) break;
      c = previous;
    }
    reset();
    return true;
  }

  std::size_t n_;
  std::size_t first_;
  const CandidateSource& source_;
  std::vector<Row> rows_;
  std::unordered_map<std::size_t, std::size_t> columns_;  // record -> column
  std::vector<std::size_t> record_of_;                    // column -> record
  std::vector<Cost> u_, v_, dist_;
  std::vector<std::size_t> row_match_, col_match_, pred_;
  std::vector<bool> done_;
  bool grew_ = false;
};

}  // namespace

AssignmentCost assignment_cost(std::size_t query, std::size_t queries, std::size_t place, double difference) {
  return {billionths_of(difference), static_cast<long long>(place * (queries - query))};
}

std::vector<std::size_t> solve_unique_assignment(std::size_t queries, std::size_t records,
                                                 const CandidateSource& candidates, std::size_t first_candidates) {
  if (queries == 0 || queries > records) return {};
  return Solver(queries, candidates, first_candidates).solve();
}

}  // namespace tintab
