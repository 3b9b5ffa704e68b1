#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/memory_limits.h"
#include "base/start_thread.h"
#include "frontend/signal_watcher.h"
#include "frontend/tandor.h"
#include "process/open_file_limit.h"
#include "process/runtime.h"

// The process entry: runs tandor with the command line and exits with its code.
// A standard stream it was started without gets /dev/null before anything is
// opened, so that no file takes its number. The stop signals (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, ...) are taken over before any thread starts;
// without the watcher they keep their default action and simply end the
// process.
int main(int argc, char** argv) {
  tandor::FillClosedStandardStreams();
  // A stack that cannot hold the deepest work of a run would overflow half-way
  // (a state file read, tools running, nothing written): refused before
  // anything deep runs.
  if (tandor::Error small = tandor::CheckStackLimit(tandor::kThreadStackBytes)) {
    (void)tandor::WriteAll(2, small.message() + "\n");
    return 9;
  }
  tandor::BoundMallocArenas();
  tandor::KeepMemoryReserve();
  tandor::WaitForMemoryOnThisThread();
  tandor::RaiseOpenFileLimit();
  tandor::GrowDescriptorTable();
  // Best effort: threads keep the system's stack size when it is refused.
  (void)tandor::SetThreadStackSize(tandor::kThreadStackBytes);
  // A console whose reader has gone away (`tandor | head`) must not end the
  // run half-way: its writes fail with EPIPE instead, and the console
  // listener stops writing. Set before any thread exists; the tools a run
  // starts get the default action back.
  std::signal(SIGPIPE, SIG_IGN);
  // A file size limit (`ulimit -f`, a quota) reached by a write must fail that
  // write (EFBIG, reported like a full disk) instead of ending the process on
  // the spot, tools running and no state file written. Blocked, not ignored:
  // every thread inherits the block, and the tools start with an empty mask
  // and so keep the signal's default action.
  sigset_t file_size;
  sigemptyset(&file_size);
  sigaddset(&file_size, SIGXFSZ);
  ::pthread_sigmask(SIG_BLOCK, &file_size, nullptr);
  // A caller may have started tandor with SIGCHLD ignored, which would have
  // the system reap every tool at its end and keep its exit status from
  // tandor. The default action keeps the tools for tandor to wait for, and is
  // also what the tools get.
  std::signal(SIGCHLD, SIG_DFL);
  // What every thread of the run shares, and the signal watcher's side of the
  // end. Never destroyed: the signal watcher, the command loop and adapter
  // tasks may still use them while the process exits, so main never returns
  // but ends the process with std::exit (or std::_Exit), which leaves main's
  // own objects in place.
  tandor::Runtime runtime;
  tandor::SignalWatch watch;
  // Without the watcher the stop signals keep their default action (it
  // unblocks them again): a stop then ends the process at once instead of
  // stopping the run cleanly, which is all that can be done without it.
  (void)tandor::StartSignalWatcher(watch, runtime);
  int code;
  {
    tandor::Tandor program(runtime, std::vector<std::string>(argv + 1, argv + argc));
    code = program.Run();
    // Every file is written. After a stop, what the tools left running is
    // given the rest of the grace and then killed, before the process ends;
    // a second signal meanwhile still ends it at once.
    runtime.interruption.KillLeftovers();
    tandor::CloseSignalWatcher(watch);
    if (!program.ListenersFinished()) {
      // A listener that missed its limit may still write, or wait for a
      // reader that never reads: end the process here, without destructors
      // or stdio flushes, so that nothing writes to a closed stream nor waits
      // for that listener. Every file of the run is written by now.
      std::_Exit(code);
    }
  }
  std::exit(code);
}
