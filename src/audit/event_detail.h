#ifndef TANDOR_AUDIT_EVENT_DETAIL_H_
#define TANDOR_AUDIT_EVENT_DETAIL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tandor {

// What the views of a run (the report, the trace, the graph, the terminal's
// status line) need beyond an event's one-line form. The line form never
// prints any of it, so carrying it changes no console line and no log line.
// Each kind rides on the events named beside it.

// An adapter joining the run ("NewAdapterAdded"), and its start
// ("AdapterStarted", where only `stage` is filled).
struct AdapterDetail {
  std::string name;
  std::string stage;
  std::string type;
  // The names and patterns it needs, may use and sets, as declared.
  std::vector<std::string> required;
  std::vector<std::string> optional;
  std::vector<std::string> produced;
};

// A read that has to wait for its resource ("ReadWaitStarted", reported by
// the reading adapter).
struct ReadWaitDetail {
  std::string resource;
};

// A read that waited is answered ("ReadWaitEnded", reported by the reading
// adapter): by the set of `setter`, or by an error when `setter` is empty.
struct ReadAnswerDetail {
  std::string resource;
  std::string setter;
};

// The resource a set, append or overwrite wrote (on the debug twins of those
// events): its type, and its value's text unless the resource is sensitive,
// cut to kValueTextLimit characters.
struct ValueDetail {
  std::string resource;
  std::string type;
  bool sensitive = false;
  std::string text;
  bool cut = false;  // `text` is the beginning of a longer one
};
inline constexpr size_t kValueTextLimit = 200;

// A tool run waits for one of the slots that bound how many tools run at
// once ("SlotWaitStarted"); the wait ends when the tool starts.
struct SlotWaitDetail {};

// A tool is started ("ToolStarted"): by which executor, under which job of
// it (empty for local processes), after how long in the executor's queue, and
// where its two logs are; for a job, on which nodes it runs. A job's tool
// starts when the job is granted its resources, `queue_wait_seconds` after
// its submission.
struct ToolRunDetail {
  std::string executor;
  std::string job_id;
  std::optional<double> queue_wait_seconds;
  std::string stdout_log;
  std::string stderr_log;
  std::string nodes = {};
};

// Whether a tool run's earlier result was reused instead of running the tool,
// and why it was (or why the tool had to run).
struct CacheDetail {
  bool reused = false;
  std::string reason;
};

using EventDetail = std::variant<AdapterDetail, ReadWaitDetail, ReadAnswerDetail, ValueDetail,
                                 SlotWaitDetail, ToolRunDetail, CacheDetail>;

// The bytes a detail holds, for the history's memory bound.
uint64_t DetailWeight(const EventDetail& detail);

// The beginning of `text` of at most `limit` characters (code points; an
// invalid byte counts as one), and whether anything was cut.
std::string CutToCharacters(const std::string& text, size_t limit, bool* cut);

}  // namespace tandor

#endif  // TANDOR_AUDIT_EVENT_DETAIL_H_
