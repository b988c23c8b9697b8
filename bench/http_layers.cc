// http_layers.cc - what an HTTP layer costs a request: one server on
// 127.0.0.1:PORT answering every GET, by a bare epoll loop (sending each
// answer as it is made, or those of one wakeup together), by GNU
// libmicrohttpd set up as tintab-serve set it up before its switch to
// Boost.Beast (when the build found libmicrohttpd), or by Boost.Beast,
// each with tintab-serve's /health
// answer made once, or with its own answer to each request's target
// (answer_request() over LIST), headers and all.
//   http_layers epoll|epoll-batched|mhd|beast fixed|colour PORT LIST
//   http_layers --layers     (the layers this build has, one a line)
// Every layer runs one thread a core of the process's affinity. A
// measuring tool, not a service: the epoll loop reads a request with one
// recv and takes its request line alone. It ends on SIGINT or SIGTERM, or
// after an hour.
#include <arpa/inet.h>
#ifdef TINTAB_HAVE_MHD
#include <microhttpd.h>
#endif
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "http_answer.h"
#include "naming_api.h"
#include "serve_limits.h"
#include "served_lists.h"

#ifdef TINTAB_HAVE_BEAST
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#endif

namespace {

// What every layer answers from: the /health answer made once (`fixed`),
// or each target's own answer from the list.
class Answers {
 public:
  Answers(tintab::ServedLists& lists, bool fixed) : lists_(lists), fixed_(fixed) {
    if (fixed_) health_ = make("/health");
  }
  tintab::Delivery answer(std::string_view target) const { return fixed_ ? health_ : make(target); }

 private:
  tintab::Delivery make(std::string_view target) const {
    const auto states = lists_.states();
    return tintab::deliver(tintab::answer_request("GET", target, states, &gate_, {}), {});
  }
  tintab::ServedLists& lists_;
  bool fixed_;
  tintab::Delivery health_;
  mutable tintab::UniqueGate gate_;
};

// One thread a core of the affinity, 16 at most: tintab-serve's pool.
unsigned affinity_cores() {
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return static_cast<unsigned>(std::clamp(CPU_COUNT(&cores), 1, 16));
}

// ---- the bare epoll loop: one recv and one send a request ----

// The target of the request line at the start of `request`, or "/".
std::string_view request_target(std::string_view request) {
  const std::size_t start = request.find(' ');
  if (start == std::string_view::npos) return "/";
  const std::size_t end = request.find(' ', start + 1);
  if (end == std::string_view::npos) return "/";
  return request.substr(start + 1, end - start - 1);
}

int listening_socket(unsigned port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1024) != 0) {
    std::perror("http_layers: bind or listen");
    std::exit(1);
  }
  return fd;
}

// The whole answer to one request, status line to body, its head as
// tintab-serve writes it for a connection kept open.
void write_answer(const tintab::Delivery& d, std::string& out) {
  out.clear();
  tintab::append_answer_head(d, true, 11, &out);
  if (d.body) out += *d.body;
}

// With `batched`, the answers to all the requests one epoll_wait() found
// are sent together once every one is made, instead of each as soon as it
// is made: a client thread woken by the first then often finds the others
// already there, and the kernel wakes it less often.
void epoll_thread(const Answers& answers, unsigned port, bool batched) {
  const int listener = listening_socket(port);
  const int poller = epoll_create1(0);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener;
  epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event);
  std::vector<epoll_event> ready(256);
  std::vector<char> in(16 * 1024);
  std::vector<std::string> out(ready.size());
  std::vector<int> waiting;  // the connections of out[0..], in order
  // A loopback socket takes these few KiB at once; a short send (a client
  // that stopped reading) ends the connection.
  const auto send_all = [&] {
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      if (send(waiting[k], out[k].data(), out[k].size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out[k].size())) {
        close(waiting[k]);
      }
    }
    waiting.clear();
  };
  for (;;) {
    const int n = epoll_wait(poller, ready.data(), static_cast<int>(ready.size()), -1);
    for (int i = 0; i < n; ++i) {
      const int fd = ready[i].data.fd;
      if (fd == listener) {
        int client;
        while ((client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0) {
          const int one = 1;
          setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          event.events = EPOLLIN;
          event.data.fd = client;
          epoll_ctl(poller, EPOLL_CTL_ADD, client, &event);
        }
        continue;
      }
      const ssize_t got = recv(fd, in.data(), in.size(), 0);
      if (got <= 0) {
        close(fd);
        continue;
      }
      write_answer(answers.answer(request_target({in.data(), static_cast<std::size_t>(got)})), out[waiting.size()]);
      waiting.push_back(fd);
      if (!batched) send_all();
    }
    send_all();
  }
}

