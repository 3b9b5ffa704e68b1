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
  // Does the option's work with the option's arguments: exactly Size() of
  // them, which the start-up walk guarantees.
  virtual ExitCode Handle(Tandor& tandor, const std::vector<std::string>& args) = 0;
  // The pass in which the option runs: 0, 1 or 2.
  virtual int Priority() const = 0;
  // How many command-line arguments follow the option and belong to it.
  virtual int Size() const = 0;
};

// One queued piece of start-up work: an option met on the command line, the
// extensions-and-environment step, or an adapter file named by TANDOR_ADAPTERS.
// Its pass is the list it is queued in.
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
