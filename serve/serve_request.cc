// serve_request.cc - tintab-serve's options and operands; see serve_request.h.
#include "serve_request.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <set>

#include "served_lists.h"
#include "utf8_text.h"

namespace tintab {
namespace {

// Turns the command line into a request without touching a file. The option table and the callback
// in parse_serve_arguments work together: split_arguments reads the table, and the callback stores
// what the options say in the request. Operands are checked there only for having a file name.
// What each one is served as is settled by served_operands, a separate step that needs their
// kinds, and both give trouble back as text.
enum class ServeOption { listen, quiet };

// The ids are ServeOption values as ints, which parse_serve_arguments casts back for its switch,
// so a new row needs an enumerator and a case there.
constexpr OptionSpec kServeOptions[] = {
    {static_cast<int>(ServeOption::listen), "--listen", "<address>:<port>",
     "where to listen (127.0.0.1:8080 by default; [::1]:8080 for IPv6)"},
    {static_cast<int>(ServeOption::quiet), "--quiet", "", "log no line for each request"},
};

constexpr OperandCompletion kServeOperands[] = {OperandCompletion::list_or_base};

constexpr CommandSpec kServeCommand = {"tintab-serve", kServeOptions, kServeOperands, true, serve_usage};

}  // namespace

const CommandSpec& serve_command() { return kServeCommand; }

std::string serve_usage() { return "Usage : tintab-serve  [--listen=<address>:<port>] [--quiet] <list or base>... \n"; }

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
  // The last colon parts host from port, since an IPv6 address has colons of its own: "[::1]:8080"
  // gives "[::1]" and "8080".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  const std::string address(host);
  in_addr v4{};
  in6_addr v6{};
  // inet_pton takes numeric addresses only, so "localhost:80" is refused with no lookup, and
  // "::1:8080", having no brackets, is tried as IPv4 and refused.
  if (bracketed ? inet_pton(AF_INET6, address.c_str(), &v6) != 1 : inet_pton(AF_INET, address.c_str(), &v4) != 1)
    return std::nullopt;
  // Five digits at most keep the number at 99999 or less, so it cannot overflow before the range
  // check.
  if (port.empty() || port.size() > 5) return std::nullopt;
  unsigned number = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number > 65535) return std::nullopt;
  return ListenAddress{address, number};
}

ParsedServe parse_serve_arguments(const std::vector<std::string>& arguments) {
  ServeRequest request;
  std::vector<std::string> operands;
  const auto option = [&](const OptionSpec& spec, std::string_view value, std::string_view) -> std::optional<std::string> {
    switch (static_cast<ServeOption>(spec.id)) {
      case ServeOption::listen: {
        const std::optional<ListenAddress> where = parse_listen_address(value);
        if (!where)
          return "bad address " + quoted_for_message(value) +
                 " for --listen: give a numeric address and a port, as 127.0.0.1:8080 or [::1]:8080";
        request.listen = *where;
        break;
      }
      case ServeOption::quiet: request.quiet = true; break;
    }
    return std::nullopt;
  };
  if (std::optional<ParsedServe> answer = split_arguments<ServeRequest>(kServeCommand, arguments, &operands, option))
    return *answer;
  if (operands.empty()) return ParsedServe::answer(ParseOutcome::usage);
  // A base that ends in a slash, as "lists/", has an empty name.
  for (const std::string& base : operands)
    if (list_name(base).empty())
      return ParsedServe::answer(ParseOutcome::error, "operand " + quoted_for_message(base) + " has no file name");
  request.bases = std::move(operands);
  return ParsedServe::to_run(std::move(request));
}

}  // namespace tintab

namespace tintab {

// `kinds` must hold an entry for each path. When a message is returned, `out` holds only the
// operands before the refused one.
std::optional<std::string> served_operands(const std::vector<std::string>& paths,
                                           const std::vector<OperandKind>& kinds, std::vector<ServedOperand>* out) {
  std::set<std::string> names;
  out->clear();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (kinds[i] == OperandKind::ambiguous)
      return quoted_for_message(paths[i]) + " is both a colour list and the base of a database (" + paths[i] +
             ".dir, " + paths[i] + ".pag): rename one of them";
    const bool is_list = kinds[i] == OperandKind::list;
    // Names are compared as served: the list "a/warm.txt" and the database "b/warm" are both
    // "warm", so the second is refused.
    const std::string name = list_name(paths[i], is_list);
    if (!names.insert(name).second)
      return "two operands would be served as the list " + quoted_for_message(name) + ": give each a file name of its own";
    out->push_back({paths[i], is_list});
  }
  return std::nullopt;
}

}  // namespace tintab