void run_epoll(const Answers& answers, unsigned port, bool batched) {
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < affinity_cores(); ++i) threads.emplace_back(epoll_thread, std::cref(answers), port, batched);
  epoll_thread(answers, port, batched);
}

#ifdef TINTAB_HAVE_MHD
// ---- libmicrohttpd as tintab-serve set it up (its connection memory then 128 KiB) ----
// The same flags and options and the same callbacks' work: a context a
// request with its target, the headers counted and looked up, a connection
// tracked from its start to its close, the answer sent from its buffer.

struct MhdServer {
  const Answers& answers;
  std::mutex tracked_mutex;
  std::unordered_set<int*> tracked;
};

struct MhdRequest {
  std::string target;
  bool headers_seen = false;
  std::size_t header_bytes = 0;
};

MHD_Result count_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
  *static_cast<std::size_t*>(cls) += std::strlen(key) + (value != nullptr ? std::strlen(value) : 0) + 4;
  return MHD_YES;
}

void free_body(void* cls) { delete static_cast<std::shared_ptr<const std::string>*>(cls); }

MHD_Result mhd_request(void* cls, MHD_Connection* connection, const char*, const char*, const char*, const char*,
                       std::size_t* upload_size, void** context) {
  auto* server = static_cast<MhdServer*>(cls);
  auto* request = static_cast<MhdRequest*>(*context);
  if (!request->headers_seen) {
    request->headers_seen = true;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &count_header, &request->header_bytes);
    return MHD_YES;
  }
  *upload_size = 0;
  for (const char* name : {MHD_HTTP_HEADER_ACCEPT, MHD_HTTP_HEADER_ACCEPT_ENCODING, MHD_HTTP_HEADER_IF_NONE_MATCH})
    (void)MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  const tintab::Delivery d = server->answers.answer(request->target);
  auto* held = new std::shared_ptr<const std::string>(d.body ? d.body : std::make_shared<const std::string>());
  MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
      (*held)->size(), const_cast<char*>((*held)->data()), free_body, held);
  for (const auto& [name, value] : d.headers) MHD_add_response_header(response, name, value.c_str());
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(d.status), response);
  MHD_destroy_response(response);
  return queued;
}

void* mhd_uri(void*, const char* uri, MHD_Connection*) {
  auto* request = new MhdRequest;
  request->target = uri != nullptr && uri[0] != '\0' ? uri : "/";
  return request;
}

void mhd_completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  delete static_cast<MhdRequest*>(*context);
  *context = nullptr;
}

void mhd_connection(void* cls, MHD_Connection* connection, void** socket_context, MHD_ConnectionNotificationCode code) {
  auto* server = static_cast<MhdServer*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    auto* fd = new int(info != nullptr ? info->connect_fd : -1);
    std::lock_guard<std::mutex> guard(server->tracked_mutex);
    server->tracked.insert(fd);
    *socket_context = fd;
  } else if (code == MHD_CONNECTION_NOTIFY_CLOSED && *socket_context != nullptr) {
    auto* fd = static_cast<int*>(*socket_context);
    {
      std::lock_guard<std::mutex> guard(server->tracked_mutex);
      server->tracked.erase(fd);
    }
    delete fd;
    *socket_context = nullptr;
  }
}

std::size_t keep_escapes(void*, MHD_Connection*, char* text) { return std::strlen(text); }

