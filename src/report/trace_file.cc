/*
 * Renders a run as trace event JSON in one pass over a single JSON writer. Lanes are assigned
 * before anything is written, because the lane names, the slices and the flow ends all look them
 * up by adapter index. The events then go into one array in the order names, slices, flows,
 * counters, and the run's facts follow once the array is closed. Event times are offsets from the
 * record's first moment.
 */
#include "report/trace_file.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "base/json.h"
#include "report/run_json.h"

namespace tandor {
namespace {

constexpr int kPid = 1;

// Lanes for the adapters that have segments: each takes the lowest lane that
// is free at its first segment, so a lane's slices never overlap.
std::vector<int> AssignLanes(const std::vector<AdapterRun>& adapters) {
  std::vector<size_t> order;
  for (size_t i = 0; i < adapters.size(); ++i) {
    if (!adapters[i].segments.empty()) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return adapters[a].segments.front().begin < adapters[b].segments.front().begin;
  });
  // Adapters without segments keep -1; they emit no slices, so it never reaches an event.
  std::vector<int> lanes(adapters.size(), -1);
  // For each lane, the end of the last segment of the adapter placed there last.
  std::vector<Micros> lane_free_at;
  for (size_t index : order) {
    const AdapterRun& run = adapters[index];
    // A lane is held from an adapter's first begin to its last end, gaps included. With spans
    // 0-10, 5-8 and 10-12, the first takes lane 1, the second finds it busy until 10 and opens
    // lane 2, and the third reuses lane 1, since a lane that ends exactly at the new begin counts
    // as free.
    size_t lane = 0;
    while (lane < lane_free_at.size() && lane_free_at[lane] > run.segments.front().begin) ++lane;
    if (lane == lane_free_at.size()) lane_free_at.push_back(0);
    lane_free_at[lane] = run.segments.back().end;
    // Lanes count from 1 because tid 0 carries the process name and the counters.
    lanes[index] = static_cast<int>(lane) + 1;
  }
  return lanes;
}

// The segment of `run` that holds the moment `at`, preferring the one that
// begins there.
const Segment* SegmentAt(const AdapterRun& run, Micros at) {
  // Neighbouring segments may share a boundary: with 0-5 and 5-9, the moment 5 lies in both, and
  // the second is returned because it begins there. Null means that no segment holds the moment.
  const Segment* found = nullptr;
  for (const Segment& segment : run.segments) {
    if (segment.begin <= at && at <= segment.end) found = &segment;
    if (segment.begin == at) return &segment;
  }
  return found;
}

// Builds one trace; Write is meant to be called once, as the JSON writer keeps what it has been
// given. The record, facts and path are held by reference and must outlive the writer, which
// TraceJson ensures by using it within one expression.
class TraceWriter {
 public:
  TraceWriter(const RunRecord& record, const RunFacts& facts, const CriticalPath& path)
      : record_(record), facts_(facts), path_(path), lanes_(AssignLanes(record.adapters())) {}

  std::string Write() {
    json_.BeginObject();
    json_.Key("displayTimeUnit");
    json_.String("ms");
    json_.Key("traceEvents");
    json_.BeginArray();
    Names();
    for (size_t i = 0; i < record_.adapters().size(); ++i) Slices(i);
    Flows();
    Counters();
    json_.EndArray();
    OtherData();
    json_.EndObject();
    return json_.str();
  }

 private:
  Micros Ts(Micros at) const { return at - record_.first(); }
  void Text(std::string_view key, std::string_view text) {
    json_.Key(key);
    json_.String(text);
  }
  void Number(std::string_view key, int64_t number) {
    json_.Key(key);
    json_.Int(number);
  }
  // The members every event of a lane has.
  void Head(std::string_view ph, std::string_view name, std::string_view cat, int tid,
            Micros ts) {
    // The object stays open so that the caller can add its own members; each caller must end it.
    json_.BeginObject();
    Text("ph", ph);
    Text("name", name);
    Text("cat", cat);
    Number("pid", kPid);
    Number("tid", tid);
    Number("ts", ts);
  }

  void Names() {
    Metadata("process_name", 0, "tandor");
    // The empty case is tested first because max_element would return the end iterator, which must
    // not be dereferenced. If no adapter has segments the maximum is -1 and no lane is named.
    int lanes = lanes_.empty() ? 0 : *std::max_element(lanes_.begin(), lanes_.end());
    for (int lane = 1; lane <= lanes; ++lane) {
      Metadata("thread_name", lane, "lane " + std::to_string(lane));
    }
  }
  void Metadata(std::string_view name, int tid, const std::string& value) {
    Head("M", name, "__metadata", tid, 0);
    json_.Key("args");
    json_.BeginObject();
    Text("name", value);
    json_.EndObject();
    json_.EndObject();
  }

