#ifndef TANDOR_AUDIT_AUDIT_EVENT_H_
#define TANDOR_AUDIT_AUDIT_EVENT_H_

#include <memory>
#include <string>
#include <string_view>

#include "audit/event_detail.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/value.h"

namespace tandor {

// Levels of an event.
inline constexpr std::string_view kLevelInfo = "INFO";
inline constexpr std::string_view kLevelWarning = "WARNING";
inline constexpr std::string_view kLevelError = "ERROR";
inline constexpr std::string_view kLevelDebug = "DEBUG";
// A line of a tool's output; printed without the level word.
inline constexpr std::string_view kLevelOutput = "OUTPUT";

// The reporter of the manager's and the front end's events.
inline constexpr std::string_view kTandorReporter = "Tandor";

// Event types.
inline constexpr std::string_view kEventAdapterFailed = "AdapterFailed";
inline constexpr std::string_view kEventAdapterFinished = "AdapterFinished";
inline constexpr std::string_view kEventAdapterSkipped = "AdapterSkipped";
inline constexpr std::string_view kEventAdapterStarted = "AdapterStarted";
inline constexpr std::string_view kEventIllegalGet = "IllegalGet";
inline constexpr std::string_view kEventResourceSet = "ResourceSet";
inline constexpr std::string_view kEventAppend = "Append";
inline constexpr std::string_view kEventResourceOverwritten = "ResourceOverwritten";
inline constexpr std::string_view kEventDebugResourceSet = "DebugResourceSet";
inline constexpr std::string_view kEventDebugResourceOverwritten =
    "DebugResourceOverwritten";
inline constexpr std::string_view kEventDebugResourceAppend = "DebugResourceAppend";
inline constexpr std::string_view kEventMessage = "Message";
inline constexpr std::string_view kEventNewAdapterAdded = "NewAdapterAdded";
// Events that carry only a detail (DetailOnly).
inline constexpr std::string_view kEventReadWaitStarted = "ReadWaitStarted";
inline constexpr std::string_view kEventReadWaitEnded = "ReadWaitEnded";
inline constexpr std::string_view kEventSlotWaitStarted = "SlotWaitStarted";
inline constexpr std::string_view kEventToolStarted = "ToolStarted";
// A cached tool run: its recorded result was used ("Up to date: ..."), or
// the tool runs ("Running: <what changed>").
inline constexpr std::string_view kEventUpToDate = "UpToDate";
inline constexpr std::string_view kEventCacheMiss = "CacheMiss";

// One thing the program reports while it runs. A plain value: copied when
// recorded and when delivered to listeners.
struct AuditEvent {
  // "Tandor", an adapter's name or a front-end source label. May be empty
  // until the adapter's state fills in the adapter's name.
  std::string Reporter;
  // When the event was made, on the local clock.
  LocalTime Time;
  std::string EventType;
  std::string Message;
  std::string Level;
  // What the views of a run need beyond the line form; shared, as an event
  // is copied for every listener. Never printed.
  std::shared_ptr<const EventDetail> Detail;
  // The event exists for its detail only: it has no line, and the console
  // and the log file leave it out, so that views of a run that need it cost
  // the text listeners nothing and change none of their lines.
  bool DetailOnly = false;

  // The detail of kind T, or null.
  template <typename T>
  const T* detail() const {
    return Detail ? std::get_if<T>(Detail.get()) : nullptr;
  }

