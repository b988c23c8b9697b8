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

// A shortest-augmenting-path solver over each query's candidate list, kept
// warm while the lists grow. Its duals u (rows) and v (columns) keep, after
// every step: every listed pair's reduced cost c - u - v at least 0, a
// matched pair's 0, every v at most 0, and a free column's v 0; so a
// matching of every row is the least total of the lists it was given.
class Solver {
 public:
  Solver(std::size_t queries, const CandidateSource& candidates, std::size_t first)
      : n_(queries), first_(std::max<std::size_t>(first, 1)), source_(candidates), rows_(queries) {
    u_.assign(n_, 0);
    row_match_.assign(n_, kNone);
  }

  std::vector<std::size_t> solve() {
    for (std::size_t i = 0; i < n_; ++i) fetch(i, std::min(n_, first_));
    std::vector<std::size_t> grown;
    for (;;) {
      for (std::size_t s = 0; s < n_; ++s) {
        if (row_match_[s] == kNone && !augment(s)) return {};  // cannot happen: every short list has a stand-in
      }
      grown.clear();
      for (std::size_t i = 0; i < n_; ++i) {
        const Row& row = rows_[i];
        // A row on its stand-in needs a record from beyond its list. And a
        // record outside the list costs at least `next`, and every column
        // dual is at most 0, so none can undercut a dual no greater.
        if (!row.complete && (row_match_[i] == row.stand_in || row.next < u_[i])) grown.push_back(i);
      }
      if (grown.empty()) break;
      for (const std::size_t i : grown) grow(i);
      settle();
    }
    std::vector<std::size_t> answer(n_);
    for (std::size_t i = 0; i < n_; ++i) answer[i] = record_of_[row_match_[i]];
    return answer;
  }

 private:
  struct Row {
    std::vector<Edge> edges;      // in the query's order
    bool complete = false;        // holds every candidate it could need
    Cost next = 0;                // the cost of the first candidate not in `edges`
    std::size_t stand_in = kNone; // unless complete: a column of its own at cost `next`
  };

  std::size_t add_column(std::size_t record) {
    record_of_.push_back(record);
    v_.push_back(0);
    col_match_.push_back(kNone);
    dist_.push_back(kInfinity);
    pred_.push_back(kNone);
    done_.push_back(false);
    col_rows_.emplace_back();
    return record_of_.size() - 1;
  }

  std::size_t column_of(std::size_t record) {
    const auto it = columns_.find(record);
    if (it != columns_.end()) return it->second;
    const std::size_t c = add_column(record);
    columns_.emplace(record, c);
    return c;
  }

  // Lists the first `count` candidates of query i (its list so far is the
  // start of them), learns the cost of the one after them, and gives the
  // row a new stand-in at that cost while the list may be short. A
  // stand-in models every record beyond the list at a bound no record
  // there undercuts; it has no record of its own.
  void fetch(std::size_t i, std::size_t count) {
    Row& row = rows_[i];
    const std::vector<Candidate> found = source_(i, count + 1);
    long long floor = std::numeric_limits<long long>::min();
    for (std::size_t place = 0; place < found.size(); ++place) {
      floor = std::max(floor, billionths_of(found[place].difference));
      const Cost cost = combined({floor, assignment_cost(i, n_, place, 0.0).tie_weight}, n_);
      if (place == count) {
        row.next = cost;
      } else if (place >= row.edges.size()) {
        const std::size_t c = column_of(found[place].record);
        row.edges.push_back({c, cost});
        col_rows_[c].push_back({i, cost});
      }
    }
    // Some best assignment gives each query one of its n nearest.
    row.complete = found.size() <= count || count >= n_;
    row.stand_in = row.complete ? kNone : add_column(kNone);
  }

  // Gives row i a longer list: it is let go of what it held, and its dual
  // falls to the least reduced cost it now has, so that every pair it has
  // stays feasible. The column it let go of is settled by settle().
  void grow(std::size_t i) {
    Row& row = rows_[i];
    const std::size_t held = row_match_[i];
    const std::size_t old_stand_in = row.stand_in;
    if (held != kNone) {
      row_match_[i] = kNone;
      col_match_[held] = kNone;
      if (held != old_stand_in) freed_.push_back(held);
    }
    // Four times as long: a longer search costs less than one more round.
    fetch(i, std::min(n_, row.edges.size() * 4));
    Cost least = row.complete ? kInfinity : row.next - v_[row.stand_in];
    for (const Edge& e : row.edges) least = std::min(least, e.cost - v_[e.column]);
    u_[i] = std::min(u_[i], least);
  }

  // A free column must have v = 0. Each freed column's v is raised to 0;
  // a row whose pair with it would then cost less than 0 has its dual
  // lowered to fit, and lets go of the column it held if it held one,
  // which is settled in turn. Every row lets go at most once a round.
  void settle() {
    while (!freed_.empty()) {
      const std::size_t c = freed_.back();
      freed_.pop_back();
      if (col_match_[c] != kNone || v_[c] == 0) continue;
      v_[c] = 0;
      for (const auto& [r, cost] : col_rows_[c]) {
        if (cost - u_[r] >= 0) continue;
        u_[r] = cost;
        const std::size_t held = row_match_[r];
        if (held != kNone) {
          row_match_[r] = kNone;
          col_match_[held] = kNone;
          if (held != rows_[r].stand_in) freed_.push_back(held);
        }
      }
    }
  }

  // One shortest augmenting path from free row s, by Dijkstra over reduced
  // costs, then the dual update that keeps every reduced cost at least 0
  // and those of matched pairs at 0. Column duals only fall, and only for
  // matched columns, so a free column's stays 0.
  bool augment(std::size_t s) {
    using Item = std::pair<Cost, std::size_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
    std::vector<std::size_t> touched, finalized;
    const auto relax = [&](std::size_t r, Cost dr) {
      const auto edge = [&](std::size_t column, Cost cost) {
        const Cost d = dr + cost - u_[r] - v_[column];
        if (d < dist_[column]) {
          if (dist_[column] == kInfinity) touched.push_back(column);
          dist_[column] = d;
          pred_[column] = r;
          heap.emplace(d, column);
        }
      };
      for (const Edge& e : rows_[r].edges) edge(e.column, e.cost);
      if (!rows_[r].complete) edge(rows_[r].stand_in, rows_[r].next);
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
  std::vector<std::size_t> record_of_;                    // column -> record (kNone for a stand-in)
  std::vector<std::vector<std::pair<std::size_t, Cost>>> col_rows_;  // column -> the rows listing it, at what cost
  std::vector<Cost> u_, v_, dist_;
  std::vector<std::size_t> row_match_, col_match_, pred_;
  std::vector<bool> done_;
  std::vector<std::size_t> freed_;  // columns let go of, whose v may be below 0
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
