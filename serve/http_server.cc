// http_server.cc - libmicrohttpd set up with tintab-serve's limits, and the
// glue from its callbacks to answer_request(); see http_server.h.
//
// Every request runs on one of the library's threads (a pool of one a
// core, each with its own epoll set), so a slow or idle client costs a
// socket and its memory pool, never a thread. The library's limits bound
// the connections, in all and from one address, the bytes of a request's
// line and headers, and the time a connection may stay silent. Two more
// bounds are kept here: a deadline for each exchange (a client that sends
// a byte a second is never silent for long, but is cut off when its
// deadline passes), and the bytes of answers that clients have not yet read.
#include "http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "access_log.h"
#include "lingering_close.h"
#include "naming_api.h"
#include "serve_limits.h"

namespace tintab {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// One connection, from its start to its close: when its current exchange
// began (its start, or the end of its last request), and its peer, so that
// the deadline sweep cuts off only the socket it means.
struct Tracked {
  int fd;
  sockaddr_storage peer;
  socklen_t peer_size;
  std::atomic<std::int64_t> since_ns;
  bool cut = false;
};

// One request, from its request line to its completion.
struct RequestContext {
  std::string target;  // as sent, with its query
  bool headers_seen = false;
  bool answered = false;
  std::size_t header_bytes = 0;
  std::size_t body_bytes = 0;  // read and dropped
};

// True when a request has no body, or one whose length is kMaxBodyBytes at most.
bool small_body(MHD_Connection* connection) {
  if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr)
    return false;
  const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  if (length == nullptr) return true;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(length, &end, 10);
  return errno == 0 && end != length && *end == '\0' && n <= kMaxBodyBytes;
}

MHD_Result add_header_bytes(void* cls, MHD_ValueKind, const char* key, const char* value) {
  *static_cast<std::size_t*>(cls) += std::strlen(key) + (value != nullptr ? std::strlen(value) : 0) + 4;
  return MHD_YES;
}

// An answer's bytes, held while the library sends them.
struct HeldBody {
  std::shared_ptr<const std::string> bytes;
  std::atomic<std::size_t>* pending;
};

// A streamed answer while the library sends it: the piece being sent,
// counted among the bytes of answers not yet read.
struct HeldStream {
  std::unique_ptr<BodyStream> stream;
  std::string piece;
  std::size_t sent = 0;  // of `piece`
  std::atomic<std::size_t>* pending;
};

ssize_t read_held_stream(void* cls, std::uint64_t, char* buffer, std::size_t most) {
  auto* held = static_cast<HeldStream*>(cls);
  if (held->sent == held->piece.size()) {
    held->pending->fetch_sub(held->piece.size());
    held->piece.clear();
    held->sent = 0;
    while (held->piece.empty())
      if (!held->stream->next(&held->piece)) return MHD_CONTENT_READER_END_OF_STREAM;
    held->pending->fetch_add(held->piece.size());
  }
  const std::size_t n = std::min(most, held->piece.size() - held->sent);
  std::memcpy(buffer, held->piece.data() + held->sent, n);
  held->sent += n;
  return static_cast<ssize_t>(n);
}

void free_held_stream(void* cls) {
  auto* held = static_cast<HeldStream*>(cls);
  held->pending->fetch_sub(held->piece.size());
  delete held;
}

void free_held_body(void* cls) {
  auto* held = static_cast<HeldBody*>(cls);
  held->pending->fetch_sub(held->bytes->size());
  delete held;
}

std::string client_host(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return "-";
  char text[INET6_ADDRSTRLEN] = "-";
  if (info->client_addr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, text, sizeof text);
  } else if (info->client_addr->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(info->client_addr)->sin6_addr, text, sizeof text);
  }
  return text;
}

// The cores this process may run on: one thread of the pool for each.
unsigned pool_size() {
  cpu_set_t cores;
  unsigned count = 1;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) count = static_cast<unsigned>(CPU_COUNT(&cores));
  return std::clamp(count, 1u, 16u);
}

