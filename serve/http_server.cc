// http_server.cc - Boost.Beast's request parser over Boost.Asio with
// tintab-serve's limits, and the glue from each parsed request to
// answer_request(); see http_server.h.
//
// One thread a core of the process's affinity (16 at most), each with an
// io_context of its own; the listening socket is on the first, which hands
// each connection it accepts to the threads in turn, and a connection
// stays on its thread to its close, so a slow or idle client costs a
// socket and its buffers, never a thread, and a request takes no lock.
// Bounds kept here: the connections, in all and from one address; the
// bytes of a request's line and headers (kConnectionMemory, then those of
// the headers, kMaxHeaderBytes) and of its body; a deadline for each
// exchange (a client that sends a byte a second is cut off when its
// deadline passes; so is one idle for as long); and the bytes of answers
// that clients have not yet read.
#include "http_server.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>
#include <stdexcept>
#include <limits>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "access_log.h"
#include "lingering_close.h"
#include "naming_api.h"
#include "serve_limits.h"

namespace tintab {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// A request body, which no route takes: counted and dropped as it comes.
struct DroppedBody {
  using value_type = std::size_t;  // the bytes dropped
  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& bytes) : bytes_(bytes) {}
    void init(const boost::optional<std::uint64_t>&, error_code& ec) { ec = {}; }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, error_code& ec) {
      ec = {};
      const std::size_t n = asio::buffer_size(buffers);
      bytes_ += n;
      return n;
    }
    void finish(error_code& ec) { ec = {}; }

   private:
    value_type& bytes_;
  };
};
// An allocator for the parser's fields that keeps the small blocks it is
// given back on its thread's free lists: a connection's requests, parsed
// one after another on one thread, take their fields' storage from those
// lists rather than from malloc.
template <class T>
struct RecyclingAllocator {
  using value_type = T;
  RecyclingAllocator() = default;
  template <class U>
  RecyclingAllocator(const RecyclingAllocator<U>&) {}

  static constexpr std::size_t kGrain = 64;
  static constexpr std::size_t kClasses = 8;  // blocks of up to 512 bytes
  static constexpr std::size_t kMostKept = 1024;  // a class
  struct Block {
    Block* next;
  };
  struct Lists {
    std::array<Block*, kClasses> heads{};
    std::array<std::size_t, kClasses> counts{};
    ~Lists() {
      for (Block* head : heads)
        while (head != nullptr) {
          Block* next = head->next;
          ::operator delete(head);
          head = next;
        }
    }
  };
  static Lists& lists() {
    thread_local Lists kept;
    return kept;
  }

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    const std::size_t size_class = (bytes + kGrain - 1) / kGrain;
    if (size_class == 0 || size_class > kClasses) return static_cast<T*>(::operator new(bytes));
    Lists& kept = lists();
    if (Block* block = kept.heads[size_class - 1]) {
      kept.heads[size_class - 1] = block->next;
      --kept.counts[size_class - 1];
      return reinterpret_cast<T*>(block);
    }
    return static_cast<T*>(::operator new(size_class * kGrain));
  }
  void deallocate(T* p, std::size_t n) {
    const std::size_t size_class = (n * sizeof(T) + kGrain - 1) / kGrain;
    Lists& kept = lists();
    if (size_class == 0 || size_class > kClasses || kept.counts[size_class - 1] >= kMostKept) {
      ::operator delete(p);
      return;
    }
    auto* block = reinterpret_cast<Block*>(p);
    block->next = kept.heads[size_class - 1];
    kept.heads[size_class - 1] = block;
    ++kept.counts[size_class - 1];
  }
  template <class U>
  bool operator==(const RecyclingAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const RecyclingAllocator<U>&) const { return false; }
};
using RequestParser = http::request_parser<DroppedBody, RecyclingAllocator<char>>;

std::string_view view(boost::beast::string_view text) { return {text.data(), text.size()}; }

// A chunk's size, in hex digits as chunked framing writes it.
void append_hex(std::string* out, std::size_t n) {
  char digits[24];
  const int length = std::snprintf(digits, sizeof digits, "%zX", n);
  out->append(digits, static_cast<std::size_t>(length));
}

// The bytes of a request's header lines as they are counted against
// kMaxHeaderBytes: each name and value, and four for ": " and CRLF.
std::size_t header_bytes(const RequestParser::value_type& request) {
  std::size_t bytes = 0;
  for (const auto& field : request) bytes += field.name_string().size() + field.value().size() + 4;
  return bytes;
}

