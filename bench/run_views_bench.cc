// Micro-benchmarks of what --report and --trace add to a run: the listener
// taking in every event of a fan-out of N tools (it does so while the run
// goes on, beside the console and the log file), and the writing of the page
// and the trace at the end, which the run waits for. Each adapter has the
// events a real tool run gives: loaded, started, a slot wait, its tool's
// start and two output lines, finished.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "audit/audit_event.h"
#include "report/critical_path.h"
#include "report/report_page.h"
#include "report/run_json.h"
#include "report/run_record.h"
#include "report/trace_file.h"

namespace tandor {
namespace {

std::vector<AuditEvent> FanOutEvents(int tools) {
  std::vector<AuditEvent> events;
  auto start = std::chrono::system_clock::now();
  auto add = [&](AuditEvent event, const std::string& reporter, int micros) {
    event.Time = LocalTime{start + std::chrono::microseconds(micros)};
    event.Reporter = reporter;
    events.push_back(std::move(event));
  };
  for (int i = 0; i < tools; ++i) {
    const std::string name = "t" + std::to_string(i);
    AdapterDetail detail;
    detail.name = name;
    detail.stage = "fan";
    detail.type = "ConfiguredExecutable";
    add(WithDetail(NewAdapterAddedEvent("Tandor", name), detail), "Tandor", i);
  }
  for (int i = 0; i < tools; ++i) {
    const std::string name = "t" + std::to_string(i);
    const int at = 10000 + i * 500;
    const std::string logs = "/work/.tandor/" + name + "/2027_Jan_02_06.25.05-";
    add(AdapterStartedEvent(), name, at);
    add(SlotWaitStartedEvent(), name, at + 10);
    add(ToolStartedEvent(ToolRunDetail{"local", "", std::nullopt, logs + "stdout",
                                       logs + "stderr"}),
        name, at + 200);
    add(MessageEvent(name, "OUTPUT", "compiling " + name), name, at + 300);
    add(MessageEvent(name, "OUTPUT", "done"), name, at + 350);
    add(AdapterFinishedEvent(), name, at + 400);
  }
  return events;
}

RunRecord FanOutRecord(int tools) {
  RunRecord record;
  for (const AuditEvent& event : FanOutEvents(tools)) record.Add(event);
  record.Close(record.last());
  return record;
}

RunFacts Facts() {
  return RunFacts{2, "0.1.0", {"--adapters", "a.json", "--stage", "fan"}, {"fan"}, "", "/work", 0};
}

void BM_RecordEvents(benchmark::State& state) {
  const std::vector<AuditEvent> events = FanOutEvents(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    RunRecord record;
    for (const AuditEvent& event : events) record.Add(event);
    benchmark::DoNotOptimize(record.adapters().data());
  }
}
BENCHMARK(BM_RecordEvents)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ReportPage(benchmark::State& state) {
  const RunRecord record = FanOutRecord(static_cast<int>(state.range(0)));
  const RunFacts facts = Facts();
  for (auto _ : state) {
    std::string page = ReportPage(RunJson(record, facts, FindCriticalPath(record)));
    benchmark::DoNotOptimize(page.data());
  }
}
BENCHMARK(BM_ReportPage)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_Trace(benchmark::State& state) {
  const RunRecord record = FanOutRecord(static_cast<int>(state.range(0)));
  const RunFacts facts = Facts();
  for (auto _ : state) {
    std::string trace = TraceJson(record, facts, FindCriticalPath(record));
    benchmark::DoNotOptimize(trace.data());
  }
}
BENCHMARK(BM_Trace)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tandor
