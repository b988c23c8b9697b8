// http_server.h - tintab-serve's HTTP server: Boost.Beast's HTTP/1 parser
// over Boost.Asio, a thread and an event loop a core, with the limits of
// serve_limits.h, answering every request with answer_request() from the
// lists' states of the moment, a deadline for each exchange, a bound on the
// bytes of answers waiting to be read, and a log line a request.
#ifndef TINTAB_HTTP_SERVER_H
#define TINTAB_HTTP_SERVER_H

#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <string>

#include "served_lists.h"

namespace tintab {

// Where to listen: a numeric IPv4 or IPv6 address and a port (0 for any
// free one).
struct ListenAddress {
  std::string address;  // "127.0.0.1", "::1"
  unsigned port = 8080;
};

class HttpServer {
 public:
  // `program` starts the server's own messages on stderr (a connection
  // refused at a limit, say), which --quiet leaves out with the log.
  HttpServer(const ServedLists& lists, const char* program, bool quiet);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds, listens and starts answering. False, with the reason in
  // `*error`, when it cannot.
  bool start(const ListenAddress& where, std::string* error);
  // The port it listens on.
  unsigned port() const;
  // Stops taking connections, waits (kDrainSeconds at most) for the
  // requests in flight to be answered, then closes every connection.
  void drain_and_stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tintab

#endif  // TINTAB_HTTP_SERVER_H
