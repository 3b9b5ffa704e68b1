/*
 * Turns a run's record, its facts and its critical path into one JSON object, and shortens error
 * texts for display. RunJson hands all three to a RunWriter, which keeps references to them and
 * appends to a single JsonWriter from top to bottom, so the order of the calls is the order of the
 * keys. The critical path names segments and flows by their position in the record, so it must
 * come from the same record, unchanged since. ErrorSummary and OutcomeText work without the
 * writer.
 */
#include "report/run_json.h"

#include <map>

#include "base/json.h"

namespace tandor {
namespace {

// The last `count` lines of `text`.
std::vector<std::string> LastLines(const std::string& text, size_t count) {
  std::vector<std::string> lines;
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '\n') --end;
  // Walks from the end towards the start, so a long text costs only its tail, and puts each line
  // in front of those already found. With count 2, "a\nb\nc\n" gives "b" and "c".
  while (end > 0 && lines.size() < count) {
    size_t start = text.rfind('\n', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    lines.insert(lines.begin(), text.substr(start, end - start));
    // Steps over the newline before this line; a line that begins at 0 was the first, which ends
    // the loop.
    end = start == 0 ? 0 : start - 1;
  }
  return lines;
}

class RunWriter {
 public:
  RunWriter(const RunRecord& record, const RunFacts& facts, const CriticalPath& path)
      : record_(record), facts_(facts), path_(path) {}

  std::string Write() {
    json_.BeginObject();
    Facts();
    Adapters();
    Resources();
    Flows();
    json_.EndObject();
    return json_.str();
  }

 private:
  void Time(std::string_view key, Micros at) {
    json_.Key(key);
    // Divides as a double to keep fractions: 1500 microseconds after the first event become 1.5.
    json_.Float64(static_cast<double>(at - record_.first()) / 1000.0);
  }
  void Text(std::string_view key, std::string_view text) {
    json_.Key(key);
    json_.String(text);
  }
  void Texts(std::string_view key, const std::vector<std::string>& texts) {
    json_.Key(key);
    json_.BeginArray();
    for (const std::string& text : texts) json_.String(text);
    json_.EndArray();
  }

  void Facts() {
    json_.Key("exitCode");
    json_.Int(facts_.exit_code);
    Text("exitMeaning", ExitCodeMeaning(facts_.exit_code));
    Text("version", facts_.version);
    Texts("commandLine", facts_.command_line);
    Texts("stages", facts_.stages);
    Text("jobs", facts_.jobs);
    Text("workingDir", facts_.working_dir);
    Text("start", UtcText(record_.first()));
    // The last time, written relative to the first, is the length of the run.
    Time("length", record_.last());
  }

  void Adapters() {
    json_.Key("adapters");
    json_.BeginArray();
    for (size_t i = 0; i < record_.adapters().size(); ++i) Adapter(i);
    json_.EndArray();
  }

  void Adapter(size_t index) {
    const AdapterRun& run = record_.adapters()[index];
    json_.BeginObject();
    Text("name", run.name);
    Text("stage", run.declared.stage);
    Text("status", run.status);
    // An adapter that has not started, or has not ended, lacks the key, so a reader must not take
    // its absence as 0.
    if (run.started) Time("start", *run.started);
    if (run.ended) Time("end", *run.ended);
    if (std::string outcome = OutcomeText(run); !outcome.empty()) Text("outcome", outcome);
    if (!run.error.empty()) {
      Text("error", ErrorSummary(run.error));
      if (run.status == "failed" || run.status == "killed") {
        Texts("errorTail", LastLines(run.error, kErrorTailLines));
      }
    }
    if (run.cache) {
      json_.Key("reused");
      json_.Bool(run.cache->reused);
      Text("cacheReason", run.cache->reason);
    }
    if (run.tool) {
      Text("executor", run.tool->executor);
      if (!run.tool->job_id.empty()) {
        Text("jobId", run.tool->job_id);
        Text("nodes", run.tool->nodes);
      }
      if (run.tool->queue_wait_seconds) {
        json_.Key("queueWait");
        // Seconds in the record, milliseconds here like the other times: 0.25 becomes 250.
        json_.Float64(*run.tool->queue_wait_seconds * 1000.0);
      }
      Texts("logs", {run.tool->stdout_log, run.tool->stderr_log});
    }
    json_.Key("segments");
    json_.BeginArray();
    for (size_t s = 0; s < run.segments.size(); ++s) Segment(index, s);
    json_.EndArray();
    json_.EndObject();
  }

