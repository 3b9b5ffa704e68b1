/*
 * Decides whether the recorded result of an earlier run can take the place of a tool run, and
 * records runs that succeeded. Prepare builds a key from the command, the values and the files;
 * Reuse looks up its digest, restores the output files and returns the data file; after a miss,
 * Record stores both under the same digest. The digest, the input stats and the secret texts
 * gathered by Prepare stay in the object for the later calls. Trouble with the cache ends in a
 * WARNING and an ordinary run, not in an error of the adapter.
 */
#include "adapters/tool_result_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "adapters/secret_texts.h"
#include "audit/audit_event.h"
#include "base/clock.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/json.h"
#include "cache/beside_file.h"
#include "cache/digest.h"
#include "cache/path_patterns.h"
#include "cache/tool_cache.h"
#include "process/program_places.h"

namespace tandor {
namespace {

using Kind = KeyPart::Kind;
using Clock = std::chrono::system_clock;

// These two texts go into the key where a hex digest would otherwise be, and neither can equal
// one.
constexpr std::string_view kNotFound = "not found";
constexpr std::string_view kUnset = "unset";

// A WARNING of the adapter about the cache.
void Warn(State& state, std::string message) {
  AuditEvent event;
  event.Time = Now();
  event.EventType = std::string(kEventMessage);
  event.Level = std::string(kLevelWarning);
  event.Message = std::move(message);
  state.Record(std::move(event));
}

// The INFO event of the cache's decision: "Up to date: <reason>" when the
// recorded result is used, else "Running: <reason>". Its detail tells a
// view of the run the decision without reading the message.
void Decided(State& state, bool reused, std::string reason) {
  AuditEvent event;
  event.Time = Now();
  event.EventType = std::string(reused ? kEventUpToDate : kEventCacheMiss);
  event.Level = std::string(kLevelInfo);
  event.Message = (reused ? "Up to date: " : "Running: ") + reason;
  // The message above has already copied `reason`, so it can be moved into the detail here; the
  // other order would leave the message without it.
  state.Record(WithDetail(std::move(event), CacheDetail{reused, std::move(reason)}));
}

// JSON keeps the borders between the texts: {"a b"} becomes ["a b"] and {"a", "b"} becomes
// ["a","b"], so the two lists get different digests.
std::string JsonOf(const std::vector<std::string>& texts) {
  JsonWriter writer;
  writer.BeginArray();
  for (const std::string& text : texts) writer.String(text);
  writer.EndArray();
  return writer.str();
}

// The program `name` starts, where the tool's start finds it
// (ProgramPlaces), as a full path; empty when there is none.
std::string FindProgram(const std::string& name, const std::string& working_dir) {
  for (std::string place : ProgramPlaces(name)) {
    if (place.front() != '/') {
      while (place.compare(0, 2, "./") == 0) place.erase(0, 2);
      place = JoinPath(working_dir, place);
    }
    Result<bool> is_dir = IsDirectory(place);
    // access with X_OK also succeeds for a folder that may be entered, so folders are ruled out
    // first.
    if (is_dir.ok() && !is_dir.value() && ::access(place.c_str(), X_OK) == 0) return place;
  }
  return "";
}

// Keeps empty segments: "a.b" gives "a" and "b", "a." gives "a" and "", and an empty name gives
// one empty segment.
std::vector<std::string> SplitDots(const std::string& name) {
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('.', start);
    if (end == std::string::npos) end = name.size();
    segments.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// Folds ASCII letters only, whatever the locale; the bytes of other characters stay as they are.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Removes from `object` every member that the data file reader would take
// for the resource of folded name `segments[at..]`.
void RemoveMember(Value& object, const std::vector<std::string>& segments, size_t at) {
  if (!object.is<ValueObject>() || at >= segments.size()) return;
  ValueObject& members = object.as<ValueObject>();
  bool last = at + 1 == segments.size();
  // Goes through all members instead of stopping at the first match, since "Pass" and "pass" can
  // both be present. For the segments "db" and "pass", {"DB":{"Pass":1,"host":2}} becomes
  // {"DB":{"host":2}}. Only the member names are folded here, so the segments have to come folded.
  for (auto it = members.begin(); it != members.end();) {
    if (Lower(it->first) != segments[at]) {
      ++it;
      continue;
    }
    if (last) {
      it = members.erase(it);
      continue;
    }
    RemoveMember(it->second, segments, at + 1);
    ++it;
  }
}

std::string TimeText(int64_t ms) {
  return FormatEventTime(LocalTime{Clock::time_point(std::chrono::milliseconds(ms))});
}

// "2.5 s": tenths are all a reader needs of how long a tool took.
std::string SecondsText(int64_t ms) {
  // Cuts off and does not round: 2590 ms gives 2590 / 1000 = 2 and 590 / 100 = 5, so "2.5 s".
  return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

}  // namespace

// Keeps the addresses of `cache` and `store`, which must outlive this object. The names and
// patterns are copied, so the references in `run` are not needed later.
ToolResultCache::ToolResultCache(ToolCache& cache, const RecordStore& store, const Run& run,
                                 const std::string& working_dir)
    : cache_(&cache),
      store_(&store),
      adapter_(run.adapter),
      working_dir_(working_dir),
      output_patterns_(run.config.outputs) {}

uint64_t ToolResultCache::Prefetch(const CacheConfig& config, State& state) {
  return state.runtime().tool_cache.Prefetch(state.WorkingDir(), config.inputs, config.outputs);
}

// The prefetch job is claimed ahead of the first return, so a run that turns out not to use the
// cache has claimed it too. The sensitive resource check needs only the schema and comes before
// the key is built, so no file is hashed here for an adapter that is never cached.
std::optional<ToolResultCache> ToolResultCache::Prepare(const Run& run, const Storage& inputs,
                                                        Result<Storage> produced, State& state) {
  const std::string& working_dir = state.WorkingDir();
  std::string warning;
  ToolCache& tool_cache = state.runtime().tool_cache;
  // What was hashed ahead is in the fingerprints; the rest is hashed here.
  tool_cache.ClaimPrefetch(run.prefetch);
  const RecordStore* store = tool_cache.Store(working_dir, &warning);
  if (!warning.empty()) state.LogWarning(warning);
  if (store == nullptr) return std::nullopt;
  // Every resource the adapter may produce, with its schema entry. Without
  // them it cannot be told that none is sensitive.
  if (!produced.ok()) {
    Warn(state, Format("not cached this time: %s", produced.error().message()));
    return std::nullopt;
  }
  for (const auto& [name, resource] : produced.value().resources()) {
    if (!resource->is_sensitive) continue;
    Warn(state, Format("never cached: it produces the sensitive resource %s, whose value the "
                       "cache would have to keep; the tool runs every time",
                       resource->name_space));
    return std::nullopt;
  }
  ToolResultCache cache(tool_cache, *store, run, working_dir);
  cache.produced_ = std::move(produced).value();
  cache.AddCommandParts(run);
  cache.AddValueParts(inputs);
  // An input that cannot be read leaves the key incomplete, and an incomplete key could match a
  // run with other inputs.
  if (Error e = cache.AddFileParts(run)) {
    Warn(state, Format("not cached this time: %s", e.message()));
    return std::nullopt;
  }
  // Taken when all parts are in: a part added later would be in key_ but not in the digest under
  // which the record is found.
  cache.digest_ = cache.key_.Digest();
  return cache;
}

void ToolResultCache::AddCommandParts(const Run& run) {
  key_.Add(Kind::kType, "", Sha256Hex(Lower(run.adapter_type)));
  // This is the command as configured, without the path of the data exchange file that execCommand
  // appends. That file lies in a new temporary folder for each run, so its path would make every
  // key new.
  key_.Add(Kind::kCommand, "", Sha256Hex(JsonOf(run.command)));
  key_.Add(Kind::kProduce, "", Sha256Hex(JsonOf(run.produce)));
  key_.Add(Kind::kOutputs, "", Sha256Hex(JsonOf(run.config.outputs)));
  // No timeout counts as "none", and so does a number that has no JSON form.
  Result<std::string> timeout = run.timeout ? FormatJsonFloat64(*run.timeout) : std::string("none");
  key_.Add(Kind::kTimeout, "", Sha256Hex(timeout.ok() ? timeout.value() : "none"));
  for (const std::string& name : run.config.env) {
    const char* value = std::getenv(name.c_str());
    // The "set=" prefix belongs to the hashed text, so a variable set to nothing is the HMAC of
    // "set=" while a missing one is "unset". An HMAC is used because a plain digest of a short
    // value could be found by trying values.
    key_.Add(Kind::kEnvironment, name,
             value == nullptr ? std::string(kUnset)
                              : HmacSha256Hex(store_->secret(), std::string("set=") + value));
  }
}

void ToolResultCache::AddValueParts(const Storage& inputs) {
  for (const auto& [name, resource] : inputs.resources()) {
    Result<std::string> json = ToJson(resource->value);
    // The type and the name as the file writes it are part of what the tool
    // reads: 5 and "5" are two inputs.
    std::string canonical = resource->type + '\0' + resource->name_space + '\0' +
                            (json.ok() ? json.value() : json.error().message());
    // The NUL between type, name and value keeps their borders, so that characters cannot shift
    // from one field to the next and give the same text.
    key_.Add(Kind::kValue, resource->name_space,
             resource->is_sensitive ? HmacSha256Hex(store_->secret(), canonical)
                                    : Sha256Hex(canonical));
    // The store's own name is kept here, not the name as written, because RemoveMember compares
    // folded names.
    if (resource->is_sensitive) sensitive_names_.push_back(name);
  }
  secret_texts_ = SecretTexts(inputs);
}

Error ToolResultCache::AddFileParts(const Run& run) {
  FileFingerprints& fingerprints = cache_->Fingerprints(working_dir_);
  std::string program = run.command.empty() ? "" : FindProgram(run.command.front(), working_dir_);
  if (program.empty()) {
    // A missing program is no error here: it becomes part of the key, and the key changes once the
    // program can be found.
    key_.Add(Kind::kProgram, run.command.empty() ? "" : run.command.front(),
             std::string(kNotFound));
  } else {
    Result<std::vector<FileFingerprint>> hashed = fingerprints.Fingerprint("", {program});
    if (!hashed.ok()) return hashed.error();
    // A program of the project is named from the working folder, so that a
    // checkout in another folder has the same key.
    std::string inside = working_dir_ + "/";
    // The slash at the end of `inside` keeps neighbours apart: with the folder /w/app,
    // /w/app/bin/run becomes bin/run, while /w/app2/run stays a full path.
    std::string subject = program.compare(0, inside.size(), inside) == 0
                              ? program.substr(inside.size())
                              : program;
    key_.Add(Kind::kProgram, subject, hashed.value().front().sha256);
  }
  Result<std::vector<std::string>> found =
      cache_->InputFiles(working_dir_, run.config.inputs, output_patterns_);
  if (!found.ok()) return found.error();
  input_paths_ = std::move(found).value();
  Result<std::vector<FileFingerprint>> hashed = fingerprints.Fingerprint(working_dir_, input_paths_);
  if (!hashed.ok()) return hashed.error();
  for (size_t i = 0; i < input_paths_.size(); ++i) {
    const FileFingerprint& f = hashed.value()[i];
    // The executable bit is added to the content digest, so a chmod alone also leads to a new run.
    key_.Add(Kind::kInput, input_paths_[i], f.sha256 + (f.stat.executable ? ":x" : ":-"));
    // The stat comes from the fingerprint that gave the digest, so InputsUnchanged compares with
    // the state that was hashed. The entries of input_stats_ and input_paths_ belong together by
    // index.
    input_stats_.push_back(f.stat);
  }
  return Error();
}

// The steps go from harmless to lasting: the record is found and its data file parsed before any
// output is touched, and the hit is announced only when the outputs are in place. Each way out
// records exactly one decision.
std::optional<Value> ToolResultCache::Reuse(State& state) {
  auto miss = [&](std::string reason) -> std::optional<Value> {
    Decided(state, false, std::move(reason));
    return std::nullopt;
  };
  Result<std::optional<CacheRecord>> found = store_->Find(digest_);
  if (!found.ok()) {
    Warn(state, found.error().message() + "; the tool runs again and its result replaces it");
    return miss("the recorded result is damaged");
  }
  if (!found.value()) {
    // Only for the message: the adapter's last recorded key shows which part changed. Without such
    // a key, or without a difference, the reason is "no earlier result".
    std::optional<CacheKey> last = store_->LastKey(adapter_);
    std::string difference = last ? key_.FirstDifference(*last) : "";
    return miss(difference.empty() ? "no earlier result" : difference);
  }
  const CacheRecord& record = *found.value();
  Result<Value> document = ParseJson(record.data);
  if (!document.ok()) {
    Warn(state, "the recorded data file of " + adapter_ + " cannot be read: " +
                    document.error().message());
    return miss("the recorded result is damaged");
  }
  // RestoreOutputs has already recorded the decision, so calling miss here would record a second
  // one.
  if (!RestoreOutputs(record, state)) return std::nullopt;
  store_->Touch(record);
  Decided(state, true,
          Format("reusing the result of the run of %s (it took %s)", TimeText(record.ran_at_ms),
                 SecondsText(record.took_ms)));
  return std::move(document).value();
}

Result<Storage> ToolResultCache::ReadRecorded(const Value& document) {
  // The store prepared with the schema is used up by this move, which is why a hit can be read
  // only once.
  Storage from_file = std::move(produced_);
  if (Error e = from_file.ReadDataObject(document)) return e;
  return from_file;
}

// Works in two passes: first each output that differs is staged beside its target, then the staged
// files are put in place. An output that is missing or damaged in the cache is thus noticed before
// any target has been replaced.
bool ToolResultCache::RestoreOutputs(const CacheRecord& record, State& state) {
  FileFingerprints& fingerprints = cache_->Fingerprints(working_dir_);
  TemporaryPaths& temporary = state.runtime().temporary_paths;
  std::vector<std::pair<std::string, std::string>> staged;  // beside, target
  auto give_up = [&] {
    for (const auto& [beside, target] : staged) DiscardBeside(temporary, beside);
  };
  for (const RecordedOutput& output : record.outputs) {
    std::string target = JoinPath(working_dir_, output.path);
    Result<std::vector<FileFingerprint>> current =
        fingerprints.Fingerprint(working_dir_, {output.path});
    struct stat st;
    // Content and mode must both match, so an output with only its mode changed is restored too. A
    // target that cannot be fingerprinted or looked up counts as different and is no error.
    if (current.ok() && current.value().front().sha256 == output.sha256 &&
        ::stat(target.c_str(), &st) == 0 && (st.st_mode & 07777) == output.mode) {
      continue;  // already as recorded
    }
    RecordStore::StagedOutput ready = store_->StageOutput(output, target);
    if (ready.status == RecordStore::Staged::kReady) {
      staged.emplace_back(ready.beside, target);
      continue;
    }
    // Nothing has been put in place yet, so discarding the staged files leaves all targets as they
    // were.
    give_up();
    if (ready.status == RecordStore::Staged::kDamaged) {
      Warn(state, Format("the stored output %s cannot be used: %s; the tool runs again",
                         output.path, ready.error.message()));
      Decided(state, false, Format("output %s is damaged in the cache", output.path));
    } else {
      Decided(state, false, Format("output %s is not in the cache", output.path));
    }
    return false;
  }
  for (size_t i = 0; i < staged.size(); ++i) {
    if (Error e = CommitBeside(temporary, staged[i].first, staged[i].second)) {
      // With three staged files and a failure at i = 1, file 0 is already in place and stays
      // there, and file 2 is discarded.
      for (size_t j = i + 1; j < staged.size(); ++j) DiscardBeside(temporary, staged[j].first);
      Warn(state, Format("an output could not be restored: %s; the tool runs again", e.message()));
      Decided(state, false, "the outputs could not be restored");
      return false;
    }
  }
  return true;
}

// The key describes the inputs as they were before the run. Had one changed since, the result
// would be stored under a key that does not belong to it. Comparing stats avoids hashing every
// input again.
bool ToolResultCache::InputsUnchanged(State& state) const {
  for (size_t i = 0; i < input_paths_.size(); ++i) {
    Result<FileStat> now = StatFile(JoinPath(working_dir_, input_paths_[i]));
    // An input that is gone or cannot be looked up counts as changed.
    if (!now.ok() || !(now.value() == input_stats_[i])) {
      Warn(state, Format("input %s changed while the tool ran; its result is not recorded",
                         input_paths_[i]));
      return false;
    }
  }
  return true;
}

std::string ToolResultCache::RecordableData(Value document) const {
  // `document` is this method's own copy, so removing members does not alter the caller's value.
  for (const std::string& name : sensitive_names_) RemoveMember(document, SplitDots(name), 0);
  JsonWriter writer;
  writer.WriteVerbatim(document);
  if (writer.error()) return "";
  // Any copy the tool made elsewhere in the file, as written or escaped.
  for (const std::string& secret : secret_texts_) {
    // An empty text is found in any string, so one empty secret would keep every result from being
    // recorded.
    if (secret.empty()) continue;
    std::string quoted = QuoteJsonString(secret);
    // Drops the quotes around the JSON form: the secret a"b is quoted as "a\"b", and a\"b is what
    // the file would contain.
    std::string escaped = quoted.substr(1, quoted.size() - 2);
    if (writer.str().find(secret) != std::string::npos ||
        writer.str().find(escaped) != std::string::npos) {
      return "";
    }
  }
  return writer.str();
}

void ToolResultCache::Record(const std::string& json_file, Clock::time_point started,
                             State& state) {
  // Measured first, so that checking the inputs and storing the outputs do not count as time the
  // tool took.
  int64_t took_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  if (!InputsUnchanged(state)) return;
  Result<Value> document = ReadJsonFile(json_file);
  if (!document.ok()) return;  // the read-back has failed and said so
  CacheRecord record;
  record.key = digest_;
  record.data = RecordableData(std::move(document).value());
  if (record.data.empty()) {
    Warn(state, "the data file the tool left holds a sensitive value; its result is not recorded");
    return;
  }
  record.ran_at_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(started.time_since_epoch()).count();
  record.took_ms = took_ms;
  // The patterns are expanded now, after the run, since the tool may only just have created the
  // files they match.
  Result<std::vector<std::string>> outputs =
      ExpandPathPatterns(working_dir_, output_patterns_, cache_->SkippedFolders(working_dir_));
  Error failed = outputs.ok() ? Error() : outputs.error();
  // `failed` is tested before outputs.value(), which holds no list when the expansion failed; the
  // test also ends the loop at the first output that cannot be stored.
  for (size_t i = 0; !failed && i < outputs.value().size(); ++i) {
    Result<RecordedOutput> stored = store_->StoreOutput(working_dir_, outputs.value()[i]);
    if (stored.ok()) {
      record.outputs.push_back(std::move(stored).value());
    } else {
      failed = stored.error();
    }
  }
  // The record is put only after all its outputs are stored, so it names none that failed, and the
  // last key only after the record. A failure at any step skips the rest and ends in the warning;
  // the tool's own success stands.
  if (!failed) failed = store_->Put(record);
  if (!failed) failed = store_->PutLastKey(adapter_, key_);
  if (failed) Warn(state, Format("its result is not recorded: %s", failed.message()));
}

}  // namespace tandor
