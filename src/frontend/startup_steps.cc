#include "frontend/startup_steps.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "base/format.h"
#include "base/fs.h"
#include "base/names.h"
#include "cache/byte_size.h"
#include "extensions/extensions.h"
#include "frontend/command_line_args.h"
#include "frontend/input_processing.h"
#include "frontend/shortcuts.h"
#include "process/runtime.h"
#include "process/start_plan.h"

namespace tandor {
namespace {

constexpr char kCommandLineSource[] = "Command line argument";
constexpr char kEnvironmentSource[] = "Environment Variable";

// Logs that the variable `name` holds `text` where it must hold `what`: the
// start-up ends with 1.
ExitCode RefuseVariable(const StartupContext& run, std::string_view name, std::string_view what,
                        const std::string& text) {
  run.manager.LogError(Format("%s must be %s, not %q", name, what, text));
  return 1;
}

// A whole number of at least 1.
std::optional<uint32_t> JobCount(const std::string& text) {
  uint32_t jobs = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, jobs);
  if (ec != std::errc() || stop != end || jobs == 0) return std::nullopt;
  return jobs;
}

constexpr std::string_view kJobCountText = "a whole number of at least 1";

// TANDOR_JOBS: at most that many tools run at once on this machine.
ExitCode LimitToolRuns(const StartupContext& run, RunSettings& settings,
                       const std::vector<std::string>& args) {
  std::optional<uint32_t> jobs = JobCount(args.front());
  if (!jobs) return RefuseVariable(run, "TANDOR_JOBS", kJobCountText, args.front());
  run.manager.runtime().tool_run_slots.Limit(*jobs);
  settings.jobs = args.front();
  return std::nullopt;
}

// Whether a TANDOR_CACHE value turns the cache off: "off" in any letter case.
bool TurnsCacheOff(const std::string& text) {
  return text.size() == 3 && (text[0] | 0x20) == 'o' && (text[1] | 0x20) == 'f' &&
         (text[2] | 0x20) == 'f';
}

// TANDOR_CACHE: "off" keeps no results; anything else is the cache folder
// (empty: the default one). Never turns on a cache that --no-cache turned
// off.
ExitCode SetCacheFolder(const StartupContext&, RunSettings& settings,
                        const std::vector<std::string>& args) {
  const std::string& text = args.front();
  if (TurnsCacheOff(text)) {
    settings.cache.enabled = false;
  } else {
    settings.cache.folder = text;
  }
  return std::nullopt;
}

// TANDOR_CACHE_SIZE: how many bytes the kept results may take; anything but
// a number of bytes ends the start-up with 1.
ExitCode SetCacheSize(const StartupContext& run, RunSettings& settings,
                      const std::vector<std::string>& args) {
  Result<uint64_t> size = ParseByteSize(args.front());
  if (!size.ok()) {
    run.manager.LogError(
        Format("TANDOR_CACHE_SIZE must be a number of bytes, optionally "
               "followed by K, M or G, not %q",
               args.front()));
    return 1;
  }
  settings.cache.size_limit = size.value();
  return std::nullopt;
}

// TANDOR_SLURM_JOBS: at most that many Slurm jobs are submitted at once.
ExitCode LimitSlurmJobs(const StartupContext& run, RunSettings&,
                        const std::vector<std::string>& args) {
  std::optional<uint32_t> jobs = JobCount(args.front());
  if (!jobs) return RefuseVariable(run, "TANDOR_SLURM_JOBS", kJobCountText, args.front());
  run.manager.runtime().slurm_job_slots.Resize(*jobs);
  return std::nullopt;
}

// TANDOR_EXECUTOR: where the adapters that name no executor run.
ExitCode ChooseExecutor(const StartupContext& run, RunSettings&,
                        const std::vector<std::string>& args) {
  std::string type = ToLowerText(args.front());
  if (type != "local" && type != "slurm") {
    return RefuseVariable(run, "TANDOR_EXECUTOR", "local or slurm", args.front());
  }
  run.manager.runtime().executor_settings.default_type =
      type == "slurm" ? ToolExecutor::Type::kSlurm : ToolExecutor::Type::kLocal;
  return std::nullopt;
}

// TANDOR_EXCHANGE_DIR: where Slurm runs make their exchange folders, taken
// from the working folder when relative (the tool gets a full path). Empty:
// the default.
ExitCode SetExchangeDir(const StartupContext& run, RunSettings&,
                        const std::vector<std::string>& args) {
  const std::string& dir = args.front();
  std::string& setting = run.manager.runtime().executor_settings.exchange_dir;
  if (dir.empty() || dir.front() == '/') {
    setting = dir;
  } else {
    setting = JoinPath(run.manager.WorkingDir(), dir);
  }
  return std::nullopt;
}

using VariableAction = ExitCode (*)(const StartupContext&, RunSettings&,
                                    const std::vector<std::string>&);

// The start-up step of a reserved variable that is set as a start-up action
// (nullptr for the others).
VariableAction VariableHandler(EnvironmentSetting::Kind kind) {
  switch (kind) {
    case EnvironmentSetting::Kind::kJobs:
      return LimitToolRuns;
    case EnvironmentSetting::Kind::kSlurmJobs:
      return LimitSlurmJobs;
    case EnvironmentSetting::Kind::kExecutor:
      return ChooseExecutor;
    case EnvironmentSetting::Kind::kExchangeDir:
      return SetExchangeDir;
    case EnvironmentSetting::Kind::kCache:
      return SetCacheFolder;
    case EnvironmentSetting::Kind::kCacheSize:
      return SetCacheSize;
    default:
      return nullptr;
  }
}

// The action that runs `handler` with `args`.
StartupAction ActionFor(std::shared_ptr<CLIOption> handler, std::vector<std::string> args) {
  return StartupAction{std::move(args), [handler](const StartupContext& run, RunSettings& settings,
                                                  const std::vector<std::string>& action_args) {
                         return handler->Handle(run, settings, action_args);
                       }};
}

// Runs the options of one pass in command-line order.
ExitCode RunOptions(const StartupContext& run, RunSettings& settings, const OptionMap& options,
                    const std::vector<OptionUse>& pass) {
  for (const OptionUse& use : pass) {
    if (ExitCode code = options.at(use.word)->Handle(run, settings, use.args)) return code;
  }
  return std::nullopt;
}

// Sets the resources that TANDOR_ variables name, at once, and returns the
// start-up actions of the others (TANDOR_ADAPTERS, TANDOR_JOBS, ...), for
// after the options of pass 2.
std::vector<StartupAction> ApplyEnvironment(const StartupContext& run, const OptionMap& options,
                                            const std::vector<EnvironmentSetting>& settings) {
  std::vector<StartupAction> env_actions;
  for (const EnvironmentSetting& setting : settings) {
    if (setting.kind == EnvironmentSetting::Kind::kAdapterFile) {
      env_actions.push_back(ActionFor(options.at("--adapters"), {setting.value}));
      continue;
    }
    if (VariableAction handler = VariableHandler(setting.kind)) {
      env_actions.push_back(StartupAction{{setting.value}, handler});
      continue;
    }
    if (Error err = run.manager.Set(kEnvironmentSource, setting.name, Value(setting.value))) {
      run.manager.LogError(
          Format("Error setting resource from environment variable: %s", err.message()));
    }
    // A secret goes only to the tools that consume its resource, in their
    // data exchange files; left in the environment, the variable would reach
    // every tool, and through any tool that lists its environment, the log.
    // No tool runs yet, so no other thread reads the environment meanwhile.
    Result<bool> sensitive =
        run.manager.WithStore([&](Storage& store) { return store.IsSensitive(setting.name); });
    if (sensitive.ok() && sensitive.value()) ::unsetenv(setting.variable.c_str());
  }
  return env_actions;
}

// Sets each KEY=VALUE argument, in order, through the manager.
ExitCode ApplyResourceArguments(TandorManager& manager, const std::vector<std::string>& leftovers) {
  for (const std::string& arg : leftovers) {
    size_t equals = arg.find('=');
    if (equals == std::string::npos) {
      manager.LogError(Format("unknown option: %s", arg));
      return 9;
    }
    std::string key = arg.substr(0, equals);
    std::string value = arg.substr(equals + 1);
    Error err = validateKey(key);
    if (!err) err = validateValue(value);
    if (err) {
      manager.LogError(err.message());
      return 9;
    }
    if (Error set = manager.Set(kCommandLineSource, key, Value(value))) {
      manager.LogError(
          Format("Unable to set resource '%s' from provided value: %s", key, set.message()));
      return 9;
    }
  }
  return std::nullopt;
}

}  // namespace