// The version that ends a well-formed request line at the start of
// `bytes` ("HTTP/2.0"), or "" when the line is not one: a request of a
// version this server does not speak gets 505, bytes that are not HTTP 400.
std::string_view request_line_version(std::string_view bytes) {
  const std::size_t end = bytes.find("\r\n");
  if (end == std::string_view::npos) return {};
  const std::string_view line = bytes.substr(0, end);
  const std::size_t space = line.rfind(' ');
  if (space == std::string_view::npos || line.find(' ') == space) return {};
  const std::string_view version = line.substr(space + 1);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !digit(version[5]) || version[6] != '.' ||
      !digit(version[7]))
    return {};
  return version;
}

// The cores this process may run on: one thread for each.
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

class Connection;

// One thread of the pool: its io_context, its connections (for the
// deadline sweep) and the sweep's timer. `connections` outlives the
// io_context, whose destruction frees the connections still open. Every
// socket's reads and writes are on its own thread, so the io_context
// takes no lock for them (handlers posted from elsewhere still take one).
//
// The answers made in one round of the thread's handlers (the requests of
// one epoll wakeup) wait in `to_send` and are sent together once the round
// is over, by a handler posted after it: a wrk-like client's thread woken
// by the first of its answers is then still awake for the next, where
// answers sent as each is made would wake it for each.
struct Worker {
  std::unordered_set<Connection*> connections;
  asio::io_context io{BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO};
  asio::steady_timer sweep_timer{io};
  std::vector<std::shared_ptr<Connection>> to_send;
  std::vector<std::shared_ptr<Connection>> sending;  // to_send's, while sent
  bool send_posted = false;
  std::thread thread;
};

void send_answers(Worker& worker);

}  // namespace

struct HttpServer::Impl {
  const ServedLists& lists;
  std::string program;
  bool quiet;
  bool running = false;
  unsigned port = 0;
  unsigned most_connections = kMaxConnections;
  std::atomic<std::size_t> pending_bytes{0};
  std::atomic<long> in_flight{0};
  UniqueGate unique_gate;
  LingeringClose linger;

  // The connections open, in all and from each address.
  std::mutex count_mutex;
  unsigned open = 0;
  std::map<asio::ip::address, unsigned> open_from;

  std::deque<Worker> workers;
  std::optional<tcp::acceptor> acceptor;  // on workers[0]
  std::optional<asio::steady_timer> accept_pause;
  std::size_t next_worker = 0;

  Impl(const ServedLists& l, const char* p, bool q) : lists(l), program(p), quiet(q) {}

  void log(const std::string& line) const {
    if (quiet) return;
    // One write a line, so that lines from the pool's threads never mix.
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    (void)written;
  }
  void log_message(const std::string& text) const {
    if (!quiet) log(program + ":  http: " + text + "\n");
  }

  // Takes a new connection into the counts: false (and nothing counted)
  // when it is over a limit.
  bool admit(const asio::ip::address& peer) {
    std::lock_guard<std::mutex> lock(count_mutex);
    if (open >= most_connections) {
      log_message("the server has " + std::to_string(open) + " connections, its limit: closing a new one");
      return false;
    }
    unsigned& from = open_from[peer];
    if (from >= kMaxConnectionsPerAddress) {
      log_message(peer.to_string() + " has " + std::to_string(from) + " connections, the limit for one address: closing a new one");
      return false;
    }
    ++from;
    ++open;
    return true;
  }
  void release(const asio::ip::address& peer) {
    std::lock_guard<std::mutex> lock(count_mutex);
    --open;
    const auto it = open_from.find(peer);
    if (it != open_from.end() && --it->second == 0) open_from.erase(it);
  }

  void accept();
  void sweep(Worker& worker);
  Delivery answer(const RequestParser::value_type& request, std::size_t head_bytes);
};

namespace {

// One connection, from its accept to its close, on one thread: its
// requests read and answered one after another (pipelined ones in order),
// its buffer and its answer's head kept from one request to the next.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpServer::Impl& server, Worker& worker, tcp::socket socket, asio::ip::address peer)
      : server_(server), worker_(worker), socket_(std::move(socket)), peer_(std::move(peer)),
        buffer_(kConnectionMemory + kReadBytes) {
    head_.reserve(1024);
  }
  ~Connection() {
    if (in_request_) server_.in_flight.fetch_sub(1);
    // An answer never sent (its write failed to start, or the server
    // stopped first) is no longer waiting to be read.
    if (body_) server_.pending_bytes.fetch_sub(body_->size());
    if (!piece_.empty()) server_.pending_bytes.fetch_sub(piece_.size());
    worker_.connections.erase(this);
    server_.release(peer_);
  }

