#include "report/critical_path.h"

#include <optional>
#include <string>

namespace tandor {
namespace {

// Where the walk goes on: an adapter, and the time in it from which it goes
// back.
struct Place {
  size_t adapter;
  Micros at;
};

std::optional<size_t> IndexOf(const RunRecord& record, const std::string& name) {
  const AdapterRun* run = record.Find(name);
  if (run == nullptr) return std::nullopt;
  return static_cast<size_t>(run - record.adapters().data());
}

// The flow that answered the wait `segment` of `reader`.
std::optional<size_t> AnsweringFlow(const RunRecord& record, const std::string& reader,
                                    const Segment& segment) {
  const std::vector<Flow>& flows = record.flows();
  for (size_t i = 0; i < flows.size(); ++i) {
    if (flows[i].reader == reader && flows[i].answered_at == segment.end &&
        flows[i].resource == segment.resource) {
      return i;
    }
  }
  return std::nullopt;
}

// The adapter that ended last, at its end.
std::optional<Place> LastToEnd(const RunRecord& record) {
  std::optional<Place> last;
  const std::vector<AdapterRun>& adapters = record.adapters();
  for (size_t i = 0; i < adapters.size(); ++i) {
    if (adapters[i].segments.empty()) continue;
    Micros end = adapters[i].segments.back().end;
    if (!last || end > last->at) last = Place{i, end};
  }
  return last;
}

// Marks the segments of `place`'s adapter from `place.at` back, and returns
// where the walk goes on, if anywhere.
std::optional<Place> WalkBack(const RunRecord& record, Place place, CriticalPath& path) {
  const AdapterRun& run = record.adapters()[place.adapter];
  for (size_t s = run.segments.size(); s-- > 0;) {
    const Segment& segment = run.segments[s];
    if (segment.begin > place.at) continue;
    path.segments.emplace(place.adapter, s);
    if (segment.kind != SegmentKind::kReadWait || segment.end > place.at) continue;
    std::optional<size_t> flow = AnsweringFlow(record, run.name, segment);
    if (!flow) continue;
    std::optional<size_t> setter = IndexOf(record, record.flows()[*flow].setter);
    if (!setter) continue;
    path.flows.insert(*flow);
    return Place{*setter, record.flows()[*flow].set_at};
  }
  std::optional<size_t> parent = IndexOf(record, run.added_by);
  if (!parent || !run.started || record.adapters()[*parent].segments.empty()) return std::nullopt;
  return Place{*parent, *run.started};
}

}  // namespace

CriticalPath FindCriticalPath(const RunRecord& record) {
  CriticalPath path;
  std::optional<Place> place = LastToEnd(record);
  // Each step goes back in time or to another adapter; the bound keeps a
  // record with equal times (a set and its answer in one microsecond) from
  // going round.
  size_t steps = record.adapters().size() + record.flows().size() + 1;
  while (place && steps-- > 0) place = WalkBack(record, *place, path);
  return path;
}

}  // namespace tandor
