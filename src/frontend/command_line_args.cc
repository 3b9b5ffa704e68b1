#include "frontend/command_line_args.h"

#include <string>
#include <utility>
#include <vector>

#include "adapters/adapter_offer.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/names.h"
#include "frontend/console_filter.h"
#include "frontend/run_state_file.h"
#include "frontend/schema_options.h"
#include "manager/status_change.h"

namespace tandor {
namespace {

// The source label of values merged from a state file.
constexpr char kStateArgumentSource[] = "--state argument";

// A record's adapter (MakeAdapter) with the warnings of its making held back.
// A loader that gathers adapters to hand to the manager in one request hands
// on what it has gathered before it records them, so that the lines of the
// records keep the records' order.
struct MadeAdapter {
  Result<std::shared_ptr<Adapter>> adapter;
  std::vector<std::string> warnings;
  // The record has something to say: a warning or an error.
  bool Speaks() const { return !warnings.empty() || !adapter.ok(); }
};

MadeAdapter MakeHoldingWarnings(const std::shared_ptr<AdapterConfig>& record) {
  std::vector<std::string> warnings;
  Result<std::shared_ptr<Adapter>> adapter = MakeAdapter(
      record, [&warnings](std::string_view warning) { warnings.emplace_back(warning); });
  return MadeAdapter{std::move(adapter), std::move(warnings)};
}

class SetStage : public CLIOption {
 public:
  ExitCode Handle(const StartupContext& run, RunSettings& settings,
                  const std::vector<std::string>& args) override {
    settings.stages.push_back(ToLowerText(args[0]));
    run.manager.SetStages(settings.stages);
    return std::nullopt;
  }
};

class StateOutput : public CLIOption {
 public:
  ExitCode Handle(const StartupContext&, RunSettings& settings,
                  const std::vector<std::string>& args) override {
    settings.state_file = args[0];
    return std::nullopt;
  }
};

class LogOutput : public CLIOption {
 public:
  ExitCode Handle(const StartupContext& run, RunSettings& settings,
                  const std::vector<std::string>& args) override {
    settings.log_file = args[0];
    run.manager.LogInfo(Format("Writing logs to %s", settings.log_file));
    return std::nullopt;
  }
};

class SetLogMode : public CLIOption {
 public:
  explicit SetLogMode(std::string_view mode) : mode_(mode) {}
  ExitCode Handle(const StartupContext& run, RunSettings&,
                  const std::vector<std::string>&) override {
    run.recorder.AddLogMode(mode_);
    return std::nullopt;
  }

 private:
  std::string mode_;
};

class NoCache : public CLIOption {
 public:
  ExitCode Handle(const StartupContext&, RunSettings& settings,
                  const std::vector<std::string>&) override {
    settings.cache.enabled = false;
    return std::nullopt;
  }
};

// Also the DataSetter through which the state file's values reach the
// manager, so that they get the manager's checks and events.
class StateInput : public CLIOption, public DataSetter {
 public:
  ExitCode Handle(const StartupContext& run, RunSettings&,
                  const std::vector<std::string>& args) override {
    manager_ = &run.manager;
    TandorManager& manager = run.manager;
    std::vector<std::string> unknown_names;
    Result<StateFile> state = ReadStateFileOfRun(manager, args[0], &unknown_names);
    if (!state.ok()) {
      manager.LogError(state.error().message());
      return 9;
    }
    // A state file read in a folder without the schema of the run that wrote
    // it (a later CI job) would otherwise lose these values without a word.
    if (!unknown_names.empty()) {
      manager.LogWarning(Format(
          "the state file %s holds values of resources that the schema of this run does not "
          "know, they are left out: %v (the run that wrote it kept its schema in its "
          ".tandor/schema.json; give this run that file, or the same model and extension files)",
          args[0], unknown_names));
    }
    if (Error err = manager.UpdateStore(state.value().data, *this)) {
      manager.LogError(err.message());
      return 9;
    }
    // Restored records join as they were, without the checks of AddAdapter,
    // in runs of one request each (see MadeAdapter). The answers (a
    // dependency cycle) do not stop the run.
    std::vector<std::string> failed;
    std::vector<std::shared_ptr<Adapter>> restored;
    for (const std::shared_ptr<AdapterConfig>& record : state.value().adapters) {
      MadeAdapter made = MakeHoldingWarnings(record);
      if (made.Speaks()) {
        (void)manager.RunAdapters(std::exchange(restored, {}), nullptr);
        for (const std::string& warning : made.warnings) manager.LogWarning(warning);
      }
      if (!made.adapter.ok()) {
        manager.LogError(made.adapter.error().message());
        return 9;
      }
      if (record->GetStatus() == kStatusFailed) failed.push_back(record->GetName());
      restored.push_back(made.adapter.value());
    }
    (void)manager.RunAdapters(std::move(restored), nullptr);
    // The values of the earlier run may come from these adapters' tools,
    // which also hand on what they wrote before they failed.
    if (!failed.empty()) {
      manager.LogWarning(
          Format("the state file brings failed adapters: %s", JoinTexts(failed, ", ")));
    }
    return std::nullopt;
  }

  Error Set(const std::string& name, const Value& value) override {
    return manager_->Set(kStateArgumentSource, name, value);
  }
  Error Append(const std::string& name, const Value& value) override {
    return manager_->Append(kStateArgumentSource, name, value);
  }

