// lingering_close.h - closes a connection without a reset: the socket's
// answer is left to be sent, its sending side shut, and what the client
// still sends read and dropped until it closes its side, kMaxLingerBytes
// have come, or kLingerMilliseconds have passed. A socket closed while
// input is unread is otherwise reset by the kernel, and a client still
// sending a request too large to take can lose the answer that refused it.
#ifndef TINTAB_LINGERING_CLOSE_H
#define TINTAB_LINGERING_CLOSE_H

#include <cstddef>
#include <memory>

namespace tintab {

class LingeringClose {
 public:
  LingeringClose();
  ~LingeringClose();  // closes every socket still lingering
  LingeringClose(const LingeringClose&) = delete;
  LingeringClose& operator=(const LingeringClose&) = delete;

  // Takes over a duplicate of `fd` (the caller still closes its own) when
  // its peer may still send; does nothing for a peer that closed its side,
  // or when kMaxLingering sockets already linger.
  void take(int fd);
  std::size_t lingering() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tintab

#endif  // TINTAB_LINGERING_CLOSE_H
