#ifndef TANDOR_REPORT_RUN_RECORD_H_
#define TANDOR_REPORT_RUN_RECORD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "audit/audit_event.h"

namespace tandor {

// Microseconds since the epoch, on the clock of the events.
using Micros = int64_t;
Micros MicrosOf(const LocalTime& time);

// One stretch of an adapter's time.
enum class SegmentKind {
  kRun,       // running: its own work or its tool
  kReadWait,  // waiting for a resource to be set
  kSlotWait,  // its tool waiting for a slot (TANDOR_JOBS, the open file limit)
  kQueueWait, // its tool's job waiting in the cluster's queue for its resources
  kReused,    // an earlier result reused instead of running the tool
};
std::string_view SegmentKindName(SegmentKind kind);
// Whether the adapter waits in a segment of this kind (for a resource, a
// slot or its job's resources) rather than runs.
bool IsWait(SegmentKind kind);

struct Segment {
  SegmentKind kind = SegmentKind::kRun;
  Micros begin = 0;
  Micros end = 0;
  // kReadWait: the resource waited for, and whose set answered the read
  // (empty when an error did, or the run ended first).
  std::string resource;
  std::string producer;
};

// The adapter statuses of a record that are not the manager's own words.
inline constexpr std::string_view kNotRun = "not run";
inline constexpr std::string_view kRunning = "running";

// What the run's events tell of one adapter.
struct AdapterRun {
  std::string name;
  AdapterDetail declared;  // as it joined the run
  std::string added_by;    // the adapter that asked for it, or "Tandor"
  std::optional<Micros> started;
  std::optional<Micros> ended;
  // kNotRun, kRunning, or the final "done", "failed", "skipped", "killed".
  std::string status = std::string(kNotRun);
  // The failure's text ("exit status 1: ..."), masked as the log is.
  std::string error;
  std::optional<CacheDetail> cache;
  std::optional<ToolRunDetail> tool;
  std::vector<Segment> segments;  // in time order, none overlapping
};

// Whether `run`'s last segment is a wait (IsWait).
bool IsWaiting(const AdapterRun& run);

// A resource that was set during the run.
struct ResourceRecord {
  std::string name;    // as first set
  std::string setter;  // who set it last
  Micros set_at = 0;   // when it was last set
  int sets = 0;        // sets, appends and overwrites
  std::optional<ValueDetail> value;  // the last value's detail, when known
};

// A set that answered a read that waited for it.
struct Flow {
  std::string resource;
  std::string setter;
  Micros set_at = 0;
  std::string reader;
  Micros answered_at = 0;
};

// The run as its events tell it, built one event at a time in the recorder's
// order: the adapters with their segments of time, the resources set and the
// sets that answered waiting reads. Events of the text listeners only (tool
// output, messages) change nothing but the run's first and last time.
class RunRecord {
 public:
  void Add(const AuditEvent& event);
  // Closes what is still open at `at` (the end of the run): the last segment
  // of an adapter still going ends there. Until then the open segment of an
  // adapter has the end -1.
  void Close(Micros at);

  const std::vector<AdapterRun>& adapters() const { return adapters_; }
  const std::vector<ResourceRecord>& resources() const { return resources_; }
  const std::vector<Flow>& flows() const { return flows_; }
  // The adapter of that name, or null.
  const AdapterRun* Find(const std::string& name) const;
  Micros first() const { return first_; }
  Micros last() const { return last_; }

  // Counts for a status line.
  struct Counts {
    size_t started = 0;
    size_t finished = 0;
    size_t running = 0;
    size_t waiting = 0;  // for a resource or a tool slot
  };
  // Counted afresh at each call.
  Counts counts() const;

 private:
  AdapterRun& Adapter(const std::string& name);
  void Open(AdapterRun& run, SegmentKind kind, Micros at, std::string resource = "");
  void CloseLast(AdapterRun& run, Micros at);
  void Start(AdapterRun& run, const AuditEvent& event, Micros at);
  void End(AdapterRun& run, std::string_view status, Micros at);
  void NoteSet(const AuditEvent& event, Micros at);
  void NoteValue(const ValueDetail& value);
  void NoteAnswer(AdapterRun& run, const ReadAnswerDetail& answer, Micros at);
  void NoteToolStart(AdapterRun& run, const ToolRunDetail& tool, Micros at);

  std::vector<AdapterRun> adapters_;
  std::unordered_map<std::string, size_t> adapter_index_;
  std::vector<ResourceRecord> resources_;
  std::unordered_map<std::string, size_t> resource_index_;  // by folded name
  std::vector<Flow> flows_;
  Micros first_ = 0;
  Micros last_ = 0;
  bool any_ = false;
};

}  // namespace tandor

#endif  // TANDOR_REPORT_RUN_RECORD_H_
