// unique_assignment.cc - the exact assignment of distinct records to
// queries; see unique_assignment.h. Benchmark any change with
// bench/near_batch.sh.
#include "unique_assignment.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <span>
#include <unordered_map>
#include <utility>

namespace tintab {
namespace {

__extension__ typedef __int128 Cost;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr Cost kInfinity = static_cast<Cost>(1) << 120;

long long billionths_of(double difference) { return std::llround(difference * 1e9); }

// The least number of equal queries for which the flow over groups is used.
constexpr std::size_t kLargeGroup = 8;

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

// A shortest-augmenting-path (Hungarian) solver over each query's candidate
// list, one row a query, kept warm while the lists grow: for queries that
// are all, or nearly all, different. Its duals u (rows) and v (columns) keep, after
// every step: every listed pair's reduced cost c - u - v at least 0, a
// matched pair's 0, every v at most 0, and a free column's v 0; so a
// matching of every row is the least total of the lists it was given.
class RowSolver {
 public:
  RowSolver(std::size_t queries, const CandidateSource& candidates, std::size_t first)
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
    column_.push_back({});
    col_match_.push_back(kNone);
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
    Cost least = row.complete ? kInfinity : row.next - column_[row.stand_in].v;
    for (const Edge& e : row.edges) least = std::min(least, e.cost - column_[e.column].v);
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
      if (col_match_[c] != kNone || column_[c].v == 0) continue;
      column_[c].v = 0;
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
    // The least distance yet of a free column reached: the path found is
    // no longer than it.
    Cost bound = kInfinity;
    const auto relax = [&](std::size_t r, Cost dr) {
      const Cost base = dr - u_[r];
      const auto edge = [&](std::size_t column, Cost cost) {
        Column& k = column_[column];
        const Cost d = base + cost - k.v;
        if (d < k.dist) {
          if (k.dist == kInfinity) touched.push_back(column);
          k.dist = d;
          k.pred = r;
          heap.emplace(d, column);
          if (col_match_[column] == kNone) bound = std::min(bound, d);
        }
      };
      // A row's edges rise in cost (its stand-in's last), and every v is at
      // most 0, so an edge's distance is at least base + cost: once that is
      // past `bound`, this edge and those after it reach only columns that
      // are never read before the path's free column, and are left out.
      for (const Edge& e : rows_[r].edges) {
        if (base + e.cost > bound) return;
        edge(e.column, e.cost);
      }
      if (!rows_[r].complete && base + rows_[r].next <= bound) edge(rows_[r].stand_in, rows_[r].next);
    };
    relax(s, 0);
    std::size_t free_column = kNone;
    Cost length = 0;
    while (!heap.empty()) {
      const auto [d, c] = heap.top();
      heap.pop();
      if (column_[c].done || d != column_[c].dist) continue;
      column_[c].done = true;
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
        column_[c].dist = kInfinity;
        column_[c].pred = kNone;
        column_[c].done = false;
      }
    };
    if (free_column == kNone) {
      reset();
      return false;
    }
    for (const std::size_t c : finalized) {
      if (c == free_column) continue;
      const Cost gain = length - column_[c].dist;
      column_[c].v -= gain;
      u_[col_match_[c]] += gain;
    }
    u_[s] += length;
    for (std::size_t c = free_column;;) {
      const std::size_t r = column_[c].pred;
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
  // What Dijkstra reads of a column, together: its dual v, and its
  // distance, predecessor row and whether it is final in the search now.
  struct Column {
    Cost v = 0;
    Cost dist = kInfinity;
    std::size_t pred = kNone;
    bool done = false;
  };
  std::vector<Column> column_;
  std::vector<Cost> u_;
  std::vector<std::size_t> row_match_, col_match_;
  std::vector<std::size_t> freed_;  // columns let go of, whose v may be below 0
};

// A min-cost flow over groups of equal queries, solved by successive
// shortest paths (Dijkstra over reduced costs, with potentials), one unit
// for each query in query order, kept exact while the lists grow.
//
// Equal queries share one list, so a group of k of them is one supply of k
// units. Among them, the tie weight p (n - q) is least when the earlier
// queries take the nearer places (swapping two that are the other way round
// lowers it by (q2 - q1)(p1 - p2) and leaves the difference as it was), so
// a group's part is sum_j w_j p_(j) over its chosen places in increasing
// order, with weights w_1 > ... > w_k (w_j = n - q_j). That is
// sum over places t of the sum of the y_t least weights, y_t being the
// number of chosen places past t: a convex cost on the arc from place t to
// place t + 1 of a chain that the group's units walk along, each leaving
// it for the record at its place at the difference's cost. So
//   source -> (g, 0) -> (g, 1) -> ... -> (g, L)     the chain, convex
//   (g, t) -> the record at place t -> sink          cost of the difference, 1 unit
//   (g, L) -> sink                                   the stand-in: every record
//                                                    past the list, at the cost of the first
// The stand-in costs no more than any record past the list would, with
// the chain past L left out (it costs at least 0), so a least flow that
// leaves it unused is a least assignment of the whole order; one that uses
// it grows that group's list and is solved again. Some best assignment
// gives each query one of its n nearest, so a list of n is complete.
class GroupSolver {
 public:
  GroupSolver(std::size_t queries, const CandidateSource& candidates, std::size_t first,
         std::span<const std::size_t> group_of)
      : n_(queries), source_(candidates) {
    // The groups, in the order of their first queries, and each one's
    // queries in order.
    std::unordered_map<std::size_t, std::size_t> group_index;
    query_group_.resize(n_);
    for (std::size_t q = 0; q < n_; ++q) {
      const std::size_t id = group_of.empty() ? q : group_of[q];
      const auto [it, added] = group_index.emplace(id, groups_.size());
      if (added) groups_.push_back({});
      groups_[it->second].queries.push_back(q);
      query_group_[q] = it->second;
    }
    for (Group& g : groups_) {
      const std::size_t k = g.queries.size();
      // The y-th least weight, y = 1..k: that of the y-th query from the end.
      g.least_weights.resize(k + 1);
      for (std::size_t y = 1; y <= k; ++y) g.least_weights[y] = static_cast<Cost>(n_ - g.queries[k - y]);
      fetch(g, std::min(n_, std::max<std::size_t>(first, k)));
    }
  }