  void Segment(size_t adapter, size_t index) {
    const tandor::Segment& segment = record_.adapters()[adapter].segments[index];
    json_.BeginObject();
    Text("kind", SegmentKindName(segment.kind));
    Time("begin", segment.begin);
    Time("end", segment.end);
    if (!segment.resource.empty()) Text("resource", segment.resource);
    if (!segment.producer.empty()) Text("producer", segment.producer);
    if (path_.segments.count({adapter, index}) > 0) {
      json_.Key("critical");
      json_.Bool(true);
    }
    json_.EndObject();
  }

  void Resources() {
    json_.Key("resources");
    json_.BeginArray();
    for (const ResourceRecord& resource : record_.resources()) {
      json_.BeginObject();
      Text("name", resource.name);
      Text("producer", resource.setter);
      Time("setAt", resource.set_at);
      json_.Key("sets");
      json_.Int(resource.sets);
      if (resource.value) {
        Text("type", resource.value->type);
        json_.Key("sensitive");
        json_.Bool(resource.value->sensitive);
        // A sensitive resource keeps its type and the flag, but neither its text nor whether that
        // was cut.
        if (!resource.value->sensitive) {
          Text("value", resource.value->text);
          json_.Key("cut");
          json_.Bool(resource.value->cut);
        }
      }
      json_.EndObject();
    }
    json_.EndArray();
  }

  void Flows() {
    json_.Key("flows");
    json_.BeginArray();
    for (size_t i = 0; i < record_.flows().size(); ++i) {
      const Flow& flow = record_.flows()[i];
      json_.BeginObject();
      Text("resource", flow.resource);
      Text("setter", flow.setter);
      Text("reader", flow.reader);
      Time("setAt", flow.set_at);
      Time("answeredAt", flow.answered_at);
      if (path_.flows.count(i) > 0) {
        json_.Key("critical");
        json_.Bool(true);
      }
      json_.EndObject();
    }
    json_.EndArray();
  }

  const RunRecord& record_;
  const RunFacts& facts_;
  const CriticalPath& path_;
  JsonWriter json_;
};

}  // namespace

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string ErrorSummary(const std::string& text) {
  constexpr std::string_view kExitStatus = "exit status ";
  std::string first = FirstLine(text);
  // The last occurrence counts, and only digits may follow it to the very end of the text;
  // otherwise the first line alone is the summary.
  size_t at = text.rfind(kExitStatus);
  if (at == std::string::npos || text.find('\n', at) != std::string::npos) return first;
  size_t digits = at + kExitStatus.size();
  if (digits == text.size() ||
      text.find_first_not_of("0123456789", digits) != std::string::npos) {
    return first;
  }
  const std::string status = text.substr(at);
  // Takes the status off the first line so that it is not shown twice: "cannot: exit status 1"
  // leaves "cannot: ", then "cannot", and gives "exit status 1: cannot".
  if (first.size() >= status.size() &&
      first.compare(first.size() - status.size(), std::string::npos, status) == 0) {
    first.erase(first.size() - status.size());
  }
  while (!first.empty() && (first.back() == ' ' || first.back() == ':')) first.pop_back();
  return first.empty() ? status : status + ": " + first;
}

std::string OutcomeText(const AdapterRun& run) {
  if (!run.error.empty()) return ErrorSummary(run.error);
  // The tool's own status is not looked up; a finished adapter with a tool run and no error stands
  // for 0.
  return run.status == "done" && run.tool ? "exit status 0" : "";
}

std::string RunJson(const RunRecord& record, const RunFacts& facts, const CriticalPath& path) {
  return RunWriter(record, facts, path).Write();
}

}  // namespace tandor