// The connections the process can hold: its descriptor limit raised to
// the hard one, less a margin for the files it opens itself.
unsigned connection_limit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    if (files.rlim_cur < files.rlim_max) {
      files.rlim_cur = files.rlim_max;
      setrlimit(RLIMIT_NOFILE, &files);
      getrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < kMaxConnections + 64u)
      return files.rlim_cur > 128 ? static_cast<unsigned>(files.rlim_cur - 64) : 64u;
  }
  return kMaxConnections;
}

}  // namespace

struct HttpServer::Impl {
  const ServedLists& lists;
  std::string program;
  bool quiet;
  MHD_Daemon* daemon = nullptr;
  unsigned port = 0;
  std::atomic<std::size_t> pending_bytes{0};
  std::atomic<long> in_flight{0};
  UniqueGate unique_gate;
  LingeringClose linger;

  std::mutex tracked_mutex;
  std::unordered_set<Tracked*> tracked;
  std::mutex sweep_mutex;
  std::condition_variable sweep_wake;
  bool sweep_stop = false;
  std::thread sweeper;

  Impl(const ServedLists& l, const char* p, bool q) : lists(l), program(p), quiet(q) {}

  void log(const std::string& line) const {
    if (quiet) return;
    // One write a line, so that lines from the pool's threads never mix.
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    (void)written;
  }

  MHD_Result handle(MHD_Connection* connection, const char* method, const char* version, std::size_t* upload_size,
                    void** context) {
    auto* request = static_cast<RequestContext*>(*context);
    // Every request passes the URI callback first; one that did not is
    // refused rather than guessed at.
    if (request == nullptr) return MHD_NO;
    if (request->answered) {
      // A body after the answer was queued: taken and dropped.
      *upload_size = 0;
      return MHD_YES;
    }
    // The first call comes with the headers, and the answer is queued after
    // it, once the whole request is read (the library takes no answer in
    // the middle of a body, and keeps the connection open only for an
    // answer queued after the first call). A body, which no route takes,
    // is read and dropped when its length says kMaxBodyBytes at most; any
    // other is answered at once, and the connection closed, drained first
    // (lingering_close.h) so that the answer is not lost to a reset.
    if (!request->headers_seen) {
      request->headers_seen = true;
      MHD_get_connection_values(connection, MHD_HEADER_KIND, &add_header_bytes, &request->header_bytes);
      if (request->header_bytes <= kMaxHeaderBytes && small_body(connection)) return MHD_YES;
    } else if (*upload_size != 0) {
      request->body_bytes += *upload_size;
      *upload_size = 0;
      return MHD_YES;
    }
    const auto states = lists.states();
    ClientHeaders client;
    if (const char* v = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT))
      client.accept = v;
    const Answer answer = request->header_bytes > kMaxHeaderBytes
                              ? refusal_answer(431, "the request's headers are " + std::to_string(request->header_bytes) +
                                                        " bytes long: they may be at most " + std::to_string(kMaxHeaderBytes))
                              : answer_request(method, request->target, states, &unique_gate, client.accept);
    if (const char* v = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING))
      client.accept_encoding = v;
    if (const char* v = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH))
      client.if_none_match = v;
    Delivery delivery = deliver(answer, client);
    if (delivery.body && pending_bytes.load() + delivery.body->size() > kMaxPendingAnswerBytes) {
      Answer busy;
      busy.status = 503;
      busy.content_type = "application/json; charset=utf-8";
      busy.cache_control = "no-store";
      busy.body = std::make_shared<const Body>(
          make_body(error_json(503, "too many answers are waiting to be read: ask again shortly")));
      delivery = deliver(busy, {});
    }
    if (delivery.stream && pending_bytes.load() + kStreamPieceBytes > kMaxPendingAnswerBytes) {
      Answer busy = refusal_answer(503, "too many answers are waiting to be read: ask again shortly");
      delivery = deliver(busy, {});
    }
    MHD_Response* response;
    std::optional<std::size_t> sent;
    if (delivery.stream) {
      auto* held = new HeldStream{delivery.stream(), {}, 0, &pending_bytes};
      response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 32 * 1024, &read_held_stream, held,
                                                   &free_held_stream);
      if (response == nullptr) {
        free_held_stream(held);
        return MHD_NO;
      }
    } else if (delivery.body) {
      pending_bytes.fetch_add(delivery.body->size());
      auto* held = new HeldBody{delivery.body, &pending_bytes};
      response = MHD_create_response_from_buffer_with_free_callback_cls(
          delivery.body->size(), const_cast<char*>(delivery.body->data()), free_held_body, held);
      if (response == nullptr) {
        free_held_body(held);
        return MHD_NO;
      }
      if (std::strcmp(method, "HEAD") != 0) sent = delivery.body->size();
    } else {
      response = MHD_create_response_from_buffer(0, const_cast<char*>(""), MHD_RESPMEM_PERSISTENT);
      if (response == nullptr) return MHD_NO;
    }
    for (const auto& [name, value] : delivery.headers) MHD_add_response_header(response, name, value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(delivery.status), response);
    MHD_destroy_response(response);
    request->answered = true;
    if (!quiet)
      log(access_log_line(client_host(connection), std::time(nullptr), method, request->target, version,
                          delivery.status, sent));
    return queued;
  }

  void sweep() {
    std::unique_lock<std::mutex> lock(sweep_mutex);
    while (!sweep_wake.wait_for(lock, std::chrono::milliseconds(250), [&] { return sweep_stop; })) {
      const std::int64_t deadline = now_ns() - static_cast<std::int64_t>(kRequestSeconds) * 1000000000;
      std::lock_guard<std::mutex> guard(tracked_mutex);
      for (Tracked* t : tracked) {
        if (t->cut || t->since_ns.load() > deadline) continue;
        // The descriptor is the connection's until the library reports it
        // closed, which takes tracked_mutex; the peer is checked all the same.
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        if (getpeername(t->fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && size == t->peer_size &&
            std::memcmp(&peer, &t->peer, size) == 0)
          shutdown(t->fd, SHUT_RDWR);
        t->cut = true;
      }
    }
  }
};

