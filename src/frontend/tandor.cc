#include "frontend/tandor.h"

#include <algorithm>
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
#include "frontend/command_line.h"
#include "frontend/command_line_args.h"
#include "frontend/console_display.h"
#include "frontend/environment.h"
#include "frontend/exit_code.h"
#include "frontend/help_text.h"
#include "frontend/input_processing.h"
#include "frontend/listeners.h"
#include "frontend/schema_options.h"
#include "frontend/shortcuts.h"
#include "frontend/signal_watcher.h"
#include "process/start_plan.h"
#include "process/tool_run_slots.h"
#include "store/schema_file.h"

namespace tandor {
namespace {

constexpr char kCommandLineSource[] = "Command line argument";
constexpr char kEnvironmentSource[] = "Environment Variable";

// The state file and the saved schema file replace their file when the run
// ends: a log at either place would be lost, and the file of the earlier run
// that it emptied too; a state file at the saved schema's place would be
// replaced by it.
Error FilePlaceError(const std::string& log_file, const std::string& state_file,
                     const std::string& working_dir) {
  const std::string schema_file = GetSchemaFilePath(working_dir);
  if (SameRegularFile(log_file, state_file)) {
    return Error("the log cannot be written to " + log_file +
                 ": the state file replaces that file at the end of the run");
  }
  if (SameRegularFile(log_file, schema_file)) {
    return Error("the log cannot be written to " + log_file +
                 ": the saved schema file replaces that file at the end of the run");
  }
  if (SameRegularFile(state_file, schema_file)) {
    return Error("the state file cannot be written to " + state_file +
                 ": the saved schema file replaces that file at the end of the run");
  }
  return Error();
}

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
  ProcessToolRunSlots().Limit(*jobs);
  settings.jobs = args.front();
  return std::nullopt;
}

// TANDOR_CACHE: "off" (in any letter case) keeps no results; anything else
// is the cache folder (empty: the default one). Never turns on a cache that
// --no-cache turned off.
ExitCode SetCacheFolder(const StartupContext&, RunSettings& settings,
                        const std::vector<std::string>& args) {
  const std::string& text = args.front();
  if (text.size() == 3 && (text[0] | 0x20) == 'o' && (text[1] | 0x20) == 'f' &&
      (text[2] | 0x20) == 'f') {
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
  ProcessSlurmJobSlots().Resize(*jobs);
  return std::nullopt;
}

// TANDOR_EXECUTOR: where the adapters that name no executor run.
ExitCode ChooseExecutor(const StartupContext& run, RunSettings&,
                        const std::vector<std::string>& args) {
  std::string type = ToLowerText(args.front());
  if (type != "local" && type != "slurm") {
    return RefuseVariable(run, "TANDOR_EXECUTOR", "local or slurm", args.front());
  }
  ProcessExecutorSettings().default_type =
      type == "slurm" ? ToolExecutor::Type::kSlurm : ToolExecutor::Type::kLocal;
  return std::nullopt;
}

// TANDOR_EXCHANGE_DIR: where Slurm runs make their exchange folders, taken
// from the working folder when relative (the tool gets a full path). Empty:
// the default.
ExitCode SetExchangeDir(const StartupContext& run, RunSettings&,
                        const std::vector<std::string>& args) {
  const std::string& dir = args.front();
  std::string& setting = ProcessExecutorSettings().exchange_dir;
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

// Whether "tandor.break" holds the boolean true at the end of the run; when
// it does, the warning "Breaking the build as 'tandor.break' has been set to
// true" is logged. The read is answered at once (TandorManager::GetNow) and
// never waits: the run is over, whatever adapters are still queued (a
// start-up failure leaves restored "queued" adapters unrun) or registered as
// defaults. No value, or any other value, is false.
bool BreakRequested(TandorManager& manager) {
  Result<Value> value = manager.GetNow(std::string(kBreakResource));
  if (!value.ok() || !value.value().is<bool>() || !value.value().as<bool>()) return false;
  manager.LogWarning("Breaking the build as 'tandor.break' has been set to true");
  return true;
}

// The action that runs `handler` with `args`.
StartupAction ActionFor(std::shared_ptr<CLIOption> handler, std::vector<std::string> args) {
  return StartupAction{std::move(args), [handler](const StartupContext& run, RunSettings& settings,
                                                  const std::vector<std::string>& action_args) {
                         return handler->Handle(run, settings, action_args);
                       }};
}

}  // namespace

Tandor::Tandor(std::vector<std::string> args)
    : newTandorManager([] { return TandorManager::NewTandorManager(); }),
      environment(ProcessEnvironment),
      stdoutIsTerminal(StandardOutputIsTerminal),
      args_(std::move(args)),
      options_(NewOptionMap()),
      shortcuts_(NewShortcutMap()) {}

Tandor::~Tandor() = default;

int Tandor::Run() {
  ExitCode ended_early = StartUp();
  if (!ended_early) ended_early = StartRecords();
  RunOutcome outcome{.ended_early = ended_early.value_or(0)};
  if (!ended_early) {
    outcome.adapter_failed = RunAdapters();
    outcome.files_not_written = !WriteFiles();
  }
  outcome.adapter_file_undecodable = settings_.adapter_file_undecodable;
  outcome.stopped = static_cast<bool>(RunInterruption().reason());
  if (manager_) {
    outcome.break_requested = BreakRequested(*manager_);
    manager_->Reset();
  }
  const Micros ended = MicrosOf(Now());
  DrainListeners();
  outcome.log_lost = LogLost();
  const int code = ExitCodeFor(outcome);
  // The views show the code the process ends with, so they are written last.
  WriteViews(code, ended);
  return code;
}

void Tandor::DrainListeners() {
  for (const std::unique_ptr<ListenerTask>& listener : listeners_) {
    if (listener.get() == views_listener_) continue;
    if (WaitForDone(*listener) && listener.get() == log_listener_) {
      output.logErr(
          {Value(settings_.log_file + ": the log file took no event for a second at the end of the "
                                      "run; it misses the last ones")});
    }
  }
}

void Tandor::WriteViews(int exit_code, Micros ended) {
  if (views_listener_ == nullptr) return;
  RunFacts facts = Facts(exit_code);
  facts.ended = ended;
  views_facts_->Give(std::move(facts));
  // Nothing is left to report a late views listener to: the exit code is
  // decided, and ListenersFinished tells main not to wait for it.
  (void)WaitForDone(*views_listener_);
}

bool Tandor::StartViewsListener() {
  if (settings_.view_files.empty()) return true;
  views_facts_ = std::make_shared<RunFactsHandover>();
  Result<std::unique_ptr<ListenerTask>> views =
      writeToViewsListener(recorder_, settings_.view_files, views_facts_, output);
  if (!views.ok()) {
    output.logErr({Value(views.error().message())});
    return false;
  }
  views_listener_ = views.value().get();
  listeners_.push_back(std::move(views).value());
  return true;
}

RunFacts Tandor::Facts(int exit_code) const {
  RunFacts facts{exit_code,      std::string(kVersion),  {}, settings_.stages,
                 settings_.jobs, manager_->WorkingDir(), 0};
  for (const std::string& arg : args_) {
    const size_t equals = arg.find('=');
    Result<bool> sensitive(false);
    if (equals != std::string::npos) {
      sensitive = manager_->WithStore(
          [&](Storage& store) { return store.IsSensitive(arg.substr(0, equals)); });
    }
    const bool secret = sensitive.ok() && sensitive.value();
    facts.command_line.push_back(secret ? arg.substr(0, equals + 1) + "***" : arg);
  }
  return facts;
}

bool Tandor::LogLost() const {
  bool lost = std::any_of(
      listeners_.begin(), listeners_.end(),
      [](const std::unique_ptr<ListenerTask>& listener) { return listener->LostEvents(); });
  return lost || (log_listener_ != nullptr && !log_listener_->Finished());
}

bool Tandor::ListenersFinished() const {
  for (const std::unique_ptr<ListenerTask>& listener : listeners_) {
    if (!listener->Finished()) return false;
  }
  return true;
}

ExitCode Tandor::StartUp() {
  // Until the run proper begins, a stop signal ends the process at once.
  SetStartingUp(true);
  struct StartupEnd {
    ~StartupEnd() { SetStartingUp(false); }
  } starting_up;
  Result<std::shared_ptr<TandorManager>> created = newTandorManager();
  if (!created.ok()) {
    output.logErr({Value(created.error().message())});
    return 9;
  }
  manager_ = std::move(created).value();
  if (!adapterExecutor) adapterExecutor = ExecuteAdapters;
  recorder_ = GetEventRecorder();
  Result<std::unique_ptr<ListenerTask>> console = writeToConsoleListener(
      recorder_, output, ConsoleDisplayFor(environment(), stdoutIsTerminal()));
  if (!console.ok()) {
    output.logErr({Value(console.error().message())});
    return 9;
  }
  listeners_.push_back(std::move(console).value());
  interrupt_hook_ = RunInterruption().AddHook([run_manager = manager_](const Error& reason) {
    run_manager->LogWarning(Format("Stopping the run: %s", reason.message()));
    run_manager->Interrupt(reason);
  });
  return startup();
}

ExitCode Tandor::StartRecords() {
  if (!StartViewsListener()) return 1;
  if (Error err =
          FilePlaceError(settings_.log_file, settings_.state_file, manager_->WorkingDir())) {
    manager_->LogError(err.message());
    return 1;
  }
  Result<std::unique_ptr<ListenerTask>> file_listener =
      writeToFileListener(recorder_, settings_.log_file, output);
  if (!file_listener.ok()) {
    output.logErr({Value(file_listener.error().message())});
    return 1;
  }
  log_listener_ = file_listener.value().get();
  listeners_.push_back(std::move(file_listener).value());
  // Both listeners have the history now; later events need not wait in
  // memory for anyone else.
  recorder_->ForgetHandledEvents();
  return std::nullopt;
}

ExitCode Tandor::startup() {
  const CommandLine line = ParseCommandLine(args_, environment());
  const StartupContext run{*manager_, *recorder_, output};
  if (line.shortcut) return shortcuts_.at(line.shortcut->word)(run, line.shortcut->args);
  if (!line.error.empty()) {
    manager_->LogError(line.error);
    return 9;
  }
  if (ExitCode code = RunOptions(run, line.passes[0])) return code;
  if (ExitCode code = RunOptions(run, line.passes[1])) return code;
  TandorExtensionManager extensions(*manager_);
  if (Error err = LoadExtensions(extensions)) {
    manager_->LogError(Format("Error loading extensions %s", err.message()));
    return 9;
  }
  const std::vector<StartupAction> environment_actions =
      processEnvironmentVariables(line.environment);
  if (ExitCode code = RunOptions(run, line.passes[2])) return code;
  for (const StartupAction& action : environment_actions) {
    if (ExitCode code = action.Handler(run, settings_, action.Args)) return code;
  }
  return ApplyResourceArguments(line.resources);
}

ExitCode Tandor::RunOptions(const StartupContext& run, const std::vector<OptionUse>& pass) {
  for (const OptionUse& use : pass) {
    if (ExitCode code = options_.at(use.word)->Handle(run, settings_, use.args)) return code;
  }
  return std::nullopt;
}

std::vector<StartupAction> Tandor::processEnvironmentVariables(
    const std::vector<EnvironmentSetting>& settings) {
  std::vector<StartupAction> env_actions;
  for (const EnvironmentSetting& setting : settings) {
    if (setting.kind == EnvironmentSetting::Kind::kAdapterFile) {
      env_actions.push_back(ActionFor(options_.at("--adapters"), {setting.value}));
      continue;
    }
    if (VariableAction handler = VariableHandler(setting.kind)) {
      env_actions.push_back(StartupAction{{setting.value}, handler});
      continue;
    }
    if (Error err = manager_->Set(kEnvironmentSource, setting.name, Value(setting.value))) {
      manager_->LogError(
          Format("Error setting resource from environment variable: %s", err.message()));
    }
    // A secret goes only to the tools that consume its resource, in their
    // data exchange files; left in the environment, the variable would reach
    // every tool, and through any tool that lists its environment, the log.
    // No tool runs yet, so no other thread reads the environment meanwhile.
    Result<bool> sensitive =
        manager_->WithStore([&](Storage& store) { return store.IsSensitive(setting.name); });
    if (sensitive.ok() && sensitive.value()) ::unsetenv(setting.variable.c_str());
  }
  return env_actions;
}

ExitCode Tandor::ApplyResourceArguments(const std::vector<std::string>& leftovers) {
  for (const std::string& arg : leftovers) {
    size_t equals = arg.find('=');
    if (equals == std::string::npos) {
      manager_->LogError(Format("unknown option: %s", arg));
      return 9;
    }
    std::string key = arg.substr(0, equals);
    std::string value = arg.substr(equals + 1);
    Error err = validateKey(key);
    if (!err) err = validateValue(value);
    if (err) {
      manager_->LogError(err.message());
      return 9;
    }
    if (Error set = manager_->Set(kCommandLineSource, key, Value(value))) {
      manager_->LogError(
          Format("Unable to set resource '%s' from provided value: %s", key, set.message()));
      return 9;
    }
  }
  return std::nullopt;
}

bool Tandor::RunAdapters() {
  ToolCache& cache = ProcessToolCache();
  cache.Reset();
  cache.Configure(settings_.cache);
  std::unique_ptr<AdapterResults> results = adapterExecutor(manager_, settings_.stages);
  bool failed = false;
  while (std::optional<Error> result = results->Next()) {
    if (*result) failed = true;
  }
  for (const std::string& warning : cache.Finish()) manager_->LogWarning(warning);
  return failed;
}

bool Tandor::WriteFiles() {
  if (Error err = manager_->ToFile(settings_.state_file)) {
    manager_->LogError(err.Wrap("the state file could not be written").message());
    return false;
  }
  SchemaMap schema;
  manager_->WithStore([&schema](Storage& store) {
    for (const auto& [key, resource] : store.resources()) {
      schema[key] = Schema{resource->description, resource->type, resource->is_sensitive};
    }
  });
  if (Error err = writeSchemaFile(*manager_, schema)) {
    manager_->LogError(err.Wrap("the saved schema file could not be written").message());
    return false;
  }
  return true;
}

}  // namespace tandor
