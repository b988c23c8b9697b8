// signal_cleanup.h - removes a run's temporary file (and the folder made for
// it) when SIGINT, SIGTERM or SIGHUP ends the process, then dies of the
// signal as if nothing had caught it.
#ifndef TINTAB_SIGNAL_CLEANUP_H
#define TINTAB_SIGNAL_CLEANUP_H

namespace tintab {

// From now until disarm_signal_cleanup(), those signals unlink `file` and
// then, when `folder` is not null, remove that folder (which must then hold
// nothing else). The strings must outlive the arming. One file at a time;
// arming again replaces it. A signal the caller ignores (nohup) stays ignored.
void arm_signal_cleanup(const char* file, const char* folder = nullptr);
void disarm_signal_cleanup();

}  // namespace tintab

#endif  // TINTAB_SIGNAL_CLEANUP_H
