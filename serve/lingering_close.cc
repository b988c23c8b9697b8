// lingering_close.cc - one thread that drains closed connections; see lingering_close.h.
#include "lingering_close.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "serve_limits.h"

namespace tintab {

// Callers hand sockets to take(), which registers a duplicate with epoll and records its deadline
// and byte count in `held`; the one thread in run() then reads and discards input until a limit,
// an error or the end of input makes it drop the socket. `mutex` guards `held` between that thread
// and the callers, while `stop` is atomic because the loop tests it without the lock. Entries are
// keyed by descriptor number, so closing and erasing happen under one lock, before take() can
// record a reused number.
struct LingeringClose::Impl {
  using Clock = std::chrono::steady_clock;
  struct Held {
    Clock::time_point deadline;
    std::size_t read = 0;
  };
  int epoll = -1;
  std::atomic<bool> stop{false};
  mutable std::mutex mutex;
  std::unordered_map<int, Held> held;
  std::thread thread;

  void drop(int fd) {  // with `mutex` held
    epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    held.erase(fd);
  }

  void run() {
    epoll_event events[64];
    char sink[16384];
    while (!stop.load()) {
      // The 100 ms timeout bounds the wait when no socket has input, so deadlines and `stop` are
      // still checked. A failed wait gives -1, which skips the event loop below but not the
      // deadline sweep.
      const int n = epoll_wait(epoll, events, 64, 100);
      std::lock_guard<std::mutex> lock(mutex);
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        const auto it = held.find(fd);
        if (it == held.end()) continue;
        while (true) {
          const ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
          if (got > 0) {
            it->second.read += static_cast<std::size_t>(got);
            if (it->second.read < kMaxLingerBytes) continue;
          }
          if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          drop(fd);  // the end of its input, an error, or enough of it
          break;
        }
      }
      const Clock::time_point now = Clock::now();
      for (auto it = held.begin(); it != held.end();) {
        const int fd = it->first;
        // Stepping on first matters: drop() erases the entry, which invalidates only iterators to
        // that entry.
        ++it;
        if (held[fd].deadline <= now) drop(fd);
      }
    }
  }
};

LingeringClose::LingeringClose() : impl_(std::make_unique<Impl>()) {
  impl_->epoll = epoll_create1(EPOLL_CLOEXEC);
  if (impl_->epoll >= 0) impl_->thread = std::thread([this] { impl_->run(); });
}

LingeringClose::~LingeringClose() {
  impl_->stop.store(true);
  // The join comes before the closes, since run() uses both `epoll` and `held`; afterwards the map
  // can be walked without the lock.
  if (impl_->thread.joinable()) impl_->thread.join();
  for (const auto& [fd, held] : impl_->held) ::close(fd);
  if (impl_->epoll >= 0) ::close(impl_->epoll);
}

void LingeringClose::take(int fd) {
  if (impl_->epoll < 0) return;
  char byte;
  // A peer that closed its side sends nothing more: nothing to wait for.
  const ssize_t peek = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (peek == 0 || (peek < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->held.size() >= kMaxLingering) return;
  // The duplicate refers to the same socket, so the connection outlives the caller's close, and
  // the shutdown below also ends sending through the caller's descriptor.
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return;
  ::shutdown(copy, SHUT_WR);
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = copy;
  if (epoll_ctl(impl_->epoll, EPOLL_CTL_ADD, copy, &event) != 0) {
    ::close(copy);
    return;
  }
  impl_->held[copy] = {Impl::Clock::now() + std::chrono::milliseconds(kLingerMilliseconds), 0};
}

std::size_t LingeringClose::lingering() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->held.size();
}

}  // namespace tintab
