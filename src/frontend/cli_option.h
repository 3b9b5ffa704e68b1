#ifndef TANDOR_FRONTEND_CLI_OPTION_H_
#define TANDOR_FRONTEND_CLI_OPTION_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandor {

class Tandor;

// What a step of the run sequence returns: no value means the run goes on; a
// value means the run stops with that exit code.
using ExitCode = std::optional<int>;

// The handler of one command-line option.
class CLIOption {
 public:
  virtual ~CLIOption() = default;
  // Does the option's work with the option's arguments: exactly as many as
  // the option takes (ParseCommandLine, which also gives its pass).
  virtual ExitCode Handle(Tandor& tandor, const std::vector<std::string>& args) = 0;
};

// A start-up step that a TANDOR_ variable asks for (TANDOR_ADAPTERS,
// TANDOR_JOBS, ...), run after the options of pass 2.
struct StartupAction {
  std::vector<std::string> Args;
  std::function<ExitCode(Tandor&, const std::vector<std::string>&)> Handler;
};

// Option word, exactly as typed, to its handler. One handler object per option
// serves every occurrence of it in a run.
using OptionMap = std::map<std::string, std::shared_ptr<CLIOption>>;

// Shortcut word, exactly as typed, to its processor, which gets the arguments
// after the word and returns the run's exit code.
using ShortcutProcessor = std::function<int(Tandor&, const std::vector<std::string>&)>;
using ShortcutMap = std::map<std::string, ShortcutProcessor>;

}  // namespace tandor

#endif  // TANDOR_FRONTEND_CLI_OPTION_H_