  // The one-line form, without a line end:
  //   "<time> [<Reporter>] <Message>"            for level "OUTPUT",
  //   "<time> [<Reporter>] <Level>: <Message>"   for every other level,
  // with the time as FormatEventTime writes it. The event type is not shown.
  std::string String() const;
};

// Catalogue constructors. Each returns an event stamped with the current time.

// "AdapterFailed", ERROR, no reporter: "Adapter failed: <err>", or
// "Adapter failed: Unknown error" when `err` holds no error.
AuditEvent AdapterFailedEvent(const Error& err);
// "AdapterFinished", INFO, no reporter: "Adapter finished".
AuditEvent AdapterFinishedEvent();
// "AdapterSkipped", INFO, no reporter: "Adapter Skipped".
AuditEvent AdapterSkippedEvent();
// "AdapterStarted", INFO, no reporter: "Starting Adapter".
AuditEvent AdapterStartedEvent();
// "IllegalGet", ERROR, reported by `adapter`:
// "Adapter attempted to get a resource it does not consume: <resource>".
AuditEvent IllegalGetEvent(std::string_view adapter, std::string_view resource);

// The resource events name whoever set the value as reporter: an adapter's
// name or a front-end source label ("Command line argument", ...).

// "ResourceSet", INFO: "Provided value for resource '<resource>'".
AuditEvent ResourceSetEvent(std::string_view adapter, std::string_view resource);
// "Append", INFO: "Added entry to resource '<resource>'".
AuditEvent ResourceAppendEvent(std::string_view adapter, std::string_view resource);
// "ResourceOverwritten", WARNING: "Resource '<resource>' has been overwritten".
AuditEvent ResourceOverWriteEvent(std::string_view adapter,
                                  std::string_view resource);

// The debug twins carry the value in its default text form ("%v"), unless
// `is_sensitive`: then the message is exactly that of the plain twin, with no
// trace of the value, while type and level stay those of the debug event.

// "DebugResourceSet", DEBUG: "Provided value '<value>' for resource '<resource>'".
AuditEvent DebugSetEvent(std::string_view adapter, std::string_view resource,
                         const Value& value, bool is_sensitive);
// "DebugResourceOverwritten", DEBUG:
// "Resource '<resource>' has been overwritten with value '<value>'".
AuditEvent DebugOverWriteEvent(std::string_view adapter, std::string_view resource,
                               const Value& value, bool is_sensitive);
// "DebugResourceAppend", DEBUG: "Added entry '<value>' to resource '<resource>'".
AuditEvent DebugAppendEvent(std::string_view adapter, std::string_view resource,
                            const Value& value, bool is_sensitive);

// "NewAdapterAdded", INFO, reported by `reporter` (the adapter that asked for
// the new one, or "Tandor"): "New adapter loaded: <adapter>".
AuditEvent NewAdapterAddedEvent(std::string_view reporter, std::string_view adapter);

// "Message" events: log texts of the manager and the adapter states (levels
// INFO, WARNING, ERROR, reporter "Tandor" or the adapter), and tool output
// lines (level OUTPUT, reporter the adapter). `message` is used as is.
AuditEvent MessageEvent(std::string_view reporter, std::string_view level,
                        std::string_view message);

// The detail of a set of `resource` to `value`: its text ("%v") cut to
// kValueTextLimit characters, or none when the resource is sensitive.
ValueDetail ResourceValueDetail(std::string_view resource, std::string_view type,
                                bool sensitive, const Value& value);

// `event` with `detail` attached.
AuditEvent WithDetail(AuditEvent event, EventDetail detail);

// Detail-only events (no line; see AuditEvent::DetailOnly), level INFO.
// "ReadWaitStarted", reported by `adapter`: its read of `resource` waits.
AuditEvent ReadWaitStartedEvent(std::string_view adapter, std::string_view resource);
// "ReadWaitEnded", reported by `adapter`: its read of `resource` that waited
// is answered, by the set of `setter` (empty: by an error).
AuditEvent ReadWaitEndedEvent(std::string_view adapter, std::string_view resource,
                              std::string_view setter);
// "SlotWaitStarted", no reporter: the adapter's tool waits for a slot.
AuditEvent SlotWaitStartedEvent();
// "ToolStarted", no reporter: the adapter's tool is started. Detail only for
// a local process; a job of a cluster has the INFO line
// "Slurm job <id> started on <nodes> after <seconds> s in the queue".
AuditEvent ToolStartedEvent(ToolRunDetail detail);

}  // namespace tandor

#endif  // TANDOR_AUDIT_AUDIT_EVENT_H_