  std::vector<std::size_t> solve() {
    for (;;) {
      if (!flow()) return {};  // cannot happen: a stand-in takes any number
      bool grown = false;
      for (Group& g : groups_) {
        if (g.complete || g.stand_in_flow == 0) continue;
        fetch(g, std::min(n_, g.places.size() * 4));
        grown = true;
      }
      if (!grown) break;
    }
    std::vector<std::size_t> answer(n_);
    for (const Group& g : groups_) {
      std::size_t j = 0;
      for (std::size_t t = 0; t < g.places.size(); ++t)
        if (g.places[t].taken) answer[g.queries[j++]] = record_of_[g.places[t].column];
    }
    return answer;
  }

 private:
  struct Place {
    std::size_t column;  // the record at this place
    Cost cost;           // the difference's part of the cost
    bool taken = false;  // a unit leaves the chain here
  };
  struct Group {
    std::vector<std::size_t> queries;  // in order
    std::vector<Cost> least_weights;   // [y]: the y-th least tie weight
    std::vector<Place> places;         // the list so far
    bool complete = false;             // holds every candidate the group could need
    Cost next = 0;                     // the stand-in's cost
    std::vector<std::size_t> passing;  // [t]: units on the arc from place t to t + 1 (t = L: none)
    std::size_t stand_in_flow = 0;
    std::size_t first_node = 0;        // node of (g, 0); (g, t) is first_node + t
  };

  std::size_t column_of(std::size_t record) {
    const auto [it, added] = columns_.emplace(record, record_of_.size());
    if (added) record_of_.push_back(record);
    return it->second;
  }

  // Lists the first `count` candidates of group g (one more to learn the
  // stand-in's cost), each costed with the difference in billionths, each
  // at least the one before.
  void fetch(Group& g, std::size_t count) {
    const std::vector<Candidate> found = source_(g.queries.front(), count + 1);
    const Cost scale = static_cast<Cost>(n_) * static_cast<Cost>(n_) * static_cast<Cost>(n_) + 1;
    long long floor = std::numeric_limits<long long>::min();
    g.places.clear();
    for (std::size_t place = 0; place < found.size(); ++place) {
      floor = std::max(floor, billionths_of(found[place].difference));
      const Cost cost = static_cast<Cost>(floor) * scale;
      if (place == count) g.next = cost;
      else g.places.push_back({column_of(found[place].record), cost});
    }
    g.complete = found.size() <= count || count >= n_;
  }

  // Arc kinds on a path, as the search notes how it reached a node.
  enum class Via : unsigned char { none, forward, backward, exit, back_from_record, to_sink, stand_in };

  // The least-cost flow of one unit for each query over the lists as they
  // are, from nothing.
  bool flow() {
    // Nodes: each group's places and its beyond node, then the records, then the sink.
    std::size_t nodes = 0;
    for (Group& g : groups_) {
      g.first_node = nodes;
      nodes += g.places.size() + 1;
      g.passing.assign(g.places.size() + 1, 0);
      g.stand_in_flow = 0;
      for (Place& p : g.places) p.taken = false;
    }
    const std::size_t first_record = nodes;
    nodes += record_of_.size();
    const std::size_t sink = nodes++;
    node_group_.assign(first_record, 0);
    for (std::size_t gi = 0; gi < groups_.size(); ++gi)
      for (std::size_t t = 0; t <= groups_[gi].places.size(); ++t) node_group_[groups_[gi].first_node + t] = gi;
    held_by_.assign(record_of_.size(), kNone);
    potential_.assign(nodes, 0);
    dist_.assign(nodes, kInfinity);
    via_.assign(nodes, Via::none);
    pred_.assign(nodes, kNone);
    done_.assign(nodes, false);
    for (std::size_t q = 0; q < n_; ++q)
      if (!augment(groups_[query_group_[q]].first_node, first_record, sink)) return false;
    return true;
  }