  void start() {
    worker_.connections.insert(this);
    since_ns_ = now_ns();
    error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    if (!server_.quiet) host_ = peer_.is_v4() || !peer_.to_v6().is_v4_mapped() ? peer_.to_string()
                                                                              : peer_.to_v6().to_v4().to_string();
    next_request();
  }

  // Cut off by the deadline sweep.
  void cut(std::int64_t deadline_ns) {
    if (since_ns_ > deadline_ns || !socket_.is_open()) return;
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

 private:
  static constexpr std::size_t kReadBytes = 16 * 1024;
  static constexpr std::size_t kKeptBufferBytes = 64 * 1024;

  void next_request() {
    // A buffer grown for a long request is given back once it is read.
    if (buffer_.capacity() > kKeptBufferBytes && buffer_.size() <= kKeptBufferBytes) buffer_.shrink_to_fit();
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kConnectionMemory));
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    body_checked_ = false;
    line_bytes_ = 0;
    parse();
  }

  // Reads what is buffered into the request, then more from the socket
  // until the request is whole.
  void parse() {
    while (buffer_.size() > 0 && !parser_->is_done()) {
      if (!in_request_) {
        in_request_ = true;
        server_.in_flight.fetch_add(1);
      }
      error_code ec;
      const bool in_head = !parser_->is_header_done();
      std::size_t used = 0;
      try {
        used = parser_->put(buffer_.data(), ec);
      } catch (const std::length_error&) {
        // A header line longer than the parser's fields hold (64 KiB).
        return send_refusal(431, "a header line of the request is over 65535 bytes long: the headers may be at most " +
                                     std::to_string(kMaxHeaderBytes));
      }
      buffer_.consume(used);
      if (in_head && !parser_->is_header_done() && used > 0) {
        // The request line is taken once whole: what is left of the limit
        // is the headers'.
        line_bytes_ += used;
        parser_->header_limit(static_cast<std::uint32_t>(kConnectionMemory - std::min(line_bytes_, kConnectionMemory - 1)));
      }
      if (ec == http::error::need_more) break;
      if (ec) return refuse_malformed(ec);
      if (parser_->is_header_done() && !body_checked_ && !check_head()) return;
      if (used == 0) break;
    }
    if (parser_->is_header_done() && !body_checked_ && !check_head()) return;
    if (parser_->is_done()) return answer(false);
    read_more();
  }

  void read_more() {
    const std::size_t room = buffer_.max_size() - buffer_.size();
    if (room == 0) return refuse_malformed(http::error::header_limit);
    auto self = shared_from_this();
    socket_.async_read_some(buffer_.prepare(std::min(room, kReadBytes)),
                            [this, self](const error_code& ec, std::size_t n) {
                              if (ec) return close(false);  // the client's end, or a cut
                              buffer_.commit(n);
                              parse();
                            });
  }

  // Once the headers are in: a request with a body too long to read, or
  // headers too long to take, is answered at once; a small body is read
  // and dropped (after 100 Continue when the client waits for it).
  bool check_head() {
    body_checked_ = true;
    const auto& request = parser_->get();
    if (request.version() != 10 && request.version() != 11) {
      send_refusal(505, "HTTP/" + std::to_string(request.version() / 10) + "." + std::to_string(request.version() % 10) +
                            " is not served: use HTTP/1.1 or HTTP/1.0");
      return false;
    }
    head_bytes_ = header_bytes(request);
    const auto length = parser_->content_length();
    const bool small_body = !parser_->chunked() && (!length || *length <= kMaxBodyBytes);
    if (head_bytes_ > kMaxHeaderBytes || !small_body) {
      answer(true);
      return false;
    }
    if (length && *length > 0 && !parser_->is_done() && buffer_.size() == 0 && request.version() == 11) {
      const auto expect = request[http::field::expect];
      if (boost::beast::iequals(expect, "100-continue")) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        auto self = shared_from_this();
        asio::async_write(socket_, asio::buffer(kContinue, sizeof kContinue - 1),
                          [this, self](const error_code& ec, std::size_t) {
                            if (ec) return close(false);
                            parse();
                          });
        return false;
      }
    }
    return true;
  }

  // A request the parser cannot take: the line and headers past
  // kConnectionMemory (414 when the request line alone is, 431 when the
  // headers are), a request of another HTTP version (505), or bytes that
  // are not HTTP/1.x (400).
  void refuse_malformed(error_code ec) {
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      if (line_bytes_ == 0)
        return send_refusal(414, "the request line is over " + std::to_string(kConnectionMemory) +
                                     " bytes long: its target may be at most " + std::to_string(kMaxTargetBytes));
      return send_refusal(431, "the request's line and headers are over " + std::to_string(kConnectionMemory) +
                                   " bytes long: the headers may be at most " + std::to_string(kMaxHeaderBytes));
    }
    if (ec == http::error::bad_version) {
      const auto* bytes = static_cast<const char*>(buffer_.data().data());
      const std::string_view version = request_line_version({bytes, buffer_.size()});
      if (!version.empty())
        return send_refusal(505, std::string(version) + " is not served: use HTTP/1.1 or HTTP/1.0");
    }
    send_refusal(400, "the request is not HTTP/1.1 or HTTP/1.0: " + ec.message());
  }

  void send_refusal(int status, const std::string& message) {
    Delivery delivery = deliver(refusal_answer(status, message), {});
    keep_alive_ = false;
    write_answer(delivery, false, 11);
  }

  void answer(bool at_once) {
    const auto& request = parser_->get();
    keep_alive_ = !at_once && parser_->keep_alive();
    Delivery delivery = server_.answer(request, head_bytes_);
    const bool head = request.method() == http::verb::head;
    if (!server_.quiet) {
      std::optional<std::size_t> sent;
      if (delivery.body && !head) sent = delivery.body->size();
      const std::string_view target = request.target().empty() ? std::string_view("/") : view(request.target());
      const std::string_view version = request.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
      server_.log(access_log_line(host_, std::time(nullptr), view(request.method_string()), target, version,
                                  delivery.status, sent));
    }
    write_answer(delivery, head, request.version());
  }

  void write_answer(Delivery& delivery, bool head, unsigned version) {
    // A streamed answer's end is the connection's end for an HTTP/1.0 client.
    if (delivery.stream && version == 10) keep_alive_ = false;
    head_.clear();
    append_answer_head(delivery, keep_alive_, version, &head_);
    auto self = shared_from_this();
    if (delivery.stream && !head) {
      stream_ = delivery.stream();
      chunked_ = version == 11;
      return write_piece(asio::buffer(head_));
    }
    if (delivery.body) {
      body_ = delivery.body;
      server_.pending_bytes.fetch_add(body_->size());
    }
    head_only_ = head;
    worker_.to_send.push_back(std::move(self));
    if (!worker_.send_posted) {
      worker_.send_posted = true;
      asio::post(worker_.io, [&worker = worker_] { send_answers(worker); });
    }
  }

 public:
  // The answer write_answer() made, with its head, sent.
  void send_answer() {
    auto self = shared_from_this();
    if (body_) {
      const std::array<asio::const_buffer, 2> parts{asio::buffer(head_),
                                                    head_only_ ? asio::const_buffer() : asio::buffer(*body_)};
      return asio::async_write(socket_, parts, [this, self](const error_code& ec, std::size_t) {
        server_.pending_bytes.fetch_sub(body_->size());
        body_.reset();
        answered(ec);
      });
    }
    asio::async_write(socket_, asio::buffer(head_), [this, self](const error_code& ec, std::size_t) { answered(ec); });
  }

 private:

  // Sends `before` (the head, or the last piece's end) with the next piece
  // of the stream, or with the stream's end.
  void write_piece(asio::const_buffer before) {
    if (!piece_.empty()) server_.pending_bytes.fetch_sub(piece_.size());
    piece_.clear();
    while (piece_.empty() && stream_->next(&piece_)) {
    }
    auto self = shared_from_this();
    if (piece_.empty()) {
      stream_.reset();
      framing_.assign(static_cast<const char*>(before.data()), before.size());
      if (chunked_) framing_ += "0\r\n\r\n";
      return asio::async_write(socket_, asio::buffer(framing_),
                               [this, self](const error_code& ec, std::size_t) { answered(ec); });
    }
    server_.pending_bytes.fetch_add(piece_.size());
    framing_.assign(static_cast<const char*>(before.data()), before.size());
    if (chunked_) {
      append_hex(&framing_, piece_.size());
      framing_ += "\r\n";
    }
    const std::array<asio::const_buffer, 2> parts{asio::buffer(framing_), asio::buffer(piece_)};
    asio::async_write(socket_, parts, [this, self](const error_code& ec, std::size_t) {
      if (ec) {
        server_.pending_bytes.fetch_sub(piece_.size());
        piece_.clear();
        stream_.reset();
        return close(false);
      }
      static const char kEnd[] = "\r\n";
      write_piece(chunked_ ? asio::const_buffer(kEnd, 2) : asio::const_buffer());
    });
  }

  void answered(const error_code& ec) {
    if (in_request_) {
      in_request_ = false;
      server_.in_flight.fetch_sub(1);
    }
    since_ns_ = now_ns();
    if (ec || !keep_alive_) return close(!ec);
    next_request();
  }

  // Closes the socket; after an answer, one whose client may still send is
  // drained first (lingering_close.h) so that the answer is not lost to a
  // reset.
  void close(bool linger) {
    if (!socket_.is_open()) return;
    if (linger) server_.linger.take(socket_.native_handle());
    error_code ignored;
    socket_.close(ignored);
  }

  HttpServer::Impl& server_;
  Worker& worker_;
  tcp::socket socket_;
  asio::ip::address peer_;
  std::string host_ = "-";
  boost::beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  bool body_checked_ = false;
  bool in_request_ = false;
  bool keep_alive_ = true;
  bool chunked_ = false;
  bool head_only_ = false;  // the answer to a HEAD request: its head alone
  std::size_t head_bytes_ = 0;
  std::size_t line_bytes_ = 0;  // of the request line, once taken
  std::int64_t since_ns_ = 0;
  std::string head_;
  std::shared_ptr<const std::string> body_;
  std::unique_ptr<BodyStream> stream_;
  std::string piece_;
  std::string framing_;
};