namespace {

MHD_Result on_request(void* cls, MHD_Connection* connection, const char*, const char* method, const char* version,
                      const char*, std::size_t* upload_size, void** context) {
  auto* impl = static_cast<HttpServer::Impl*>(cls);
  return impl->handle(connection, method, version, upload_size, context);
}

void* on_uri(void* cls, const char* uri, MHD_Connection*) {
  auto* impl = static_cast<HttpServer::Impl*>(cls);
  impl->in_flight.fetch_add(1);
  auto* request = new RequestContext;
  request->target = uri != nullptr && uri[0] != '\0' ? uri : "/";
  return request;
}

void on_completed(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
  auto* impl = static_cast<HttpServer::Impl*>(cls);
  if (*context != nullptr) {
    delete static_cast<RequestContext*>(*context);
    *context = nullptr;
    impl->in_flight.fetch_sub(1);
  }
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  if (info != nullptr && info->socket_context != nullptr)
    static_cast<Tracked*>(info->socket_context)->since_ns.store(now_ns());
}

void on_connection(void* cls, MHD_Connection* connection, void** socket_context, MHD_ConnectionNotificationCode code) {
  auto* impl = static_cast<HttpServer::Impl*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info == nullptr) return;
    auto* t = new Tracked;
    t->fd = info->connect_fd;
    t->peer_size = sizeof t->peer;
    std::memset(&t->peer, 0, sizeof t->peer);
    if (getpeername(t->fd, reinterpret_cast<sockaddr*>(&t->peer), &t->peer_size) != 0) t->peer_size = 0;
    t->since_ns.store(now_ns());
    std::lock_guard<std::mutex> guard(impl->tracked_mutex);
    impl->tracked.insert(t);
    *socket_context = t;
  } else if (code == MHD_CONNECTION_NOTIFY_CLOSED && *socket_context != nullptr) {
    auto* t = static_cast<Tracked*>(*socket_context);
    impl->linger.take(t->fd);
    {
      std::lock_guard<std::mutex> guard(impl->tracked_mutex);
      impl->tracked.erase(t);
    }
    delete t;
    *socket_context = nullptr;
  }
}

