#include "frontend/tandor.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/fs.h"
#include "base/memory_limits.h"
#include "base/start_thread.h"
#include "frontend/command_line.h"
#include "frontend/console_display.h"
#include "frontend/environment.h"
#include "frontend/exit_code.h"
#include "frontend/help_text.h"
#include "frontend/listeners.h"
#include "frontend/schema_options.h"
#include "frontend/signal_watcher.h"
#include "frontend/startup_steps.h"
#include "store/schema_file.h"

namespace tandor {
namespace {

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

}  // namespace

Tandor::Tandor(Runtime& runtime, std::vector<std::string> args)
    : newTandorManager([&runtime] {
        ManagerOptions options;
        options.runtime = &runtime;
        return TandorManager::NewTandorManager(std::move(options));
      }),
      environment(ProcessEnvironment),
      stdoutIsTerminal(StandardOutputIsTerminal),
      runtime_(runtime),
      args_(std::move(args)) {}

Tandor::~Tandor() = default;

int Tandor::Run() {
  ExitCode ended_early = StartUp();
  if (!ended_early) ended_early = StartRecords();
  RunOutcome outcome{.ended_early = ended_early.value_or(0)};
  if (!ended_early) {
    outcome.adapter_failed = RunAdapters();
    outcome.files_not_written = !WriteFilesAndFinishCache();
  }
  // The start-up may have begun reading the file hashes for adapters that
  // never ran; no thread of the run outlives it.
  if (ended_early) runtime_.tool_cache.Reset();
  outcome.adapter_file_undecodable = settings_.adapter_file_undecodable;
  outcome.stopped = static_cast<bool>(runtime_.interruption.reason());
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
  results_.reset();
  return code;
}

ExitCode Tandor::StartUp() {
  // The cache holds nothing of an earlier run in this process.
  runtime_.tool_cache.Reset();
  // Until the run proper begins, a stop signal ends the process at once.
  SetStartingUp(runtime_, true);
  struct StartupEnd {
    Runtime& runtime;
    ~StartupEnd() { SetStartingUp(runtime, false); }
  } starting_up{runtime_};
  Result<std::shared_ptr<TandorManager>> created = newTandorManager();
  if (!created.ok()) {
    output.logErr({Value(created.error().message())});
    return 9;
  }
  manager_ = std::move(created).value();
  if (!adapterExecutor) adapterExecutor = ExecuteAdapters;
  recorder_ = manager_->recorder();
  Result<std::unique_ptr<ListenerTask>> console = writeToConsoleListener(
      recorder_, output, ConsoleDisplayFor(environment(), stdoutIsTerminal()));
  if (!console.ok()) {
    output.logErr({Value(console.error().message())});
    return 9;
  }
  listeners_.push_back(std::move(console).value());
  interrupt_hook_ = runtime_.interruption.AddHook([run_manager = manager_](const Error& reason) {
    run_manager->LogWarning(Format("Stopping the run: %s", reason.message()));
    run_manager->Interrupt(reason);
  });
  const CommandLine line = ParseCommandLine(args_, environment());
  // The saved file hashes are read while the start-up steps run, so that the
  // first adapters find them ready; a run that keeps no results reads none.
  if (MayUseCache(line)) runtime_.tool_cache.Preload(manager_->WorkingDir());
  return RunStartupSteps({*manager_, *recorder_, output}, settings_, line);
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

bool Tandor::StartViewsListener() {
  if (settings_.view_files.empty()) return true;
  views_facts_ = std::make_shared<RunFactsHandover>();
  Result<std::unique_ptr<ListenerTask>> views =
      writeToViewsListener(recorder_, settings_.view_files, views_facts_, output,
                           runtime_.temporary_paths);
  if (!views.ok()) {
    output.logErr({Value(views.error().message())});
    return false;
  }
  views_listener_ = views.value().get();
  listeners_.push_back(std::move(views).value());
  return true;
}

bool Tandor::RunAdapters() {
  ToolCache& cache = runtime_.tool_cache;
  cache.Configure(settings_.cache);
  results_ = adapterExecutor(manager_, settings_.stages);
  bool failed = false;
  while (std::optional<Error> result = results_->Next()) {
    if (*result) failed = true;
  }
  return failed;
}

bool Tandor::WriteFilesAndFinishCache() {
  std::vector<std::string> warnings;
  std::optional<std::thread> finishing;
  if (runtime_.tool_cache.Used()) {
    Result<std::thread> started = StartThread([this, &warnings] {
      WaitForMemoryOnThisThread();
      warnings = runtime_.tool_cache.Finish();
    });
    if (started.ok()) finishing = std::move(started).value();
  }
  // Without a thread (a run that used no cache, or no thread to be had), one
  // after the other.
  if (!finishing) warnings = runtime_.tool_cache.Finish();
  bool written = WriteFiles();
  if (finishing) finishing->join();
  for (const std::string& warning : warnings) manager_->LogWarning(warning);
  return written;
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

bool Tandor::LogLost() const {
  bool lost = std::any_of(
      listeners_.begin(), listeners_.end(),
      [](const std::unique_ptr<ListenerTask>& listener) { return listener->LostEvents(); });
  return lost || (log_listener_ != nullptr && !log_listener_->Finished());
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

RunFacts Tandor::Facts(int exit_code) const {
  RunFacts facts{.exit_code = exit_code,
                 .version = std::string(kVersion),
                 .command_line = {},
                 .stages = settings_.stages,
                 .jobs = settings_.jobs,
                 .working_dir = manager_->WorkingDir(),
                 .ended = 0};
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

bool Tandor::ListenersFinished() const {
  for (const std::unique_ptr<ListenerTask>& listener : listeners_) {
    if (!listener->Finished()) return false;
  }
  return true;
}

}  // namespace tandor
