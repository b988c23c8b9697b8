// ordered_work.h - a pool of threads that do the numbered pieces of a job
// and hand their outputs to one consumer in the pieces' order, with a fixed
// number of outputs in flight, however the threads are scheduled.
#ifndef TINTAB_ORDERED_WORK_H
#define TINTAB_ORDERED_WORK_H

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tintab {

// Output is a buffer the producers fill and the consumer empties: it is
// default-constructible, swappable, and has clear(). Buffers are swapped,
// never copied, so that each keeps its room from one use to the next.
//
// The bound: a piece is started only while it is fewer than `window` pieces
// ahead of the one the consumer reads; each piece holds at most one output
// handed over and not yet taken (give() waits until the last is taken),
// besides the one its thread is filling; and the consumer holds one. So at
// most window + threads + 1 outputs exist at once, whatever the order in
// which the threads run, and if the producers cap what they put in each
// output, the work in flight is capped too.
template <typename Output>
class OrderedWork {
 public:
  // Hands a piece's outputs over, in order.
  class Handoff {
   public:
    // Hands `*out` over to the consumer and leaves an empty output in its
    // place, waiting while the piece's last output is not yet taken. False
    // when the consumer has stopped: the piece should end.
    bool give(Output* out) { return work_->hand_over(piece_, out, false); }

   private:
    friend class OrderedWork;
    Handoff(OrderedWork* work, std::size_t piece) : work_(work), piece_(piece) {}
    OrderedWork* work_;
    std::size_t piece_;
  };
  // Does piece `piece` on thread `worker` (from 0 to threads - 1), filling
  // `*out` and handing it over through `handoff` whenever it holds enough;
  // what `*out` holds when it returns is the piece's last output.
  using Producer = std::function<void(std::size_t piece, std::size_t worker, Output* out, Handoff& handoff)>;

  // Starts `threads` threads (at least 1) on the pieces 0 to pieces - 1.
  OrderedWork(unsigned threads, std::size_t pieces, std::size_t window, Producer produce)
      : produce_(std::move(produce)), pieces_(pieces), window_(window < 1 ? 1 : window), slots_(window_) {
    for (unsigned t = 0; t < (threads < 1 ? 1 : threads); ++t) threads_.emplace_back([this, t] { serve(t); });
  }
  // Stops the producers (those waiting end their pieces) and joins them.
  ~OrderedWork() {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
    }
    claim_.notify_all();
    for (Slot& slot : slots_) slot.emptied.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // The next output of piece `piece` into `*out` (what `*out` held goes back
  // to the producers); true when it is the piece's last. The consumer reads
  // every piece in order, each to its last output, from piece 0.
  bool take(std::size_t piece, Output* out) {
    Slot& slot = slots_[piece % window_];
    std::unique_lock<std::mutex> hold(mutex_);
    to_consumer_.wait(hold, [&] { return slot.piece == piece && slot.full; });
    std::swap(*out, slot.out);
    slot.full = false;
    const bool last = slot.last;
    if (last) reading_ = piece + 1;
    hold.unlock();
    // Each wakes only the thread it lets on: the piece's own, or one that
    // may now start a piece.
    if (last) claim_.notify_one();
    else slot.emptied.notify_one();
    return last;
  }

 private:
  struct Slot {
    std::size_t piece = static_cast<std::size_t>(-1);
    bool full = false;  // holds an output not yet taken
    bool last = false;  // and it is the piece's last
    Output out;
    std::condition_variable emptied;  // the piece's thread waits here for the consumer to take it
  };

  bool hand_over(std::size_t piece, Output* out, bool last) {
    Slot& slot = slots_[piece % window_];
    {
      std::unique_lock<std::mutex> hold(mutex_);
      slot.emptied.wait(hold, [&] { return stopping_ || !slot.full; });
      if (stopping_) return false;
      std::swap(slot.out, *out);
      slot.full = true;
      slot.last = last;
    }
    to_consumer_.notify_one();
    out->clear();
    return true;
  }

  void serve(std::size_t worker) {
    Output out;
    for (;;) {
      std::size_t piece;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        // Piece p uses the slot of piece p - window, which the consumer has read to its end.
        claim_.wait(hold, [&] { return stopping_ || next_ >= pieces_ || next_ < reading_ + window_; });
        if (stopping_ || next_ >= pieces_) return;
        piece = next_++;
        Slot& slot = slots_[piece % window_];
        slot.piece = piece;
        slot.full = false;
        slot.last = false;
      }
      out.clear();
      Handoff handoff(this, piece);
      produce_(piece, worker, &out, handoff);
      if (!hand_over(piece, &out, true)) return;
    }
  }

  Producer produce_;
  const std::size_t pieces_;
  const std::size_t window_;
  std::mutex mutex_;
  std::condition_variable claim_, to_consumer_;  // a piece may start; a slot is full
  std::vector<Slot> slots_;
  std::size_t next_ = 0;     // the next piece to start
  std::size_t reading_ = 0;  // the piece the consumer reads
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // last: started once the rest is ready
};

}  // namespace tintab

#endif  // TINTAB_ORDERED_WORK_H