// Sends the answers of the round of handlers just run (see Worker). Each
// write starts with a send() at once; its completion comes later, in a
// round of its own.
// A send that fails (out of memory, say) costs its connection only: the
// others are sent, that one is dropped, and the failure is passed on to
// the thread's loop, which says so.
void send_answers(Worker& worker) {
  worker.send_posted = false;
  worker.sending.swap(worker.to_send);
  std::exception_ptr failure;
  for (const std::shared_ptr<Connection>& connection : worker.sending) {
    try {
      connection->send_answer();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  worker.sending.clear();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

// What a request is answered: answer_request()'s answer, or 431 for
// headers over kMaxHeaderBytes, and 503 while the answers waiting to be
// read would pass kMaxPendingAnswerBytes.
Delivery HttpServer::Impl::answer(const RequestParser::value_type& request, std::size_t head_bytes) {
  const auto states = lists.states();
  ClientHeaders client;
  const auto accept_field = request.find(http::field::accept);
  if (accept_field != request.end()) client.accept = view(accept_field->value());
  const std::string_view target = request.target().empty() ? std::string_view("/") : view(request.target());
  const Answer answer = head_bytes > kMaxHeaderBytes
                            ? refusal_answer(431, "the request's headers are " + std::to_string(head_bytes) +
                                                      " bytes long: they may be at most " + std::to_string(kMaxHeaderBytes))
                            : answer_request(view(request.method_string()), target, states, &unique_gate, client.accept);
  const auto encoding = request.find(http::field::accept_encoding);
  if (encoding != request.end()) client.accept_encoding = view(encoding->value());
  const auto if_none_match = request.find(http::field::if_none_match);
  if (if_none_match != request.end()) client.if_none_match = view(if_none_match->value());
  Delivery delivery = deliver(answer, client);
  if ((delivery.body && pending_bytes.load() + delivery.body->size() > kMaxPendingAnswerBytes) ||
      (delivery.stream && pending_bytes.load() + kStreamPieceBytes > kMaxPendingAnswerBytes))
    delivery = deliver(refusal_answer(503, "too many answers are waiting to be read: ask again shortly"), {});
  return delivery;
}

// Accepts on the first thread and hands each connection to the next
// thread in turn; one over a limit is closed at once.
void HttpServer::Impl::accept() {
  Worker& target = workers[next_worker];
  next_worker = (next_worker + 1) % workers.size();
  acceptor->async_accept(target.io, [this, &target](const error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
    if (ec) {
      // Out of descriptors, say: said, and tried again shortly.
      log_message("accepting a connection: " + ec.message());
      accept_pause->expires_after(std::chrono::milliseconds(100));
      accept_pause->async_wait([this](const error_code& wait) {
        if (!wait) accept();
      });
      return;
    }
    error_code peer_error;
    const tcp::endpoint peer = socket.remote_endpoint(peer_error);
    if (peer_error || !admit(peer.address())) {
      error_code ignored;
      socket.close(ignored);
    } else {
      asio::post(target.io, [this, &target, s = std::move(socket), address = peer.address()]() mutable {
        std::make_shared<Connection>(*this, target, std::move(s), address)->start();
      });
    }
    accept();
  });
}

// Four times a second: the connections of `worker` whose exchange began
// over kRequestSeconds ago are cut off.
void HttpServer::Impl::sweep(Worker& worker) {
  worker.sweep_timer.expires_after(std::chrono::milliseconds(250));
  worker.sweep_timer.async_wait([this, &worker](const error_code& ec) {
    if (ec) return;
    const std::int64_t deadline = now_ns() - static_cast<std::int64_t>(kRequestSeconds) * 1000000000;
    // Cutting a connection never frees it here (its handlers do, later),
    // so the set can be walked while they are cut.
    for (Connection* connection : worker.connections) connection->cut(deadline);
    sweep(worker);
  });
}

HttpServer::HttpServer(const ServedLists& lists, const char* program, bool quiet)
    : impl_(std::make_unique<Impl>(lists, program, quiet)) {}

HttpServer::~HttpServer() {
  if (impl_->running) drain_and_stop();
}

bool HttpServer::start(const ListenAddress& where, std::string* error) {
  if (where.port > 65535) {
    *error = "port " + std::to_string(where.port) + " is out of range";
    return false;
  }
  error_code ec;
  const asio::ip::address address = asio::ip::make_address(where.address, ec);
  if (ec) {
    *error = "\"" + where.address + "\" is not a numeric IPv4 or IPv6 address";
    return false;
  }
  const unsigned threads = pool_size();
  impl_->unique_gate.most = std::max(1u, threads / 4);
  impl_->most_connections = connection_limit();
  for (unsigned i = 0; i < threads; ++i) impl_->workers.emplace_back();
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(where.port));
  tcp::acceptor& acceptor = impl_->acceptor.emplace(impl_->workers[0].io);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(1024, ec);
  if (ec) {
    impl_->acceptor.reset();
    impl_->workers.clear();
    *error = "unable to listen on " + where.address + " port " + std::to_string(where.port) +
             " (the address may be in use or not this machine's)";
    return false;
  }
  impl_->port = acceptor.local_endpoint(ec).port();
  impl_->accept_pause.emplace(impl_->workers[0].io);
  impl_->accept();
  for (Worker& worker : impl_->workers) {
    impl_->sweep(worker);
    worker.thread = std::thread([this, &worker] {
      for (;;) {
        try {
          worker.io.run();
          return;
        } catch (const std::exception& failure) {
          // A handler's failure (out of memory, say) costs its connection only.
          impl_->log_message(std::string("a connection failed: ") + failure.what());
        }
      }
    });
  }
  impl_->running = true;
  return true;
}

unsigned HttpServer::port() const { return impl_->port; }

void HttpServer::drain_and_stop() {
  if (!impl_->running) return;
  impl_->running = false;
  // Listen no more: the listening socket is closed on its own thread.
  std::promise<void> closed;
  asio::post(impl_->workers[0].io, [this, &closed] {
    error_code ignored;
    impl_->acceptor->close(ignored);
    impl_->accept_pause->cancel();
    closed.set_value();
  });
  closed.get_future().wait_for(std::chrono::seconds(kDrainSeconds));
  const auto give_up = Clock::now() + std::chrono::seconds(kDrainSeconds);
  while (impl_->in_flight.load() > 0 && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (Worker& worker : impl_->workers) worker.io.stop();
  for (Worker& worker : impl_->workers)
    if (worker.thread.joinable()) worker.thread.join();
  // The connections still open close with their io_contexts. The first
  // worker's goes first: an accept that completed but was not yet run holds
  // a socket of another worker's io_context, which must outlive it (a
  // deque's clear() does not destroy its elements front to back).
  impl_->accept_pause.reset();
  impl_->acceptor.reset();
  while (!impl_->workers.empty()) impl_->workers.pop_front();
}

}  // namespace tintab
