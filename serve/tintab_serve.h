// tintab_serve.h - serves colour databases over HTTP in the shape of the
// common naming API (tintab_serve.cc).
#ifndef TINTAB_TINTAB_SERVE_H
#define TINTAB_TINTAB_SERVE_H

namespace tintab {

// The whole run of tintab-serve: until SIGTERM or SIGINT, after which it
// answers the requests in flight and returns 0; 1 after a usage error or
// when it cannot listen.
int run_tintab_serve(int argc, char** argv);

}  // namespace tintab

#endif  // TINTAB_TINTAB_SERVE_H