bool MayUseCache(const CommandLine& line) {
  if (line.shortcut || !line.error.empty()) return false;
  for (const std::vector<OptionUse>& pass : line.passes) {
    for (const OptionUse& use : pass) {
      if (use.word == "--no-cache") return false;
    }
  }
  for (const EnvironmentSetting& setting : line.environment) {
    if (setting.kind == EnvironmentSetting::Kind::kCache && TurnsCacheOff(setting.value)) {
      return false;
    }
  }
  return true;
}

ExitCode RunStartupSteps(const StartupContext& run, RunSettings& settings,
                         const CommandLine& line) {
  const OptionMap options = NewOptionMap();
  if (line.shortcut) return NewShortcutMap().at(line.shortcut->word)(run, line.shortcut->args);
  if (!line.error.empty()) {
    run.manager.LogError(line.error);
    return 9;
  }
  if (ExitCode code = RunOptions(run, settings, options, line.passes[0])) return code;
  if (ExitCode code = RunOptions(run, settings, options, line.passes[1])) return code;
  TandorExtensionManager extensions(run.manager);
  if (Error err = LoadExtensions(extensions)) {
    run.manager.LogError(Format("Error loading extensions %s", err.message()));
    return 9;
  }
  const std::vector<StartupAction> environment_actions =
      ApplyEnvironment(run, options, line.environment);
  if (ExitCode code = RunOptions(run, settings, options, line.passes[2])) return code;
  for (const StartupAction& action : environment_actions) {
    if (ExitCode code = action.Handler(run, settings, action.Args)) return code;
  }
  return ApplyResourceArguments(run.manager, line.resources);
}

}  // namespace tandor