  // One unit from `start` to the sink along a shortest path, then the
  // potentials moved by min(distance, the sink's), which keeps every
  // residual arc's reduced cost at least 0 (Dijkstra stops at the sink).
  bool augment(std::size_t start, std::size_t first_record, std::size_t sink) {
    using Item = std::pair<Cost, std::size_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
    std::vector<std::size_t> touched;
    const auto reach = [&](std::size_t from, std::size_t to, Cost cost, Via via) {
      const Cost d = dist_[from] + cost + potential_[from] - potential_[to];
      if (d < dist_[to]) {
        if (dist_[to] == kInfinity) touched.push_back(to);
        dist_[to] = d;
        via_[to] = via;
        pred_[to] = from;
        heap.emplace(d, to);
      }
    };
    dist_[start] = 0;
    touched.push_back(start);
    heap.emplace(0, start);
    while (!heap.empty()) {
      const auto [d, u] = heap.top();
      heap.pop();
      if (done_[u] || d != dist_[u]) continue;
      done_[u] = true;
      if (u == sink) break;
      if (u >= first_record) {
        const std::size_t held = held_by_[u - first_record];
        if (held == kNone) reach(u, sink, 0, Via::to_sink);
        else reach(u, held, -place_at(held).cost, Via::back_from_record);
        continue;
      }
      Group& g = groups_[node_group_[u]];
      const std::size_t t = u - g.first_node, k = g.queries.size();
      if (t < g.places.size()) {
        if (g.passing[t] < k) reach(u, u + 1, g.least_weights[g.passing[t] + 1], Via::forward);
        const Place& p = g.places[t];
        if (!p.taken) reach(u, first_record + p.column, p.cost, Via::exit);
      } else if (!g.complete) {
        reach(u, sink, g.next, Via::stand_in);
      }
      if (t > 0 && g.passing[t - 1] > 0) reach(u, u - 1, -g.least_weights[g.passing[t - 1]], Via::backward);
    }
    const Cost length = dist_[sink];
    if (length == kInfinity) return false;
    // The path, back from the sink.
    for (std::size_t v = sink; v != start;) {
      const std::size_t u = pred_[v];
      switch (via_[v]) {
        case Via::forward: ++groups_[node_group_[u]].passing[u - groups_[node_group_[u]].first_node]; break;
        case Via::backward: --groups_[node_group_[v]].passing[v - groups_[node_group_[v]].first_node]; break;
        case Via::exit:
          place_at(u).taken = true;
          held_by_[v - first_record] = u;
          break;
        case Via::back_from_record: place_at(v).taken = false; break;
        case Via::to_sink: break;
        case Via::stand_in: ++groups_[node_group_[u]].stand_in_flow; break;
        case Via::none: break;
      }
      v = u;
    }
    // Every potential would rise by min(distance, length); only the
    // differences of potentials count, so the ones settled short of the
    // sink fall by the rest instead, and the others stay as they are.
    for (const std::size_t v : touched) {
      if (done_[v]) potential_[v] += dist_[v] - length;
      dist_[v] = kInfinity;
      via_[v] = Via::none;
      pred_[v] = kNone;
      done_[v] = false;
    }
    return true;
  }

  Place& place_at(std::size_t node) {
    Group& g = groups_[node_group_[node]];
    return g.places[node - g.first_node];
  }

  std::size_t n_;
  const CandidateSource& source_;
  std::vector<Group> groups_;
  std::vector<std::size_t> query_group_;
  std::unordered_map<std::size_t, std::size_t> columns_;  // record -> column
  std::vector<std::size_t> record_of_;                    // column -> record
  // The flow's nodes.
  std::vector<std::size_t> node_group_;  // each place node's group
  std::vector<std::size_t> held_by_;     // each record's place node, or kNone
  std::vector<Cost> potential_, dist_;
  std::vector<Via> via_;
  std::vector<std::size_t> pred_;
  std::vector<bool> done_;
};

}  // namespace

AssignmentCost assignment_cost(std::size_t query, std::size_t queries, std::size_t place, double difference) {
  return {billionths_of(difference), static_cast<long long>(place * (queries - query))};
}

std::vector<std::size_t> solve_unique_assignment(std::size_t queries, std::size_t records,
                                                 const CandidateSource& candidates, std::size_t first_candidates,
                                                 std::span<const std::size_t> group_of, UniqueSolver solver) {
  if (queries == 0 || queries > records) return {};
  // Rows of equal queries are where the Hungarian solver slows most (a
  // search from one of them meets all the others), and groups are where the
  // flow gains: it takes a group of many as one supply.
  std::size_t largest = 1;
  if (!group_of.empty()) {
    std::unordered_map<std::size_t, std::size_t> sizes;
    for (const std::size_t g : group_of) largest = std::max(largest, ++sizes[g]);
  }
  if (solver == UniqueSolver::groups || (solver == UniqueSolver::automatic && largest >= kLargeGroup))
    return GroupSolver(queries, candidates, std::max<std::size_t>(first_candidates, 1), group_of).solve();
  return RowSolver(queries, candidates, first_candidates).solve();
}

}  // namespace tintab
