#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "adapters/open_file_limit.h"
#include "base/fs.h"
#include "frontend/signal_watcher.h"
#include "frontend/tandor.h"

// The process entry: runs tandor with the command line and exits with its code.
// A standard stream it was started without gets /dev/null before anything is
// opened, so that no file takes its number. SIGINT and SIGTERM are taken over
// before any thread starts; without the watcher they keep their default
// action and simply end the process.
int main(int argc, char** argv) {
  tandor::FillClosedStandardStreams();
  tandor::RaiseOpenFileLimit();
  tandor::StartSignalWatcher();
  int code;
  {
    tandor::Tandor program(std::vector<std::string>(argv + 1, argv + argc));
    code = program.Run();
    tandor::CloseSignalWatcher();
    if (!program.ListenersFinished()) {
      // A listener that missed its limit may still write: end the process
      // here, without destructors, so that it never writes to a closed stream.
      std::fflush(nullptr);
      std::_Exit(code);
    }
  }
  return code;
}
