/*
 * Builds the record of a run by replaying its events: Add updates the adapter, resource or flow an
 * event concerns and keeps the first and last times. Adapters and resources live in vectors, with
 * maps from name to position, so the positions stay valid as the vectors grow. Each adapter's time
 * is a chain of segments in which opening one closes the one before, so events must come in time
 * order. Close ends what is still open when the run is over.
 */
#include "report/run_record.h"

#include <chrono>
#include <utility>

#include "base/names.h"

namespace tandor {
namespace {

constexpr std::string_view kFailedPrefix = "Adapter failed: ";

bool IsSetEvent(std::string_view type) {
  return type == kEventResourceSet || type == kEventResourceOverwritten || type == kEventAppend;
}

// The resource name in the message of a set event: "... resource 'NAME'" or
// "Resource 'NAME' has been overwritten".
std::string QuotedName(const std::string& message) {
  size_t open = message.find('\'');
  size_t close = open == std::string::npos ? open : message.find('\'', open + 1);
  if (close == std::string::npos) return "";
  return message.substr(open + 1, close - open - 1);
}

}  // namespace

Micros MicrosOf(const LocalTime& time) {
  return std::chrono::duration_cast<std::chrono::microseconds>(time.when.time_since_epoch())
      .count();
}

std::string_view SegmentKindName(SegmentKind kind) {
  switch (kind) {
    case SegmentKind::kRun: return "run";
    case SegmentKind::kReadWait: return "wait";
    case SegmentKind::kSlotWait: return "slot";
    case SegmentKind::kQueueWait: return "queue";
    case SegmentKind::kReused: return "reused";
  }
  return "run";
}

const AdapterRun* RunRecord::Find(const std::string& name) const {
  auto it = adapter_index_.find(name);
  return it == adapter_index_.end() ? nullptr : &adapters_[it->second];
}

AdapterRun& RunRecord::Adapter(const std::string& name) {
  // emplace leaves a known name as it is; a new one gets the position that emplace_back is about
  // to fill. The reference returned lasts only until another adapter is added, since the vector
  // may then move.
  auto [it, added] = adapter_index_.emplace(name, adapters_.size());
  if (added) {
    adapters_.emplace_back();
    adapters_.back().name = name;
    adapters_.back().declared.name = name;
  }
  return adapters_[it->second];
}

void RunRecord::CloseLast(AdapterRun& run, Micros at) {
  if (!run.segments.empty() && run.segments.back().end < 0) run.segments.back().end = at;
}

// An open segment has the end -1 until the next one, or the adapter's end,
// closes it. Running on (the tool starting after the adapter's own work) is
// one segment.
void RunRecord::Open(AdapterRun& run, SegmentKind kind, Micros at, std::string resource) {
  if (kind == SegmentKind::kRun && !run.segments.empty() && run.segments.back().end < 0 &&
      run.segments.back().kind == kind) {
    return;
  }
  CloseLast(run, at);
  // The last segment is closed even when no new one may open: an adapter that has not started, or
  // has ended, gets no further segments.
  if (!run.started || run.ended) return;
  run.segments.push_back(Segment{kind, at, -1, std::move(resource), ""});
}

void RunRecord::Start(AdapterRun& run, const AuditEvent& event, Micros at) {
  run.started = at;
  run.status = std::string(kRunning);
  // The stage from the added event wins; the started event only fills an empty one.
  if (const auto* started = event.detail<AdapterDetail>(); started && run.declared.stage.empty()) {
    run.declared.stage = started->stage;
  }
  Open(run, SegmentKind::kRun, at);
}

void RunRecord::End(AdapterRun& run, std::string_view status, Micros at) {
  CloseLast(run, at);
  run.ended = at;
  // A killed adapter fails, but "killed" says more.
  if (run.status != "killed" || status != "failed") run.status = std::string(status);
}

void RunRecord::NoteSet(const AuditEvent& event, Micros at) {
  std::string name = QuotedName(event.Message);
  // Names that fold alike share one entry, which keeps the spelling of the first set while setter
  // and time follow the latest.
  auto [it, added] = resource_index_.emplace(FoldName(name), resources_.size());
  if (added) resources_.push_back(ResourceRecord{name, "", 0, 0, std::nullopt});
  ResourceRecord& resource = resources_[it->second];
  resource.setter = event.Reporter;
  resource.set_at = at;
  ++resource.sets;
}

void RunRecord::NoteValue(const ValueDetail& value) {
  auto it = resource_index_.find(FoldName(value.resource));
  // A value for a resource without a set so far is dropped, so the set event has to come first.
  if (it != resource_index_.end()) resources_[it->second].value = value;
}

void RunRecord::NoteAnswer(AdapterRun& run, const ReadAnswerDetail& answer, Micros at) {
  // Has to happen before Open, which appends a run segment and so makes the wait no longer the
  // last.
  if (!run.segments.empty() && run.segments.back().kind == SegmentKind::kReadWait) {
    run.segments.back().producer = answer.setter;
  }
  Open(run, SegmentKind::kRun, at);
  if (answer.setter.empty()) return;
  auto it = resource_index_.find(FoldName(answer.resource));
  Micros set_at = it == resource_index_.end() ? at : resources_[it->second].set_at;
  flows_.push_back(Flow{answer.resource, answer.setter, set_at, run.name, at});
}

// A job's tool starts when its job is granted: the time before that, back to
// the job's submission, was spent in the cluster's queue (never before the
// segment it cuts short began).
void RunRecord::NoteToolStart(AdapterRun& run, const ToolRunDetail& tool, Micros at) {
  run.tool = tool;
  Micros submitted = at - static_cast<Micros>(tool.queue_wait_seconds.value_or(0) * 1e6);
  // With a start at 300 ms and 0.25 s in the queue, submitted is 50 ms; if the last segment began
  // at 100, it becomes 100, so that no segment ends before it begins.
  if (!run.segments.empty()) submitted = std::max(submitted, run.segments.back().begin);
  if (submitted < at) Open(run, SegmentKind::kQueueWait, submitted);
  Open(run, SegmentKind::kRun, at);
}

void RunRecord::Add(const AuditEvent& event) {
  const Micros at = MicrosOf(event.Time);
  // any_ is needed because a first_ of 0 could also be a real time.
  if (!any_) first_ = at;
  any_ = true;
  last_ = std::max(last_, at);
  const std::string& type = event.EventType;
  if (type == kEventNewAdapterAdded) {
    if (const auto* declared = event.detail<AdapterDetail>()) {
      AdapterRun& run = Adapter(declared->name);
      run.declared = *declared;
      run.added_by = event.Reporter;
    }
  } else if (type == kEventAdapterStarted) {
    Start(Adapter(event.Reporter), event, at);
  } else if (type == kEventAdapterFinished) {
    End(Adapter(event.Reporter), "done", at);
  } else if (type == kEventAdapterSkipped) {
    End(Adapter(event.Reporter), "skipped", at);
  } else if (type == kEventAdapterFailed) {
    AdapterRun& run = Adapter(event.Reporter);
    // rfind from position 0 tests whether the message starts with the prefix, which is then left
    // out of the error.
    run.error = event.Message.substr(event.Message.rfind(kFailedPrefix, 0) == 0
                                         ? kFailedPrefix.size() : 0);
    End(run, "failed", at);
  } else if (type == kEventIllegalGet) {
    // Only marks the status; End keeps "killed" when the failed event follows.
    Adapter(event.Reporter).status = "killed";
  } else if (IsSetEvent(type)) {
    NoteSet(event, at);
  } else if (const auto* value = event.detail<ValueDetail>()) {
    // From here on events are told apart by the detail they carry, not by their type.
    NoteValue(*value);
  } else if (const auto* wait = event.detail<ReadWaitDetail>()) {
    Open(Adapter(event.Reporter), SegmentKind::kReadWait, at, wait->resource);
  } else if (const auto* answer = event.detail<ReadAnswerDetail>()) {
    NoteAnswer(Adapter(event.Reporter), *answer, at);
  } else if (event.detail<SlotWaitDetail>()) {
    Open(Adapter(event.Reporter), SegmentKind::kSlotWait, at);
  } else if (const auto* tool = event.detail<ToolRunDetail>()) {
    NoteToolStart(Adapter(event.Reporter), *tool, at);
  } else if (const auto* cache = event.detail<CacheDetail>()) {
    AdapterRun& run = Adapter(event.Reporter);
    run.cache = *cache;
    if (cache->reused) Open(run, SegmentKind::kReused, at);
  }
}

void RunRecord::Close(Micros at) {
  last_ = std::max(last_, at);
  for (AdapterRun& run : adapters_) {
    // ended stays empty and the status unchanged, so a reader can still tell that the adapter did
    // not finish.
    if (run.started && !run.ended) CloseLast(run, at);
  }
}

bool IsWaiting(const AdapterRun& run) {
  return !run.segments.empty() && IsWait(run.segments.back().kind);
}

bool IsWait(SegmentKind kind) {
  return kind == SegmentKind::kReadWait || kind == SegmentKind::kSlotWait ||
         kind == SegmentKind::kQueueWait;
}

RunRecord::Counts RunRecord::counts() const {
  Counts counts;
  for (const AdapterRun& run : adapters_) {
    if (!run.started) continue;
    ++counts.started;
    // Tested before the wait, since an adapter that failed while waiting still has a wait as its
    // last segment.
    if (run.ended) {
      ++counts.finished;
    } else if (IsWaiting(run)) {
      ++counts.waiting;
    } else {
      ++counts.running;
    }
  }
  return counts;
}

}  // namespace tandor
