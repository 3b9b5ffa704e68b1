#ifndef TANDOR_PROCESS_RUNTIME_H_
#define TANDOR_PROCESS_RUNTIME_H_

#include "process/interruption.h"
#include "process/process_groups.h"

namespace tandor {

// What the threads of one run share beyond the manager: the process groups of
// the commands it starts and the run's interruption over them. `main` makes
// one and hands it down by reference: through ManagerOptions to the manager,
// the executor and every adapter's State, and to each ProcessCommand. A test
// makes its own.
//
// Lifetime: it must outlive every thread that uses it. The program's one is
// never destroyed (main ends the process with it alive), because the signal
// watcher, the command loop and adapter tasks may still run while the process
// exits; a test destroys its own only once everything it started has ended.
struct Runtime {
  ProcessGroups groups;
  Interruption interruption{groups};
};

}  // namespace tandor

#endif  // TANDOR_PROCESS_RUNTIME_H_
