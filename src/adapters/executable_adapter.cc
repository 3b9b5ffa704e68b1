#include "adapters/executable_adapter.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "adapters/adapter_holder.h"
#include "adapters/config_json.h"
#include "adapters/registry.h"
#include "adapters/tool_logs.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/temporary_paths.h"
#include "process/output_file.h"
#include "process/output_tail.h"
#include "process/process.h"
#include "process/tool_run_slots.h"

namespace tandor {
namespace {

constexpr std::string_view kTempDirPrefix = "tempDir";
constexpr std::string_view kExchangeFileName = "data.json";
constexpr mode_t kExchangeFileMode = 0600;
constexpr std::string_view kLogsRoot = ".tandor";
constexpr std::string_view kOutputCutNote =
    "tandor: output cut: the tool has exited, but something it left running still held its "
    "output; it was read no longer\n";

Result<ConfigValues> DecodeConfigValues(const AdapterConfig& conf) {
  ConfigReader reader(conf.GetConfig(), conf.GetName());
  ConfigValues v;
  Error e = reader.CheckObject();
  if (!e) e = reader.ReadStringList("command", &v.Command);
  if (!e) e = reader.ReadStringList("optional", &v.Optional);
  if (!e) e = reader.ReadStringList("require", &v.Require);
  if (!e) e = reader.ReadStringList("produce", &v.Produce);
  if (!e) e = reader.ReadStringList("conditions", &v.Conditions);
  if (!e) e = reader.ReadObject("success", &v.Success);
  if (!e) e = reader.ReadObject("failure", &v.Failure);
  if (!e) e = reader.ReadPositiveSeconds("timeout", &v.Timeout);
  if (e) return e;
  return v;
}

std::string JoinBlanks(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ' ';
    out += parts[i];
  }
  return out;
}

// How much of a failed tool's standard error its error text keeps: the end,
// where the reason usually is.
constexpr size_t kErrorTextBytes = 64 * 1024;

// Hands a stream to `consumer` and copies it into its log file as it comes. A
// failure of the log file ends both (and becomes the run's error if the tool
// itself succeeded).
template <typename Consumer>
OutputSink TeeSink(Consumer& consumer, OutputFile& file) {
  return [&consumer, &file](std::string_view data) {
    consumer.Add(data);
    return file.Write(data);
  };
}

// Writes the resource data object (two-blank indentation, a line end) as a
// new file readable by its owner only. The file lives in a private folder made
// for this one tool run and removed right after it, so nothing can see it half
// written and nothing must survive a crash: a plain write, no sync and no
// rename (syncing cost milliseconds per tool run for nothing).
Error WriteExchangeFile(const Storage& storage, const std::string& path) {
  JsonWriter writer(2);
  if (Error e = storage.WriteDataObject(writer)) return e;
  Result<OutputFile> file = OutputFile::Create(path, kExchangeFileMode);
  if (!file.ok()) return file.error();
  if (Error e = file.value().Write(writer.str() + "\n")) return e;
  return file.value().Close();
}

// Ends a tool log with the note that the tool's output was cut, on a line of
// its own. Best effort: the log is a record for people, and the tool's
// result does not depend on it.
void NoteOutputCut(OutputFile& file) {
  std::string note(kOutputCutNote);
  if (!file.ends_line()) note.insert(note.begin(), '\n');
  (void)file.Write(note);
}

}  // namespace

ConfiguredExecutableAdapter::ConfiguredExecutableAdapter(std::shared_ptr<AdapterConfig> conf,
                                                         ConfigValues values)
    : AdapterBase(std::move(conf)), values_(std::move(values)) {}

std::vector<std::string> ConfiguredExecutableAdapter::Consumes() const {
  std::vector<std::string> names = values_.Optional;
  names.insert(names.end(), values_.Require.begin(), values_.Require.end());
  return names;
}

std::vector<std::string> ConfiguredExecutableAdapter::Produces() const { return values_.Produce; }

Error ConfiguredExecutableAdapter::Execute(State& state) {
  Result<Storage> inputs = state.LoadData(values_.Require, values_.Optional);
  if (!inputs.ok()) {
    return inputs.error().Wrap("error occurred when loading required resources");
  }
  ToolRunSlots::Slot slot = ProcessToolRunSlots().Take();
  Result<std::string> json_file = serializeState(inputs.value());
  if (!json_file.ok()) return json_file.error();
  ExchangeDirRemover remover(json_file.value());

  Error run = execCommand(values_.Command, GetName(), json_file.value(), state, values_.Timeout);
  Error read_back = deSerializeState(values_.Produce, state, json_file.value());
  if (!read_back) read_back = loadAdapters(state, json_file.value());
  if (run && read_back) return run.Wrap(read_back.message());
  if (run) return run;
  return read_back;
}