  void Slices(size_t index) {
    const AdapterRun& run = record_.adapters()[index];
    for (size_t s = 0; s < run.segments.size(); ++s) {
      const Segment& segment = run.segments[s];
      std::string_view kind = SegmentKindName(segment.kind);
      Head("X", run.name + " " + std::string(kind), kind, lanes_[index], Ts(segment.begin));
      Number("dur", segment.end - segment.begin);
      json_.Key("args");
      json_.BeginObject();
      Text("adapter", run.name);
      Text("stage", run.declared.stage);
      Text("status", run.status);
      if (std::string outcome = OutcomeText(run); !outcome.empty()) Text("exit status", outcome);
      if (!segment.resource.empty()) Text("resource", segment.resource);
      if (!segment.producer.empty()) Text("producer", segment.producer);
      if (run.cache) Text("cache reason", run.cache->reason);
      if (run.tool && !run.tool->job_id.empty()) {
        Text("job id", run.tool->job_id);
        Text("nodes", run.tool->nodes);
        if (run.tool->queue_wait_seconds) {
          json_.Key("queue wait s");
          json_.Float64(*run.tool->queue_wait_seconds);
        }
      }
      // The path names a segment by adapter index and position in `segments`, so both loops must
      // count in the record's order.
      if (path_.segments.count({index, s}) > 0) {
        json_.Key("critical path");
        json_.Bool(true);
      }
      json_.EndObject();
      json_.EndObject();
    }
  }

  // Each end stands at the start of the slice it belongs to, so that viewers
  // bind it to that slice (the one open there, "bp": "e" for the end). Both
  // ends have one name and one category: viewers pair the ends of a flow by
  // id, category and name, and the setter's slice may be of another kind
  // than the reader's (a reused result sets values too).
  void Flows() {
    for (size_t i = 0; i < record_.flows().size(); ++i) {
      const Flow& flow = record_.flows()[i];
      const AdapterRun* setter = record_.Find(flow.setter);
      const AdapterRun* reader = record_.Find(flow.reader);
      // A flow is drawn only when both adapters and both segments are found, so an arrow never has
      // just one end.
      if (setter == nullptr || reader == nullptr) continue;
      const Segment* from = SegmentAt(*setter, flow.set_at);
      const Segment* to = SegmentAt(*reader, flow.answered_at);
      if (from == nullptr || to == nullptr) continue;
      FlowEnd("s", i, *setter, *from);
      FlowEnd("f", i, *reader, *to);
    }
  }
  void FlowEnd(std::string_view ph, size_t id, const AdapterRun& run, const Segment& segment) {
    // The subtraction yields the adapter's index only if `run` is an element of the record's own
    // vector, not a copy.
    size_t index = static_cast<size_t>(&run - record_.adapters().data());
    Head(ph, "set " + record_.flows()[id].resource, "flow", lanes_[index], Ts(segment.begin));
    // Both ends of a flow pass the same index and so share an id; ids start at 1.
    Number("id", static_cast<int64_t>(id) + 1);
    if (ph == "f") Text("bp", "e");
    json_.EndObject();
  }

  // The number of adapters running and waiting, at every change.
  void Counters() {
    // Maps each moment to the change in running (first) and waiting (second). A segment running
    // 0-5 followed by a wait 5-8 gives +1/0 at 0, -1/+1 at 5 and 0/-1 at 8, so the counters read
    // 1/0, 0/1 and 0/0. Changes at one moment merge into a single event, with no false dip between
    // adjoining segments.
    std::map<Micros, std::pair<int, int>> changes;
    for (const AdapterRun& run : record_.adapters()) {
      for (const Segment& segment : run.segments) {
        const bool waits = IsWait(segment.kind);
        int& begin = waits ? changes[segment.begin].second : changes[segment.begin].first;
        ++begin;
        int& end = waits ? changes[segment.end].second : changes[segment.end].first;
        --end;
      }
    }
    int running = 0;
    int waiting = 0;
    // The running sums rely on the map's ascending order of time.
    for (const auto& [at, change] : changes) {
      running += change.first;
      waiting += change.second;
      Head("C", "adapters", "counter", 0, Ts(at));
      json_.Key("args");
      json_.BeginObject();
      Number("running", running);
      Number("waiting", waiting);
      json_.EndObject();
      json_.EndObject();
    }
  }

  void OtherData() {
    json_.Key("otherData");
    json_.BeginObject();
    Number("exitCode", facts_.exit_code);
    Text("exitMeaning", ExitCodeMeaning(facts_.exit_code));
    Text("version", facts_.version);
    std::string command = "tandor";
    for (const std::string& arg : facts_.command_line) command += " " + arg;
    Text("commandLine", command);
    std::string stages;
    for (const std::string& stage : facts_.stages) stages += (stages.empty() ? "" : ",") + stage;
    Text("stages", stages);
    Text("jobs", facts_.jobs);
    // The absolute time from which the events' ts values are counted.
    Text("start", UtcText(record_.first()));
    json_.EndObject();
  }

  const RunRecord& record_;
  const RunFacts& facts_;
  const CriticalPath& path_;
  std::vector<int> lanes_;
  JsonWriter json_;
};

}  // namespace

std::string TraceJson(const RunRecord& record, const RunFacts& facts, const CriticalPath& path) {
  return TraceWriter(record, facts, path).Write();
}

}  // namespace tandor
