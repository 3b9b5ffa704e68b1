#ifndef TANDOR_FRONTEND_EXIT_CODE_H_
#define TANDOR_FRONTEND_EXIT_CODE_H_

namespace tandor {

// What the exit code of a run depends on, gathered as the run ends.
struct RunOutcome {
  // "tandor.break" holds the boolean true at the end (only asked when the
  // manager exists).
  bool break_requested = false;
  // The code a step before the adapters ended the run with: 9 for the
  // manager, the console listener or a failed start-up step, 1 for a failed
  // option, the views listener, the files' places or the log file, the code
  // of a shortcut or of --schema. 0 when no step ended the run early, or one
  // ended it with 0.
  int ended_early = 0;
  // An adapter run ended with an error.
  bool adapter_failed = false;
  // The state file or the saved schema file could not be written.
  bool files_not_written = false;
  // An adapter file could not be decoded whole; the run went on with the
  // records that were read.
  bool adapter_file_undecodable = false;
  // The run was stopped from outside (a stop signal).
  bool stopped = false;
  // The log file could not be written whole, or a listener missed events.
  bool log_lost = false;
};

// The exit code of a run: the first of these that holds, else 0.
//   8  "tandor.break" is true: wins over every other code;
//   the code of a step that ended the run early, when it is not 0;
//   2  an adapter failed (wins over 3);
//   3  the state file or the saved schema file could not be written;
//   1  an adapter file could not be decoded whole;
//   2  the run was stopped: a stopped run is never a success, even when it
//      had nothing left to run;
//   1  the log was lost in part: the log is the run's record that CI keeps.
int ExitCodeFor(const RunOutcome& outcome);

}  // namespace tandor

#endif  // TANDOR_FRONTEND_EXIT_CODE_H_
