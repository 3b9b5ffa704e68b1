#include "adapters/tool_run.h"

#include <fcntl.h>

#include <chrono>
#include <memory>
#include <set>
#include <utility>

#include "adapters/adapter_holder.h"
#include "adapters/adapter_offer.h"
#include "adapters/exchange_read.h"
#include "adapters/secret_texts.h"
#include "adapters/tool_logs.h"
#include "adapters/tool_result_cache.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/temporary_paths.h"
#include "process/output_file.h"
#include "process/output_tail.h"
#include "process/process.h"
#include "process/secret_mask.h"
#include "process/tool_run_slots.h"
#include "process/tool_starts.h"

namespace tandor {
namespace {

constexpr std::string_view kTempDirPrefix = "tempDir";
constexpr std::string_view kExchangeFileName = "data.json";
constexpr mode_t kExchangeFileMode = 0600;
constexpr mode_t kExchangeRootMode = 0700;
constexpr std::string_view kLogsRoot = ".tandor";
constexpr std::string_view kOutputCutNote =
    "tandor: output cut: the tool has exited, but something it left running still held its "
    "output; it was read no longer\n";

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

// Hands masked output to `consumer` and copies it into its log file.
template <typename Consumer>
Error Pass(std::string_view masked, Consumer& consumer, OutputFile& file) {
  if (masked.empty()) return Error();
  consumer.Add(masked);
  return file.Write(masked);
}

// Hands a stream, its secrets masked, to `consumer` and copies it into its
// log file as it comes. A failure of the log file ends both (and becomes the
// run's error if the tool itself succeeded).
template <typename Consumer>
OutputSink TeeSink(SecretMask& mask, Consumer& consumer, OutputFile& file) {
  return [&mask, &consumer, &file](std::string_view data) {
    return Pass(mask.Add(data), consumer, file);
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

// Removes the folder of a data exchange file, and everything in it, when it
// goes out of scope.
class ExchangeDirRemover {
 public:
  ExchangeDirRemover(TemporaryPaths& temporary, const std::string& json_file)
      : temporary_(temporary), dir_(json_file.substr(0, json_file.rfind('/'))) {}
  ExchangeDirRemover(const ExchangeDirRemover&) = delete;
  ExchangeDirRemover& operator=(const ExchangeDirRemover&) = delete;
  ~ExchangeDirRemover() { temporary_.Remove(dir_); }

 private:
  TemporaryPaths& temporary_;
  std::string dir_;
};

constexpr std::string_view kLoadError = "error loading resources from state file";

// The values of `from_file`, read from `document`, set (deSerializeState),
// and the adapters `document` adds offered (loadAdapters, when the run takes
// them). A recorded result's data file goes this way too (ReuseRecorded).
Error ApplyReadBack(const ToolRun& run, State& state, const Result<Storage>& from_file,
                    const Value& document) {
  if (!from_file.ok()) return from_file.error().Wrap(kLoadError);
  if (Error e = deSerializeState(run.produce, state, from_file.value())) return e;
  if (!run.adds_adapters) return Error();
  return loadAdapters(state, document);
}

// Reads the data exchange file as the tool left it, once: its text is read and
// parsed one time, and the values and the added adapters both come from that
// reading.
// Never inlined: its locals would widen RunTool's frame, which every tool run
// waiting for a slot holds on its stack (with thousands waiting, one more
// page of stack each is megabytes).
[[gnu::noinline]] Error ReadBack(const ToolRun& run, State& state, const std::string& json_file,
                                 std::chrono::milliseconds patience) {
  Result<Value> document = ReadExchangeFile(json_file, patience);
  if (!document.ok()) return document.error().Wrap(kLoadError);
  return ApplyReadBack(run, state, state.StorageFromJson(document.value()), document.value());
}

// The cache's part in the run, on the heap for the same reason as above;
// nullptr when the run does not use the cache.
[[gnu::noinline]] std::unique_ptr<ToolResultCache> PrepareCache(const ToolRun& run,
                                                                const std::string& adapter_name,
                                                                const Storage& inputs,
                                                                State& state) {
  if (!run.cache) return nullptr;
  ToolResultCache::Run cached{adapter_name, run.cache->adapter_type, run.command,
                              run.produce,  run.timeout,            *run.cache->config,
                              run.cache->prefetch};
  std::optional<ToolResultCache> prepared =
      ToolResultCache::Prepare(cached, inputs, std::move(*run.cache->produced), state);
  if (!prepared) return nullptr;
  return std::make_unique<ToolResultCache>(std::move(*prepared));
}

// A hit: the recorded data file read back as the tool's own would be. False
// for a miss.
[[gnu::noinline]] bool ReuseRecorded(ToolResultCache& cache, const ToolRun& run, State& state,
                                     Error* result) {
  std::optional<Value> recorded = cache.Reuse(state);
  if (!recorded) return false;
  *result = ApplyReadBack(run, state, cache.ReadRecorded(*recorded), *recorded);
  return true;
}

// Records the tool's start, with where its logs are, through the adapter's
// state.
StartListener RecordToolStart(State& state, const StdLogFiles& files) {
  return [&state, out = files.out.path(), err = files.err.path()](const ToolStart& start) {
    ToolRunDetail detail{start.executor, "", std::nullopt, out, err};
    if (start.job) {
      detail.job_id = start.job->job_id;
      detail.queue_wait_seconds = std::chrono::duration<double>(start.job->queue_wait).count();
      detail.nodes = start.job->nodes;
    }
    state.Record(ToolStartedEvent(std::move(detail)));
  };
}

// A new exchange folder: in the system's temporary folder, or in
// `exchange_root`, which is made first when missing.
Result<std::string> MakeExchangeDir(const std::string& exchange_root) {
  if (exchange_root.empty()) return MakeTempDir(kTempDirPrefix);
  if (Error e = MakeDirs(exchange_root, kExchangeRootMode)) return e;
  return MakeTempDirIn(exchange_root, kTempDirPrefix, "TANDOR_EXCHANGE_DIR");
}

}  // namespace

Error RunTool(const ToolRun& run, const std::string& adapter_name, const Storage& inputs,
              State& state) {
  std::unique_ptr<ToolResultCache> cache = PrepareCache(run, adapter_name, inputs, state);
  if (Error reused; cache && ReuseRecorded(*cache, run, state, &reused)) return reused;
  std::unique_ptr<StartPlan> plan =
      PlanToolStart(run.executor, adapter_name, state.WorkingDir(), state.runtime());
  ToolRunSlots::Slot slot =
      plan->slots().Take([&state] { state.Record(SlotWaitStartedEvent()); });
  // Until its program starts (ProcessCommand), or the run fails before.
  ToolStarts::Starting starting(state.runtime().tool_starts);
  TemporaryPaths& temporary = state.runtime().temporary_paths;
  Result<std::string> json_file = serializeState(temporary, inputs, plan->exchange_root());
  if (!json_file.ok()) return json_file.error();
  ExchangeDirRemover remover(temporary, json_file.value());

  auto started = std::chrono::system_clock::now();
  Error ran = execCommand(run.command, adapter_name, json_file.value(), state, *plan, run.timeout,
                          SecretTexts(inputs));
  // A tool that failed may well have left no whole file: waiting for one
  // would only delay its error.
  Error read_back = ReadBack(run, state, json_file.value(),
                             ran ? std::chrono::milliseconds(0) : plan->read_back_patience());
  // Only a success is recorded: the tool ended with 0 and its file read back.
  if (cache && !ran && !read_back) cache->Record(json_file.value(), started, state);
  if (ran && read_back) return ran.Wrap(read_back.message());
  if (ran) return ran;
  return read_back;
}

Result<std::string> serializeState(TemporaryPaths& temporary, const Storage& storage,
                                   const std::string& exchange_root) {
  // Listed from its making, so that even a process that ends abruptly
  // removes it: the data file may hold sensitive values.
  Result<std::string> dir = temporary.Create(
      [&exchange_root] { return MakeExchangeDir(exchange_root); },
      {std::string(kExchangeFileName)});
  if (!dir.ok()) {
    return dir.error().Wrap(Format("error while creating temporary directory %s", ""));
  }
  std::string json_file = JoinPath(dir.value(), kExchangeFileName);
  if (Error e = WriteExchangeFile(storage, json_file)) {
    temporary.Remove(dir.value());
    return e.Wrap("error occurred when encoding state to file");
  }
  return json_file;
}

Error execCommand(const std::vector<std::string>& adapter_cmd, const std::string& adapter_name,
                  const std::string& json_file, State& state, StartPlan& plan,
                  std::optional<double> timeout, const std::vector<std::string>& secrets) {
  std::vector<std::string> tool_command = adapter_cmd;
  tool_command.push_back(json_file);
  std::vector<std::string> command_line = plan.CommandLine(std::move(tool_command));

  std::string header = Format("%s\n", JoinBlanks(command_line));
  Result<StdLogFiles> logs = CreateStdLogFiles(header, JoinPath(kLogsRoot, adapter_name),
                                               state.WorkingDirFd(), state.WorkingDir());
  if (!logs.ok()) return logs.error();
  StdLogFiles& files = logs.value();

  std::string program = command_line.front();
  command_line.erase(command_line.begin());
  ToolStdoutLines out_lines(state);
  OutputTail err_tail(kErrorTextBytes);
  SecretMask out_mask(secrets);
  SecretMask err_mask = out_mask;  // the same secrets, prepared once
  ProcessCommand command(state.runtime(), std::move(program), std::move(command_line),
                         TeeSink(out_mask, out_lines, files.out),
                         plan.ErrorSink(TeeSink(err_mask, err_tail, files.err),
                                        RecordToolStart(state, files)),
                         RunLimits{timeout});
  Error ran = command.Run();
  Error errors_end = plan.FinishErrors();
  Error run = plan.Outcome(ran);
  Error out_end = Pass(out_mask.Finish(), out_lines, files.out);
  Error err_end = Pass(err_mask.Finish(), err_tail, files.err);
  for (const Error& end : {errors_end, out_end, err_end}) {
    if (!run) run = end;
  }
  out_lines.Finish();
  if (command.output_cut()) {
    NoteOutputCut(files.out);
    NoteOutputCut(files.err);
  }
  if (std::string err_text = err_tail.text(); run && !err_text.empty()) run = run.Wrap(err_text);
  // The run's result is the tool's and its output's, not the closing of its
  // logs: every byte was already written (a write error is the run's error),
  // and the descriptors are released even when close reports a failure.
  (void)files.out.Close();
  (void)files.err.Close();
  return run;
}

Error deSerializeState(const std::vector<std::string>& produce, State& state,
                       const Storage& file_store) {
  std::set<std::string> set_names;
  for (const std::string& pattern : produce) {
    for (const std::string& name : file_store.GetWildCardPatternMatches(pattern)) {
      Result<Value> value = file_store.Get(name);
      if (!value.ok() || value.value().is_none()) continue;
      if (Error e = state.Set(name, value.value())) return e;
      set_names.insert(name);
    }
  }
  // The merge fills only what the run's store lacks, is empty of or holds
  // as an empty list; a resource just set with the file's value is none of
  // these, so when every resource of the file was set the merge would change
  // nothing, and the manager is not asked for it (a cached result's
  // read-back asks one request less).
  if (set_names.size() == file_store.resources().size()) return Error();
  if (Error e = state.UpdateStore(file_store, state)) {
    return e.Wrap("error occurred while updating resources from state file");
  }
  return Error();
}

Error loadAdapters(State& state, const Value& document) {
  AdapterHolder holder;
  if (Error e = holder.FromJson(document)) return e;
  AdapterAdder add = [&state](std::shared_ptr<Adapter> adapter) {
    return state.AddAdapter(std::move(adapter));
  };
  WarningSink warn = [&state](std::string_view warning) { state.LogWarning(warning); };
  for (const std::shared_ptr<AdapterConfig>& record : holder.Adapters) {
    Result<AddAdapterResult> offered = OfferRecord(record, add, warn);
    if (!offered.ok()) return offered.error();
    if (offered.value().error) return offered.value().error;
    if (!offered.value().accepted) return Error(DuplicateAdapterMessage(record->GetName()));
  }
  return Error();
}

}  // namespace tandor
