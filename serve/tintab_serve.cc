// tintab_serve.cc - the run of tintab-serve.
//
//   tintab-serve [--listen=ADDRESS:PORT] [--quiet] LIST_OR_BASE...
//
// Listens (127.0.0.1:8080 unless told otherwise), then loads each colour
// list or database into a snapshot (served_lists.h) and answers the naming
// API from them (naming_api.h, http_server.h). The main thread does
// nothing but watch: every kPollMilliseconds it looks at each list and
// base.pag, and loads one that changed; SIGHUP loads them all again; SIGTERM and SIGINT stop
// the listening, let the requests in flight be answered, and end the run
// with status 0. What it loads, and each load that fails, is said on stderr.
#include "tintab_serve.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "command_line.h"
#include "operand_kind.h"
#include "http_server.h"
#include "serve_limits.h"
#include "serve_request.h"
#include "served_lists.h"

namespace tintab {
namespace {

void say(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

int run_request(const char* program, const ServeRequest& request) {
  // The signals are taken by this thread alone, with sigtimedwait(); every
  // thread started from here on inherits the mask that blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::vector<OperandKind> kinds;
  for (const std::string& path : request.bases) kinds.push_back(classify_operand(path));
  std::vector<ServedOperand> operands;
  if (const std::optional<std::string> trouble = served_operands(request.bases, kinds, &operands)) {
    say(std::string(program) + ":  " + *trouble);
    return 1;
  }
  ServedLists lists(operands);
  HttpServer server(lists, program, request.quiet);
  std::string error;
  if (!server.start(request.listen, &error)) {
    say(std::string(program) + ":  " + error);
    return 1;
  }
  const bool v6 = request.listen.address.find(':') != std::string::npos;
  say(std::string(program) + ":  listening on http://" + (v6 ? "[" : "") + request.listen.address + (v6 ? "]" : "") +
      ":" + std::to_string(server.port()) + "/");

  bool every = false;
  while (true) {
    for (const std::string& line : lists.refresh(every, program)) say(line);
    every = false;
    const timespec wait = {0, static_cast<long>(kPollMilliseconds) * 1000000L};
    const int got = sigtimedwait(&signals, nullptr, &wait);
    if (got == SIGHUP) {
      say(std::string(program) + ":  SIGHUP: loading every list again");
      every = true;
    } else if (got == SIGTERM || got == SIGINT) {
      say(std::string(program) + ":  " + (got == SIGTERM ? "SIGTERM" : "SIGINT") +
          ": answering the requests in flight, then stopping");
      break;
    }
  }
  server.drain_and_stop();
  say(std::string(program) + ":  stopped");
  return 0;
}

}  // namespace

int run_tintab_serve(int argc, char** argv) {
  return run_command(argc, argv, serve_command(), parse_serve_arguments, {stderr, 1}, run_request);
}

}  // namespace tintab