void run_mhd(const Answers& answers, unsigned port) {
  MhdServer server{answers, {}, {}};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_USE_ERROR_LOG, 0, nullptr, nullptr,
      &mhd_request, &server,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
      MHD_OPTION_THREAD_POOL_SIZE, std::min(affinity_cores(), 16u),
      MHD_OPTION_CONNECTION_LIMIT, tintab::kMaxConnections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, tintab::kMaxConnectionsPerAddress,
      MHD_OPTION_CONNECTION_TIMEOUT, tintab::kRequestSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(128 * 1024),
      MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u,
      MHD_OPTION_URI_LOG_CALLBACK, &mhd_uri, nullptr,
      MHD_OPTION_NOTIFY_COMPLETED, &mhd_completed, nullptr,
      MHD_OPTION_NOTIFY_CONNECTION, &mhd_connection, &server,
      MHD_OPTION_UNESCAPE_CALLBACK, &keep_escapes, nullptr,
      MHD_OPTION_END);
  if (daemon == nullptr) {
    std::fprintf(stderr, "http_layers: libmicrohttpd cannot listen on port %u\n", port);
    std::exit(1);
  }
  for (;;) pause();
}

// ---- Boost.Beast over Asio: one io_context a thread ----
#endif  // TINTAB_HAVE_MHD

#ifdef TINTAB_HAVE_BEAST
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A connection's memory for the fields of its requests and answers, as
// Beast's fast server example keeps it: taken in order from one block,
// which is whole again once every piece is given back (the parser is gone
// before the answer is made, the answer before the next request is read);
// a piece that does not fit comes from the heap.
class FieldArena {
 public:
  void* take(std::size_t n) {
    n = (n + 15) & ~std::size_t{15};
    if (used_ + n > sizeof block_) return ::operator new(n);
    void* piece = block_ + used_;
    used_ += n;
    ++live_;
    return piece;
  }
  void give(void* piece) {
    auto* p = static_cast<unsigned char*>(piece);
    if (p < block_ || p >= block_ + sizeof block_) return ::operator delete(piece);
    if (--live_ == 0) used_ = 0;
  }

 private:
  alignas(16) unsigned char block_[8192];
  std::size_t used_ = 0;
  std::size_t live_ = 0;
};

template <class T>
struct ArenaAllocator {
  using value_type = T;
  FieldArena* arena;
  explicit ArenaAllocator(FieldArena& a) noexcept : arena(&a) {}
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena(other.arena) {}
  T* allocate(std::size_t n) { return static_cast<T*>(arena->take(n * sizeof(T))); }
  void deallocate(T* p, std::size_t) noexcept { arena->give(p); }
  template <class U>
  bool operator==(const ArenaAllocator<U>& other) const noexcept { return arena == other.arena; }
  template <class U>
  bool operator!=(const ArenaAllocator<U>& other) const noexcept { return arena != other.arena; }
};

// One connection: its read buffer and its fields' memory kept from request
// to request, a parser a request (Beast's parsers are not reused) with
// tintab-serve's limits, the answer's body sent from the answer's own
// buffer.
class BeastSession : public std::enable_shared_from_this<BeastSession> {
 public:
  BeastSession(tcp::socket socket, const Answers& answers) : socket_(std::move(socket)), answers_(answers) {
    buffer_.reserve(16 * 1024);
  }
  void start() { read(); }

 private:
  using Fields = http::basic_fields<ArenaAllocator<char>>;

