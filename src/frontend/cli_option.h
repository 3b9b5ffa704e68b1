#ifndef TANDOR_FRONTEND_CLI_OPTION_H_
#define TANDOR_FRONTEND_CLI_OPTION_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audit/event_recorder.h"
#include "frontend/output.h"
#include "frontend/run_settings.h"
#include "manager/tandor_manager.h"

namespace tandor {

// What a step of the run sequence returns: no value means the run goes on; a
// value means the run stops with that exit code.
using ExitCode = std::optional<int>;

// What a start-up step works with besides the settings it may change: the
// run's manager, its recorder and the front end's direct output.
struct StartupContext {
  TandorManager& manager;
  EventRecorder& recorder;
  const Output& output;
};

// The handler of one command-line option.
class CLIOption {
 public:
  virtual ~CLIOption() = default;
  // Does the option's work with the option's arguments: exactly as many as
  // the option takes (ParseCommandLine, which also gives its pass).
  // What it decides for the run it writes to `settings`, nothing else.
  virtual ExitCode Handle(const StartupContext& run, RunSettings& settings,
                          const std::vector<std::string>& args) = 0;
};

// A start-up step that a TANDOR_ variable asks for (TANDOR_ADAPTERS,
// TANDOR_JOBS, ...), run after the options of pass 2.
struct StartupAction {
  std::vector<std::string> Args;
  std::function<ExitCode(const StartupContext&, RunSettings&, const std::vector<std::string>&)>
      Handler;
};

// Option word, exactly as typed, to its handler. One handler object per option
// serves every occurrence of it in a run.
using OptionMap = std::map<std::string, std::shared_ptr<CLIOption>>;

// Shortcut word, exactly as typed, to its processor, which gets the arguments
// after the word and returns the run's exit code.
using ShortcutProcessor =
    std::function<int(const StartupContext&, const std::vector<std::string>&)>;
using ShortcutMap = std::map<std::string, ShortcutProcessor>;

}  // namespace tandor

#endif  // TANDOR_FRONTEND_CLI_OPTION_H_
