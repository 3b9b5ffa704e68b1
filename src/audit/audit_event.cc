/*
 * Builds the events the program reports and turns them into printable lines. The catalogue
 * functions choose type, level, reporter and message, then go through MakeEvent, which stamps the
 * time and copies the texts. An event therefore owns its strings and may outlive the views its
 * caller passed. String() works from the stored fields alone, so a line shows when the event was
 * made, not when it was printed.
 */
#include "audit/audit_event.h"

#include <utility>

#include "base/format.h"

namespace tandor {
namespace {

AuditEvent MakeEvent(std::string_view reporter, std::string_view type,
                     std::string_view level, std::string message) {
  // The initialiser is positional and follows the field order of AuditEvent, where Message comes
  // before Level, the reverse of the parameters here. Four of the five fields are strings, so a
  // swapped pair would still compile.
  return AuditEvent{std::string(reporter), Now(), std::string(type),
                    std::move(message), std::string(level)};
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

}  // namespace tandor