  void read() {
    parser_.emplace(std::piecewise_construct, std::make_tuple(), std::make_tuple(ArenaAllocator<char>(arena_)));
    parser_->header_limit(static_cast<std::uint32_t>(tintab::kMaxHeaderBytes));
    parser_->body_limit(tintab::kMaxBodyBytes);
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code e, std::size_t) { self->answer(e); });
  }

  void answer(beast::error_code e) {
    if (e) return close();
    const auto& request = parser_->get();
    const unsigned version = request.version();
    const bool keep_alive = request.keep_alive();
    const tintab::Delivery d = answers_.answer({request.target().data(), request.target().size()});
    parser_.reset();
    body_ = d.body ? d.body : std::make_shared<const std::string>();
    response_.emplace(std::piecewise_construct, std::make_tuple(body_->data(), body_->size()),
                      std::make_tuple(ArenaAllocator<char>(arena_)));
    response_->result(static_cast<unsigned>(d.status));
    response_->version(version);
    for (const auto& [name, value] : d.headers) response_->set(name, value);
    response_->set(http::field::date, tintab::http_date());
    response_->keep_alive(keep_alive);
    response_->prepare_payload();
    http::async_write(socket_, *response_, [self = shared_from_this()](beast::error_code e, std::size_t) {
      const bool again = !e && self->response_->keep_alive();
      self->response_.reset();
      if (!again) return self->close();
      self->read();
    });
  }

  void close() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
  }

  tcp::socket socket_;
  const Answers& answers_;
  FieldArena arena_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body, ArenaAllocator<char>>> parser_;
  std::optional<http::response<http::span_body<const char>, Fields>> response_;
  std::shared_ptr<const std::string> body_;
};

void accept_next(tcp::acceptor& acceptor, const Answers& answers) {
  acceptor.async_accept([&acceptor, &answers](beast::error_code e, tcp::socket socket) {
    if (!e) {
      socket.set_option(tcp::no_delay(true));
      std::make_shared<BeastSession>(std::move(socket), answers)->start();
    }
    accept_next(acceptor, answers);
  });
}

void beast_thread(const Answers& answers, unsigned port) {
  asio::io_context context(1);
  tcp::acceptor acceptor(context);
  const tcp::endpoint where(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  acceptor.open(where.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  const int one = 1;
  setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  acceptor.bind(where);
  acceptor.listen(1024);
  accept_next(acceptor, answers);
  context.run();
}

void run_beast(const Answers& answers, unsigned port) {
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < affinity_cores(); ++i) threads.emplace_back(beast_thread, std::cref(answers), port);
  beast_thread(answers, port);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--layers") == 0) {
    std::puts("epoll\nepoll-batched");
#ifdef TINTAB_HAVE_MHD
    std::puts("mhd");
#endif
#ifdef TINTAB_HAVE_BEAST
    std::puts("beast");
#endif
    return 0;
  }
  const std::string layer = argc > 1 ? argv[1] : "";
  const std::string answer = argc > 2 ? argv[2] : "";
  const bool known = layer == "epoll" || layer == "epoll-batched" || layer == "mhd" || layer == "beast";
  if (argc != 5 || !known || (answer != "fixed" && answer != "colour")) {
    std::fprintf(stderr, "usage: http_layers epoll|epoll-batched|mhd|beast fixed|colour PORT LIST\n");
    return 2;
  }
#ifndef TINTAB_HAVE_MHD
  if (layer == "mhd") {
    std::fprintf(stderr, "http_layers: built without libmicrohttpd: no mhd layer\n");
    return 2;
  }
#endif
#ifndef TINTAB_HAVE_BEAST
  if (layer == "beast") {
    std::fprintf(stderr, "http_layers: built without Boost's headers: no beast layer\n");
    return 2;
  }
#endif
  const unsigned port = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  tintab::ServedLists lists({{argv[4], true}});
  lists.refresh(false, "http_layers");
  if (!lists.states().front()->serving) {
    std::fprintf(stderr, "http_layers: %s: %s\n", argv[4], lists.states().front()->trouble.c_str());
    return 1;
  }
  const Answers answers(lists, answer == "fixed");
  alarm(3600);
  if (layer == "epoll" || layer == "epoll-batched") run_epoll(answers, port, layer == "epoll-batched");
#ifdef TINTAB_HAVE_MHD
  if (layer == "mhd") run_mhd(answers, port);
#endif
#ifdef TINTAB_HAVE_BEAST
  if (layer == "beast") run_beast(answers, port);
#endif
  return 0;
}
