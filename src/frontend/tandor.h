#ifndef TANDOR_FRONTEND_TANDOR_H_
#define TANDOR_FRONTEND_TANDOR_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audit/event_recorder.h"
#include "base/result.h"
#include "cache/tool_cache.h"
#include "execution/stage_executor.h"
#include "frontend/cli_option.h"
#include "frontend/listener_task.h"
#include "frontend/output.h"
#include "frontend/run_settings.h"
#include "frontend/views_listener.h"
#include "manager/tandor_manager.h"
#include "process/runtime.h"
#include "report/run_views.h"

namespace tandor {

// Runs the adapters of `stages` and returns their results: one per adapter
// run, ending when all runs have ended (ExecuteAdapters).
using AdapterExecutor = std::function<std::unique_ptr<AdapterResults>(
    std::shared_ptr<TandorManager> manager, std::vector<std::string> stages)>;

using ManagerFactory = std::function<Result<std::shared_ptr<TandorManager>>()>;

// The program: one object per process run. Run() is the whole run sequence:
// start-up, the adapters, the state file and the saved schema file, the
// listeners drained, and the exit code. Where each code arises (which one
// wins when several do is ExitCodeFor's table):
//   0  success (also help, version, --schema and a successful --get);
//   1  the views listener or the log file's listener cannot be created, the
//      log, state and saved schema files are not three files, or --out/
//      --stage/--log/--adapters/--model (or TANDOR_ADAPTERS) failed, or
//      TANDOR_JOBS or TANDOR_SLURM_JOBS is not a whole number of at least 1,
//      or TANDOR_EXECUTOR is neither local nor slurm, or TANDOR_CACHE_SIZE
//      not a number of bytes; also a run (or --schema) that would end with 0
//      after an adapter file that could not be decoded whole, or whose log
//      file could not be written whole (a full disk);
//   2  an adapter failed;
//   3  the state file or the saved schema file could not be written;
//   8  "tandor.break" is true at the end (asked whenever the manager
//      exists);
//   9  the manager or the console listener cannot be created, a start-up
//      step failed (too few option arguments, a bad resource argument,
//      extensions, --state), or --get failed.
// A run stopped from outside (the runtime's interruption, e.g. by SIGINT) ends
// like any other, with the state file, the saved schema file and the log
// written: the running tools are stopped and their adapters fail, adapters that
// had not started yet fail without starting, and waiting reads are answered
// with the stop's reason; so an adapter cut short makes the code 2 (8 when
// "tandor.break" is true), and a stopped run never ends with 0: a stop that
// finds nothing left to run ends with 2. A stop during start-up (until the
// start-up steps are done) ends the process at once, writing nothing
// (SetStartingUp).
class Tandor {
 public:
  // `args`: the command line after the program name. `runtime` is what the
  // run shares beyond the manager (the default newTandorManager hands it to
  // the manager); it must outlive the program.
  Tandor(Runtime& runtime, std::vector<std::string> args);
  Tandor(const Tandor&) = delete;
  Tandor& operator=(const Tandor&) = delete;
  ~Tandor();

  // The run sequence, from the manager's creation to the listeners' last
  // line (each awaited at most kListenerDrainLimit, returning as soon as it
  // is done). Returns the exit code.
  int Run();

  // True when every listener has written its last line. A process whose
  // listener is still busy must end without running static destructors, as
  // the listener may still write to standard output.
  bool ListenersFinished() const;

  // ---- Replaceable platform operations (tests substitute them) ----
  // Runs the adapters; filled with ExecuteAdapters by Run when empty.
  AdapterExecutor adapterExecutor;
  ManagerFactory newTandorManager;
  // The process environment as "NAME=value" entries, in the system's order.
  std::function<std::vector<std::string>()> environment;
  // Standard output and standard error.
  Output output;
  // Whether standard output is a terminal (the console then draws a status
  // line, see ConsoleDisplayFor).
  std::function<bool()> stdoutIsTerminal;

 private:
  // The manager, the console listener, the hook on the interruption and the
  // start-up steps of the command line and the environment; until they are
  // done a stop signal ends the process at once. A code ends the run.
  ExitCode StartUp();
  // The listeners that record the run (views, log file) once the files'
  // places are checked. A code ends the run.
  ExitCode StartRecords();
  // Runs the adapters of the requested stages; true when one of them failed.
  bool RunAdapters();
  // Writes the state file and the saved schema file; false (with the error
  // logged) when one of them could not be written. The tool cache's end
  // (ToolCache::Finish: the file hashes saved, the store bounded) runs
  // meanwhile on a thread of its own, since neither touches what the other
  // writes; its warnings are logged after.
  bool WriteFilesAndFinishCache();
  bool WriteFiles();
  // Waits for the console and the log file to write their last events; a
  // log file that is given up is said on standard error.
  void DrainListeners();
  // Hands the views listener the run's facts with `exit_code` and waits for
  // it to write its files, when it was started.
  void WriteViews(int exit_code, Micros ended);
  // Whether a listener could not write every event (the log file's write or
  // close failed, or it missed events), or the log file's listener was given
  // up before it wrote the last one.
  bool LogLost() const;
  // Starts the listener of the view files, when any is named. False (with the
  // reason on standard error) when it cannot be started.
  bool StartViewsListener();
  // What the views of the run show beside its events.
  RunFacts Facts(int exit_code) const;

  std::shared_ptr<TandorManager> manager_;
  std::shared_ptr<EventRecorder> recorder_;
  // The results of RunAdapters, all taken: kept until the end of Run, so that
  // the threads that ran the adapters end beside the rest of the run's end
  // instead of before it.
  std::unique_ptr<AdapterResults> results_;
  // What the start-up decided; written only by the start-up steps.
  RunSettings settings_;
  // Each started listener, in the order started: the console, the views, the
  // log file.
  std::vector<std::unique_ptr<ListenerTask>> listeners_;
  Runtime& runtime_;
  std::vector<std::string> args_;
  // The log file's listener, one of `listeners_`, once it is started.
  const ListenerTask* log_listener_ = nullptr;
  // The views' listener, one of `listeners_`, once it is started, and the facts it
  // waits for.
  ListenerTask* views_listener_ = nullptr;
  std::shared_ptr<RunFactsHandover> views_facts_;
  // While the program exists, a stop of the run is logged and answers the
  // manager's waiting reads. Declared last: removed before the manager goes.
  Interruption::HookHandle interrupt_hook_;
};

}  // namespace tandor

#endif  // TANDOR_FRONTEND_TANDOR_H_