// The library's own messages (a connection refused at a limit, say).
void on_library_message(void* cls, const char* format, va_list arguments) {
  auto* impl = static_cast<HttpServer::Impl*>(cls);
  if (impl->quiet) return;
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::string line = impl->program + ":  http: ";
  line += text;
  if (line.back() != '\n') line += '\n';
  impl->log(line);
}

// The library is asked to leave query values as they were sent: the API
// decodes them itself, and tells a bad percent-encoding from a good one.
std::size_t keep_escapes(void*, MHD_Connection*, char* text) { return std::strlen(text); }

}  // namespace

HttpServer::HttpServer(const ServedLists& lists, const char* program, bool quiet)
    : impl_(std::make_unique<Impl>(lists, program, quiet)) {}

HttpServer::~HttpServer() {
  if (impl_->daemon != nullptr) drain_and_stop();
}

bool HttpServer::start(const ListenAddress& where, std::string* error) {
  sockaddr_storage address{};
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_USE_ERROR_LOG;
  if (where.port > 65535) {
    *error = "port " + std::to_string(where.port) + " is out of range";
    return false;
  }
  const auto port = htons(static_cast<std::uint16_t>(where.port));
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET, where.address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = port;
  } else if (inet_pton(AF_INET6, where.address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = port;
    flags |= MHD_USE_IPv6;
  } else {
    *error = "\"" + where.address + "\" is not a numeric IPv4 or IPv6 address";
    return false;
  }
  impl_->unique_gate.most = std::max(1u, pool_size() / 4);
  impl_->daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &on_request, impl_.get(),
      MHD_OPTION_EXTERNAL_LOGGER, &on_library_message, impl_.get(),
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
      MHD_OPTION_THREAD_POOL_SIZE, pool_size(),
      MHD_OPTION_CONNECTION_LIMIT, connection_limit(),
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxConnectionsPerAddress,
      MHD_OPTION_CONNECTION_TIMEOUT, kRequestSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
      MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u,
      MHD_OPTION_URI_LOG_CALLBACK, &on_uri, impl_.get(),
      MHD_OPTION_NOTIFY_COMPLETED, &on_completed, impl_.get(),
      MHD_OPTION_NOTIFY_CONNECTION, &on_connection, impl_.get(),
      MHD_OPTION_UNESCAPE_CALLBACK, &keep_escapes, nullptr,
      MHD_OPTION_END);
  if (impl_->daemon == nullptr) {
    *error = "unable to listen on " + where.address + " port " + std::to_string(where.port) +
             " (the address may be in use or not this machine's)";
    return false;
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(impl_->daemon, MHD_DAEMON_INFO_BIND_PORT);
  impl_->port = info != nullptr ? info->port : where.port;
  impl_->sweeper = std::thread([this] { impl_->sweep(); });
  return true;
}

unsigned HttpServer::port() const { return impl_->port; }

void HttpServer::drain_and_stop() {
  if (impl_->daemon == nullptr) return;
  const MHD_socket listening = MHD_quiesce_daemon(impl_->daemon);
  if (listening != MHD_INVALID_SOCKET) ::close(listening);
  const auto give_up = Clock::now() + std::chrono::seconds(kDrainSeconds);
  while (impl_->in_flight.load() > 0 && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  MHD_stop_daemon(impl_->daemon);
  impl_->daemon = nullptr;
  {
    std::lock_guard<std::mutex> lock(impl_->sweep_mutex);
    impl_->sweep_stop = true;
  }
  impl_->sweep_wake.notify_all();
  if (impl_->sweeper.joinable()) impl_->sweeper.join();
}

}  // namespace tintab
