// ordered_work_test.cc - the ordered pool of common/ordered_work.h: every
// item comes back once and in order, the items held at once never pass the
// bound, however the producers and the consumer are scheduled, and a
// consumer that stops early ends the producers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "ordered_work.h"

namespace tintab::test {
namespace {

std::atomic<long> held{0};
std::atomic<long> most_held{0};

// A batch that counts the items held in every batch at once.
struct Batch {
  std::vector<std::pair<std::size_t, std::size_t>> items;  // (part, index in the part)
  void push(std::size_t part, std::size_t i) {
    items.push_back({part, i});
    const long now = ++held;
    long seen = most_held.load();
    while (now > seen && !most_held.compare_exchange_weak(seen, now)) {
    }
  }
  void clear() {
    held -= static_cast<long>(items.size());
    items.clear();
  }
  Batch() = default;
  // Swapped by moves (the pool never copies a batch), each move leaving the
  // source empty.
  Batch(Batch&& other) noexcept : items(std::exchange(other.items, {})) {}
  Batch& operator=(Batch&& other) noexcept {
    clear();
    items = std::exchange(other.items, {});
    return *this;
  }
  ~Batch() { clear(); }
};

// How many items part `part` gives: mostly a few, some none, some many
// times a batch.
std::size_t items_of(std::size_t part) {
  std::mt19937 rng(static_cast<unsigned>(part) * 7919u + 1);
  const unsigned roll = rng() % 10;
  return roll < 2 ? 0 : roll < 8 ? rng() % 20 : rng() % 400;
}

struct Pace {
  unsigned threads;
  std::size_t window;
  bool slow_consumer;  // the consumer sleeps now and then, so that the producers run ahead and wait
};

TEST(OrderedWork, EveryItemOnceInOrderAndNeverMoreHeldThanTheBound) {
  constexpr std::size_t kCap = 16;  // items a batch holds before it is handed over
  constexpr std::size_t kParts = 300;
  for (const Pace pace : {Pace{1, 1, false}, Pace{4, 2, true}, Pace{8, 16, false}, Pace{8, 3, true}, Pace{3, 8, true}}) {
    SCOPED_TRACE(std::to_string(pace.threads) + " threads, window " + std::to_string(pace.window));
    most_held = 0;
    std::vector<std::pair<std::size_t, std::size_t>> got;
    {
      OrderedWork<Batch> work(pace.threads, kParts, pace.window,
                              [](std::size_t part, std::size_t, Batch* out, OrderedWork<Batch>::Handoff& handoff) {
                                std::mt19937 rng(static_cast<unsigned>(part));
                                for (std::size_t i = 0; i < items_of(part); ++i) {
                                  out->push(part, i);
                                  if (rng() % 8 == 0) std::this_thread::yield();
                                  if (out->items.size() >= kCap && !handoff.give(out)) return;
                                }
                              });
      Batch mine;
      std::mt19937 rng(3);
      for (std::size_t part = 0; part < kParts; ++part) {
        bool last = false;
        while (!last) {
          last = work.take(part, &mine);
          got.insert(got.end(), mine.items.begin(), mine.items.end());
          if (pace.slow_consumer && rng() % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      }
    }
    std::vector<std::pair<std::size_t, std::size_t>> wanted;
    for (std::size_t part = 0; part < kParts; ++part)
      for (std::size_t i = 0; i < items_of(part); ++i) wanted.push_back({part, i});
    EXPECT_EQ(got, wanted);
    EXPECT_LE(most_held.load(), static_cast<long>((pace.window + pace.threads + 1) * kCap));
    EXPECT_EQ(held.load(), 0);
  }
}

TEST(OrderedWork, AConsumerThatStopsEarlyEndsTheProducers) {
  std::atomic<std::size_t> started{0};
  {
    OrderedWork<Batch> work(4, 1000, 4, [&](std::size_t part, std::size_t, Batch* out, OrderedWork<Batch>::Handoff& handoff) {
      ++started;
      for (std::size_t i = 0;; ++i) {  // a part without end: only the stop ends it
        out->push(part, i);
        if (out->items.size() >= 4 && !handoff.give(out)) return;
      }
    });
    Batch mine;
    EXPECT_FALSE(work.take(0, &mine));
    EXPECT_EQ(mine.items.size(), 4u);
  }  // the producers wait on the consumer here; the destructor releases and joins them
  EXPECT_LE(started.load(), 4u);
  EXPECT_EQ(held.load(), 0);
}

}  // namespace
}  // namespace tintab::test
