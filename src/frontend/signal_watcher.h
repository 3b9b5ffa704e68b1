#ifndef TANDOR_FRONTEND_SIGNAL_WATCHER_H_
#define TANDOR_FRONTEND_SIGNAL_WATCHER_H_

#include <condition_variable>

#include "base/error.h"
#include "base/mutex.h"
#include "process/runtime.h"

namespace tandor {

// The watcher's side of the end of the process. A signal is taken (read
// from the signal descriptor) and marked as being dealt with in one step
// under `mu`, so that the main thread, which closes the watcher under the
// same lock, either sees it or leaves it pending for good. main makes the one
// of the process and never destroys it: the watcher thread may use it while
// the process exits.
struct SignalWatch {
  Mutex mu;
  std::condition_variable idle;
  int fd = -1;                         // the signal descriptor; set before the thread starts
  bool busy GUARDED_BY(mu) = false;    // a taken signal is being dealt with
  bool closed GUARDED_BY(mu) = false;  // the run has ended: no signal is taken
};

// Takes over the stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGUSR2 and SIGALRM) for the whole process, but for those that the
// process was started with ignored (`nohup`), which stay so. Call it first in
// main, before any other thread exists: it blocks them in the calling thread,
// so every thread started later inherits the block (the commands a run starts
// get an empty mask again), and starts a detached thread that alone takes them:
//  - the first one stops the run: `runtime.interruption` with the error
//    "interrupted by SIGINT" (or SIGTERM, ...). The run then ends as usual, its
//    adapters failed, its files written. Commands still running kStopGrace
//    later are killed with SIGKILL;
//  - a second one ends the process at once: SIGKILL to the running commands
//    and to those being started, removal of the temporary files and folders
//    (TemporaryPaths), then exit code 128 + the signal's number (130 for
//    SIGINT, 143 for SIGTERM, 129 for SIGHUP, 131 for SIGQUIT), without
//    writing any other file.
// The thread never keeps the process from exiting and uses only objects that
// live until the process ends: `watch` and `runtime` must never be destroyed. A signal
// that comes after CloseSignalWatcher stays pending and changes nothing. When
// the thread cannot be started, the signals are unblocked again (they keep
// their default action) and the error is returned.
Error StartSignalWatcher(SignalWatch& watch, Runtime& runtime);

// Marks whether the run is still starting up. While it is, a first stop
// signal ends the process at once as a second one does (a line on standard
// error says so): start-up has started no tool and written no file, so
// there is nothing to stop cleanly, and finishing it first would keep a
// stopped run busy for as long as its files take to read (a large state
// file) and could write a state file from a half-read one. The mark is the
// runtime's (Runtime::starting_up), which the watcher reads.
void SetStartingUp(Runtime& runtime, bool starting_up);

// Call once the run has decided its exit code, right before the process
// exits. Waits while a stop signal that has come is still being dealt with
// or waits to be taken: after a first one, until the stop is complete; a
// second one ends the process with its own code instead, so that its
// cleanup is never cut short by the normal end.
void CloseSignalWatcher(SignalWatch& watch);

}  // namespace tandor

#endif  // TANDOR_FRONTEND_SIGNAL_WATCHER_H_