 private:
  TandorManager* manager_ = nullptr;
};

class SetAdapters : public CLIOption {
 public:
  ExitCode Handle(const StartupContext& run, RunSettings& settings,
                  const std::vector<std::string>& args) override {
    TandorManager& manager = run.manager;
    Result<std::string> text = ReadFile(args[0]);
    if (!text.ok()) {
      manager.LogError(
          "Please make sure a valid JSON file path is supplied with --adapters option");
      return 1;
    }
    std::vector<std::shared_ptr<AdapterConfig>> records;
    if (Error err = DecodeRecords(text.value(), records)) {
      manager.Errorf("Unable to load adapters from %s: %s\n",
                     {Value(args[0]), Value(err.message())});
      settings.adapter_file_undecodable = true;
    }
    // The records' adapters are offered in runs, each in one request (see
    // MadeAdapter), so that every line still comes in the order of the
    // records, as when they are offered one at a time.
    std::vector<std::shared_ptr<Adapter>> run_of_adapters;
    for (const std::shared_ptr<AdapterConfig>& record : records) {
      MadeAdapter made = MakeHoldingWarnings(record);
      if (made.Speaks()) {
        if (ExitCode code = Offer(manager, run_of_adapters)) return code;
        for (const std::string& warning : made.warnings) manager.LogWarning(warning);
      }
      if (!made.adapter.ok()) {
        manager.LogError(made.adapter.error().message());
        return 1;
      }
      ChangeStatus(*made.adapter.value(), StatusChange::kLoad);
      run_of_adapters.push_back(made.adapter.value());
    }
    return Offer(manager, run_of_adapters);
  }

 private:
  // Reads the file's top-level array of adapter records into `records`. A
  // text that is not JSON, or not an array, gives no record; a record that
  // cannot be read is left out, and the first such error is returned beside
  // the records that could be read.
  static Error DecodeRecords(std::string_view text,
                             std::vector<std::shared_ptr<AdapterConfig>>& records) {
    Result<Value> json = ParseJson(text);
    if (!json.ok()) return json.error();
    // A none value counts as an empty list, with no record and no error.
    if (json.value().is_none()) return Error();
    if (!json.value().is<ValueList>()) {
      return Error("an adapter file must hold a JSON array of adapter records");
    }
    // Holds only the first error, as the test on `first` below keeps later ones from replacing it.
    // For good, bad, good, bad the result is two records and the error of the second element.
    Error first;
    for (const Value& element : json.value().as<ValueList>()) {
      Result<std::shared_ptr<AdapterConfig>> record = AdapterConfig::FromJson(element);
      if (record.ok()) {
        records.push_back(record.value());
      } else if (!first) {
        first = record.error();
      }
    }
    return first;
  }

  // Offers `adapters` in order and reports each refusal as it comes, then
  // empties `adapters`. A refused model ends the loading (1): the adapters
  // after it are not offered.
  static ExitCode Offer(TandorManager& manager, std::vector<std::shared_ptr<Adapter>>& adapters) {
    for (size_t next = 0; next < adapters.size();) {
      std::vector<AddAdapterResult> results = manager.AddAdapters(
          std::vector<std::shared_ptr<Adapter>>(adapters.begin() + next, adapters.end()));
      next += results.size();
      if (ExitCode code = Report(manager, *adapters[next - 1], results.back())) return code;
    }
    adapters.clear();
    return std::nullopt;
  }

  static ExitCode Report(TandorManager& manager, const Adapter& adapter,
                         const AddAdapterResult& added) {
    if (added.error) {
      manager.LogError(added.error.message());
      if (added.error.Is(ErrorKind::kModelConfigProcessing)) return 1;
      return std::nullopt;
    }
    if (!added.accepted) manager.LogWarning(DuplicateAdapterMessage(adapter.GetName()));
    return std::nullopt;
  }
};

}  // namespace

std::shared_ptr<CLIOption> NewSetStageOption() { return std::make_shared<SetStage>(); }
std::shared_ptr<CLIOption> NewStateOutputOption() { return std::make_shared<StateOutput>(); }
std::shared_ptr<CLIOption> NewLogOutputOption() { return std::make_shared<LogOutput>(); }
std::shared_ptr<CLIOption> NewSetVerboseOption() {
  return std::make_shared<SetLogMode>(kLogModeVerbose);
}
std::shared_ptr<CLIOption> NewSetDebugOption() {
  return std::make_shared<SetLogMode>(kLogModeDebug);
}
std::shared_ptr<CLIOption> NewNoCacheOption() { return std::make_shared<NoCache>(); }
std::shared_ptr<CLIOption> NewStateInputOption() { return std::make_shared<StateInput>(); }
std::shared_ptr<CLIOption> NewSetAdaptersOption() { return std::make_shared<SetAdapters>(); }

namespace {

// --report, --trace, --graph FILE (pass 1): a file that shows the run,
// written at its end; the last one wins.
class ViewOutput : public CLIOption {
 public:
  explicit ViewOutput(std::string ViewFiles::*file) : file_(file) {}
  ExitCode Handle(const StartupContext&, RunSettings& settings,
                  const std::vector<std::string>& args) override {
    settings.view_files.*file_ = args[0];
    return std::nullopt;
  }

 private:
  std::string ViewFiles::*file_;
};

}  // namespace

OptionMap NewOptionMap() {
  return {
      {"--model", NewModelOption()},
      {"--stage", NewSetStageOption()},
      {"--out", NewStateOutputOption()},
      {"--verbose", NewSetVerboseOption()},
      {"--log", NewLogOutputOption()},
      {"--debug", NewSetDebugOption()},
      {"--no-cache", NewNoCacheOption()},
      {"--state", NewStateInputOption()},
      {"--adapters", NewSetAdaptersOption()},
      {"--schema", NewSchemaInformationOption()},
      {"--report", std::make_shared<ViewOutput>(&ViewFiles::report)},
      {"--trace", std::make_shared<ViewOutput>(&ViewFiles::trace)},
      {"--graph", std::make_shared<ViewOutput>(&ViewFiles::graph)},
  };
}

}  // namespace tandor
