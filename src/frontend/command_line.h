#ifndef TANDOR_FRONTEND_COMMAND_LINE_H_
#define TANDOR_FRONTEND_COMMAND_LINE_H_

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "frontend/environment.h"

namespace tandor {

// One word of the command line that names an option or a shortcut, with the
// arguments that belong to it.
struct OptionUse {
  std::string word;
  std::vector<std::string> args;
  bool operator==(const OptionUse&) const = default;
};

// The start-up passes in which the options run: 0 (--model, --stage), 1
// (--out, --log, --verbose, --debug, --no-cache, --report, --trace,
// --graph; then the extensions and the environment), 2 (--state,
// --adapters, --schema; then the start-up actions of the environment).
inline constexpr size_t kStartupPasses = 3;

// What the command line and the environment ask of the start-up, read before
// any of it runs.
struct CommandLine {
  // A shortcut word met where an argument stands on its own (-h, --help,
  // help, -v, --version, version, --get) and every argument after it: the
  // start-up does only that, whatever came before.
  std::optional<OptionUse> shortcut;
  // Not empty when an option has fewer arguments after it than it takes:
  // "The %s option takes %d arguments. Please run the --help option for usage
  // information". The start-up logs it and ends with 9 before anything runs.
  std::string error;
  // The options of each pass, in command-line order. An option's arguments
  // are taken as they are, whatever they look like (`--out --help` names the
  // file "--help").
  std::array<std::vector<OptionUse>, kStartupPasses> passes;
  // Every other word, in command-line order: the KEY=VALUE resource
  // arguments (a word without "=" is refused when they are applied).
  std::vector<std::string> resources;
  // What the TANDOR_ variables ask for (ReadTandorVariables), in the
  // environment's order.
  std::vector<EnvironmentSetting> environment;
};

// Reads `args` (the command line after the program name) and `env` (the
// process environment as "NAME=value" entries) into what the start-up does.
// Reads nothing else: the same words always give the same start-up. With a
// shortcut or an error, only that field is set.
CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             const std::vector<std::string>& env);

}  // namespace tandor

#endif  // TANDOR_FRONTEND_COMMAND_LINE_H_