Result<std::shared_ptr<Adapter>> registerFunc(std::shared_ptr<AdapterConfig> conf) {
  Result<ConfigValues> values = DecodeConfigValues(*conf);
  if (!values.ok()) return values.error();
  return std::shared_ptr<Adapter>(
      std::make_shared<ConfiguredExecutableAdapter>(std::move(conf), std::move(values).value()));
}

Result<std::string> serializeState(const Storage& storage) {
  // Listed from its making, so that even a process that ends abruptly
  // removes it: the data file may hold sensitive values.
  Result<std::string> dir = ProcessTemporaryPaths().Create(
      [] { return MakeTempDir(kTempDirPrefix); }, {std::string(kExchangeFileName)});
  if (!dir.ok()) {
    return dir.error().Wrap(Format("error while creating temporary directory %s", ""));
  }
  std::string json_file = JoinPath(dir.value(), kExchangeFileName);
  if (Error e = WriteExchangeFile(storage, json_file)) {
    ProcessTemporaryPaths().Remove(dir.value());
    return e.Wrap("error occurred when encoding state to file");
  }
  return json_file;
}

ExchangeDirRemover::ExchangeDirRemover(const std::string& json_file)
    : dir_(json_file.substr(0, json_file.rfind('/'))) {}

ExchangeDirRemover::~ExchangeDirRemover() { ProcessTemporaryPaths().Remove(dir_); }

Error execCommand(const std::vector<std::string>& adapter_cmd, const std::string& adapter_name,
                  const std::string& json_file, State& state, std::optional<double> timeout) {
  std::vector<std::string> command_line = adapter_cmd;
  command_line.push_back(json_file);

  Result<std::string> cwd = GetCwd();
  if (!cwd.ok()) return cwd.error();
  std::string logs_dir = JoinPath(JoinPath(cwd.value(), kLogsRoot), adapter_name);
  std::string header = Format("%s\n", JoinBlanks(command_line));
  Result<StdLogFiles> logs = CreateStdLogFiles(header, logs_dir);
  if (!logs.ok()) return logs.error();
  StdLogFiles& files = logs.value();

  std::string program = command_line.front();
  command_line.erase(command_line.begin());
  ToolStdoutLines out_lines(state);
  OutputTail err_tail(kErrorTextBytes);
  ProcessCommand command(std::move(program), std::move(command_line),
                         TeeSink(out_lines, files.out), TeeSink(err_tail, files.err),
                         RunLimits{timeout});
  Error run = command.Run();
  out_lines.Finish();
  if (command.output_cut()) {
    NoteOutputCut(files.out);
    NoteOutputCut(files.err);
  }
  if (std::string err_text = err_tail.text(); run && !err_text.empty()) run = run.Wrap(err_text);
  files.out.Close();
  files.err.Close();
  return run;
}

Error deSerializeState(const std::vector<std::string>& produce, State& state,
                       const std::string& json_file) {
  Result<Storage> from_file = state.StorageFromFile(json_file);
  if (!from_file.ok()) return from_file.error().Wrap("error loading resources from state file");
  const Storage& file_store = from_file.value();
  for (const std::string& pattern : produce) {
    for (const std::string& name : file_store.GetWildCardPatternMatches(pattern)) {
      Result<Value> value = file_store.Get(name);
      if (!value.ok() || value.value().is_none()) continue;
      if (Error e = state.Set(name, value.value())) return e;
    }
  }
  if (Error e = state.UpdateStore(file_store, state)) {
    return e.Wrap("error occurred while updating resources from state file");
  }
  return Error();
}

Error loadAdapters(State& state, const std::string& json_file) {
  Result<std::vector<std::shared_ptr<AdapterConfig>>> records = ReadAdapters(json_file);
  if (!records.ok()) return records.error();
  for (const std::shared_ptr<AdapterConfig>& record : records.value()) {
    Result<std::shared_ptr<Adapter>> adapter = AdapterFromConfig(record);
    if (!adapter.ok()) return adapter.error();
    adapter.value()->SetStatus(std::string(kStatusLoaded));
    AddAdapterResult added = state.AddAdapter(adapter.value());
    if (added.error) return added.error;
    if (!added.accepted) {
      return Error(Format("an adapter named %s already exists. Adapter name must be unique",
                          record->GetName()));
    }
  }
  return Error();
}

}  // namespace tandor
