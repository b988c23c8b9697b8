// signal_cleanup.cc - the signal handler that removes a temporary file; see
// signal_cleanup.h.
#include "signal_cleanup.h"

#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace tintab {
namespace {

// What to remove if the process is ended by a signal. The paths are set
// before the flag, and neither changes while the flag is up.
volatile std::sig_atomic_t g_armed = 0;
const char* g_file = nullptr;
const char* g_folder = nullptr;

extern "C" void remove_and_die(int sig) {
  if (g_armed) {
    ::unlink(g_file);
    if (g_folder != nullptr) ::rmdir(g_folder);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered, with the default action, once the handler returns
}

}  // namespace

void arm_signal_cleanup(const char* file, const char* folder) {
  static bool installed = false;
  g_armed = 0;
  g_file = file;
  g_folder = folder;
  g_armed = 1;
  if (installed) return;
  installed = true;
  struct sigaction action = {};
  action.sa_handler = remove_and_die;
  sigemptyset(&action.sa_mask);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) ::sigaction(sig, &action, nullptr);
  }
}

void disarm_signal_cleanup() { g_armed = 0; }

}  // namespace tintab
