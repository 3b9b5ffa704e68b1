#include "audit/audit_event.h"

#include <cmath>
#include <utility>

#include "base/float_text.h"
#include "base/format.h"

namespace tandor {
namespace {

AuditEvent MakeEvent(std::string_view reporter, std::string_view type,
                     std::string_view level, std::string message) {
  return AuditEvent{std::string(reporter), Now(), std::string(type), std::move(message),
                    std::string(level), nullptr, false};
}

AuditEvent DetailOnlyEvent(std::string_view reporter, std::string_view type,
                           EventDetail detail) {
  AuditEvent event = WithDetail(MakeEvent(reporter, type, kLevelInfo, ""), std::move(detail));
  event.DetailOnly = true;
  return event;
}

}  // namespace

std::string AuditEvent::String() const {
  std::string line = FormatEventTime(Time) + " [" + Reporter + "] ";
  // An empty Reporter still prints its brackets, as "[] ", so the line keeps its shape.
  if (Level != kLevelOutput) line += Level + ": ";
  return line + Message;
}

AuditEvent AdapterFailedEvent(const Error& err) {
  // The message is read only when `err` holds an error; a default-constructed Error takes the
  // fallback text.
  std::string cause = err ? err.message() : "Unknown error";
  return MakeEvent("", kEventAdapterFailed, kLevelError,
                   Format("Adapter failed: %s", cause));
}

AuditEvent AdapterFinishedEvent() {
  return MakeEvent("", kEventAdapterFinished, kLevelInfo, "Adapter finished");
}

AuditEvent AdapterSkippedEvent() {
  return MakeEvent("", kEventAdapterSkipped, kLevelInfo, "Adapter Skipped");
}

AuditEvent AdapterStartedEvent() {
  return MakeEvent("", kEventAdapterStarted, kLevelInfo, "Starting Adapter");
}

AuditEvent IllegalGetEvent(std::string_view adapter, std::string_view resource) {
  return MakeEvent(
      adapter, kEventIllegalGet, kLevelError,
      Format("Adapter attempted to get a resource it does not consume: %s", resource));
}

AuditEvent ResourceSetEvent(std::string_view adapter, std::string_view resource) {
  return MakeEvent(adapter, kEventResourceSet, kLevelInfo,
                   Format("Provided value for resource '%v'", resource));
}

AuditEvent ResourceAppendEvent(std::string_view adapter, std::string_view resource) {
  return MakeEvent(adapter, kEventAppend, kLevelInfo,
                   Format("Added entry to resource '%v'", resource));
}

AuditEvent ResourceOverWriteEvent(std::string_view adapter,
                                  std::string_view resource) {
  return MakeEvent(adapter, kEventResourceOverwritten, kLevelWarning,
                   Format("Resource '%v' has been overwritten", resource));
}

AuditEvent DebugSetEvent(std::string_view adapter, std::string_view resource,
                         const Value& value, bool is_sensitive) {
  // A sensitive value is not even passed to Format, so its text is never produced here. The
  // wording must stay equal to that of ResourceSetEvent.
  std::string message =
      is_sensitive ? Format("Provided value for resource '%v'", resource)
                   : Format("Provided value '%v' for resource '%v'", value, resource);
  return MakeEvent(adapter, kEventDebugResourceSet, kLevelDebug, std::move(message));
}

AuditEvent DebugOverWriteEvent(std::string_view adapter, std::string_view resource,
                               const Value& value, bool is_sensitive) {
  std::string message =
      is_sensitive
          ? Format("Resource '%v' has been overwritten", resource)
          : Format("Resource '%v' has been overwritten with value '%v'", resource, value);
  return MakeEvent(adapter, kEventDebugResourceOverwritten, kLevelDebug,
                   std::move(message));
}

AuditEvent DebugAppendEvent(std::string_view adapter, std::string_view resource,
                            const Value& value, bool is_sensitive) {
  // The value comes before the resource here, while DebugOverWriteEvent names the resource first;
  // the arguments must follow their own text.
  std::string message =
      is_sensitive ? Format("Added entry to resource '%v'", resource)
                   : Format("Added entry '%v' to resource '%s'", value, resource);
  return MakeEvent(adapter, kEventDebugResourceAppend, kLevelDebug,
                   std::move(message));
}

AuditEvent NewAdapterAddedEvent(std::string_view reporter, std::string_view adapter) {
  return MakeEvent(reporter, kEventNewAdapterAdded, kLevelInfo,
                   Format("New adapter loaded: %s", adapter));
}

AuditEvent MessageEvent(std::string_view reporter, std::string_view level,
                        std::string_view message) {
  // The text bypasses Format, so a tool line such as "100% done %s" is kept unchanged.
  return MakeEvent(reporter, kEventMessage, level, std::string(message));
}

ValueDetail ResourceValueDetail(std::string_view resource, std::string_view type,
                                bool sensitive, const Value& value) {
  ValueDetail detail{std::string(resource), std::string(type), sensitive, "", false};
  if (!sensitive) detail.text = CutToCharacters(Format("%v", value), kValueTextLimit, &detail.cut);
  return detail;
}

AuditEvent WithDetail(AuditEvent event, EventDetail detail) {
  event.Detail = std::make_shared<const EventDetail>(std::move(detail));
  return event;
}

AuditEvent ReadWaitStartedEvent(std::string_view adapter, std::string_view resource) {
  return DetailOnlyEvent(adapter, kEventReadWaitStarted, ReadWaitDetail{std::string(resource)});
}

AuditEvent ReadWaitEndedEvent(std::string_view adapter, std::string_view resource,
                              std::string_view setter) {
  return DetailOnlyEvent(adapter, kEventReadWaitEnded,
                         ReadAnswerDetail{std::string(resource), std::string(setter)});
}

AuditEvent SlotWaitStartedEvent() {
  return DetailOnlyEvent("", kEventSlotWaitStarted, SlotWaitDetail{});
}

AuditEvent ToolStartedEvent(ToolRunDetail detail) {
  if (detail.job_id.empty()) return DetailOnlyEvent("", kEventToolStarted, std::move(detail));
  double wait = std::round(detail.queue_wait_seconds.value_or(0) * 1000) / 1000;
  std::string message = Format("Slurm job %s started on %s after %s s in the queue",
                               detail.job_id, detail.nodes,
                               PlainNotation(ShortestDigits(wait)));
  return WithDetail(MakeEvent("", kEventToolStarted, kLevelInfo, std::move(message)),
                    std::move(detail));
}

}  // namespace tandor
