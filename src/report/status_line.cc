/*
 * Turns a run's record into two texts, a progress line while it runs and a summary at its end.
 * Both only read the record and return the text without printing it. The progress line takes its
 * totals from the record's own counts, while the summary tallies the statuses itself.
 */
#include "report/status_line.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "report/run_json.h"

namespace tandor {
namespace {

std::string Seconds(Micros length) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1fs", static_cast<double>(length) / 1e6);
  return text;
}

bool Failed(const AdapterRun& run) { return run.status == "failed" || run.status == "killed"; }

// The order in which the summary counts statuses.
constexpr std::string_view kStatusOrder[] = {"done", "skipped", kNotRun, kRunning, "killed",
                                             "failed"};

}  // namespace

std::string StatusLineText(const RunRecord& record, Micros now, size_t width) {
  const RunRecord::Counts counts = record.counts();
  std::string line = "[" + std::to_string(counts.finished) + "/" +
                     std::to_string(counts.started) + "] " + std::to_string(counts.running) +
                     " running, " + std::to_string(counts.waiting) + " waiting";
  std::vector<const AdapterRun*> running;
  for (const AdapterRun& run : record.adapters()) {
    // The sort and the durations below dereference `started`, so only adapters that have it may
    // enter the list.
    if (run.started && !run.ended && !IsWaiting(run)) running.push_back(&run);
  }
  // The earliest start has run longest; equal starts keep the record's order.
  std::stable_sort(running.begin(), running.end(), [](const AdapterRun* a, const AdapterRun* b) {
    return *a->started < *b->started;
  });
  for (size_t i = 0; i < running.size(); ++i) {
    line += (i == 0 ? ": " : ", ") + running[i]->name + " " + Seconds(now - *running[i]->started);
    // A UTF-8 character takes at most four bytes: at width 80 the loop stops past 320 bytes, which
    // hold at least 80 characters.
    if (line.size() > width * 4) break;  // enough to fill any line
  }
  bool cut = false;
  return CutToCharacters(line, width, &cut);
}

std::string RunSummaryText(const RunRecord& record) {
  std::map<std::string, size_t> by_status;
  size_t reused = 0;
  for (const AdapterRun& run : record.adapters()) {
    ++by_status[run.status];
    if (run.cache && run.cache->reused) ++reused;
  }
  std::string counts;
  // Follows the fixed order, not the map's alphabetical one, so that failures come last; a status
  // has to be in kStatusOrder to be counted here. Two done, one of them reused, and one failed
  // give "2 done (1 up to date), 1 failed".
  for (std::string_view status : kStatusOrder) {
    auto it = by_status.find(std::string(status));
    if (it == by_status.end()) continue;
    counts += (counts.empty() ? "" : ", ") + std::to_string(it->second) + " " + it->first;
    if (status == "done" && reused > 0) counts += " (" + std::to_string(reused) + " up to date)";
  }
  std::string text = "Run summary: " + std::to_string(record.adapters().size()) +
                     " adapters in " + Seconds(record.last() - record.first()) +
                     (counts.empty() ? "" : ": " + counts) + "\n";
  for (const AdapterRun& run : record.adapters()) {
    if (!Failed(run)) continue;
    text += "  " + run.status + ": " + run.name + ": " + ErrorSummary(run.error) + "\n";
    if (run.tool) text += "    logs: " + run.tool->stdout_log + " " + run.tool->stderr_log + "\n";
  }
  return text;
}

}  // namespace tandor
