/*
 * Checks the one-line text of an event, the fields that the event-building functions fill, the
 * time they stamp and the detail made for a resource value. The first three tests share a fixture
 * whose suite setup pins the time zone before any of them runs; the last prints no time and stands
 * outside it. Apart from the time stamp test, each one walks a table of cases and compares exact
 * strings, so a change of wording has to be made here too.
 */
#include "audit/audit_event.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace tandor {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

class AuditEventTest : public ::testing::Test {
 protected:
  // Event times print in the local zone; fix it so the lines are exact.
  static void SetUpTestSuite() {
    // The 1 replaces a TZ inherited from the environment; with 0 the machine's own zone would win
    // and the expected lines would differ.
    setenv("TZ", "UTC", 1);
    // Makes the C library read TZ again, in case it has already set up its zone.
    tzset();
  }

  // 2024-03-05 14:03:07 plus `fraction`, UTC.
  static LocalTime At(std::chrono::microseconds fraction) {
    // sys_days counts whole days in UTC. Each addition moves to the finer unit, ending in
    // microseconds, so no part of the fraction is lost.
    auto day = sys_days{std::chrono::year{2024} / 3 / 5};
    return LocalTime{day + 14h + 3min + 7s + fraction};
  }
};

TEST_F(AuditEventTest, StringForms) {
  struct Case {
    std::string level;
    std::chrono::microseconds fraction;
    std::string want;
  };
  // 42100us is 0.0421 s, so the zero after the point has to survive, and 0us still prints four
  // digits. OUTPUT is the one level in these rows whose name is left out of the line.
  const std::vector<Case> cases = {
      {"OUTPUT", 42100us, "2024-03-05 14:03:07.0421 UTC [build] compiling a.c"},
      {"ERROR", 42100us, "2024-03-05 14:03:07.0421 UTC [build] ERROR: compiling a.c"},
      {"WARNING", 0us, "2024-03-05 14:03:07.0000 UTC [build] WARNING: compiling a.c"},
      // Further digits of the fraction are dropped, never carried.
      {"INFO", 999960us, "2024-03-05 14:03:07.9999 UTC [build] INFO: compiling a.c"},
  };
  for (const Case& c : cases) {
    AuditEvent event{"build", At(c.fraction), "Message", "compiling a.c", c.level, nullptr, false};
    EXPECT_EQ(event.String(), c.want) << c.level;
  }
}

TEST_F(AuditEventTest, CatalogueMessages) {
  // Prints as '[a b]', with a space between the elements, in the DebugSetEvent row.
  const Value list(std::vector<std::string>{"a", "b"});
  struct Case {
    AuditEvent event;
    std::string type, level, reporter, message;
  };
  // An Error built without a text still has to yield a readable message, hence the 'Unknown error'
  // row. The adapter events without a reporter expect an empty string there. In the sensitive rows
  // the wording closes up around the missing value, leaving no empty quotes.
  const std::vector<Case> cases = {
      {AdapterFailedEvent(Error("exit status 2")), "AdapterFailed", "ERROR", "",
       "Adapter failed: exit status 2"},
      {AdapterFailedEvent(Error()), "AdapterFailed", "ERROR", "",
       "Adapter failed: Unknown error"},
      {AdapterFinishedEvent(), "AdapterFinished", "INFO", "", "Adapter finished"},
      {AdapterSkippedEvent(), "AdapterSkipped", "INFO", "", "Adapter Skipped"},
      {AdapterStartedEvent(), "AdapterStarted", "INFO", "", "Starting Adapter"},
      {IllegalGetEvent("gen", "x.y"), "IllegalGet", "ERROR", "gen",
       "Adapter attempted to get a resource it does not consume: x.y"},
      {ResourceSetEvent("Command line argument", "x.y"), "ResourceSet", "INFO",
       "Command line argument", "Provided value for resource 'x.y'"},
      {ResourceAppendEvent("gen", "x.y"), "Append", "INFO", "gen",
       "Added entry to resource 'x.y'"},
      {ResourceOverWriteEvent("gen", "x.y"), "ResourceOverwritten", "WARNING", "gen",
       "Resource 'x.y' has been overwritten"},
      {DebugSetEvent("gen", "x.y", list, false), "DebugResourceSet", "DEBUG", "gen",
       "Provided value '[a b]' for resource 'x.y'"},
      {DebugOverWriteEvent("gen", "x.y", Value(int64_t{7}), false),
       "DebugResourceOverwritten", "DEBUG", "gen",
       "Resource 'x.y' has been overwritten with value '7'"},
      {DebugAppendEvent("gen", "x.y", Value(true), false), "DebugResourceAppend",
       "DEBUG", "gen", "Added entry 'true' to resource 'x.y'"},
      // Sensitive values never reach a message.
      {DebugSetEvent("gen", "x.y", Value("s3cret"), true), "DebugResourceSet", "DEBUG",
       "gen", "Provided value for resource 'x.y'"},
      {DebugOverWriteEvent("gen", "x.y", Value("s3cret"), true),
       "DebugResourceOverwritten", "DEBUG", "gen", "Resource 'x.y' has been overwritten"},
      {DebugAppendEvent("gen", "x.y", Value("s3cret"), true), "DebugResourceAppend",
       "DEBUG", "gen", "Added entry to resource 'x.y'"},
      {NewAdapterAddedEvent("Tandor", "lint"), "NewAdapterAdded", "INFO", "Tandor",
       "New adapter loaded: lint"},
      // Outside text is never taken as a format.
      {MessageEvent("gen", "OUTPUT", "100% done %s"), "Message", "OUTPUT", "gen",
       "100% done %s"},
  };
  for (const Case& c : cases) {
    // Adds the expected message to any failure in this round; the four checks alone would not tell
    // which row they belong to.
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.event.EventType, c.type);
    EXPECT_EQ(c.event.Level, c.level);
    EXPECT_EQ(c.event.Reporter, c.reporter);
    EXPECT_EQ(c.event.Message, c.message);
  }
}

// The stamped time cannot be predicted, so it is bracketed by two clock readings. The bounds are
// inclusive because a coarse clock may give the same value for all three. system_clock is not
// steady: setting it back during the test can make the comparison fail.
TEST_F(AuditEventTest, ConstructorsStampTheCurrentTime) {
  auto before = std::chrono::system_clock::now();
  AuditEvent event = AdapterFinishedEvent();
  auto after = std::chrono::system_clock::now();
  EXPECT_LE(before, event.Time.when);
  EXPECT_LE(event.Time.when, after);
}

TEST(EventDetailTest, ValueTextsAreCutByCharactersAndSecretsLeftOut) {
  struct Case {
    Value value;
    bool sensitive;
    std::string text;
    bool cut;
  };
  const std::string two_byte = "\xc3\xa9";  // one character, two bytes
  std::string long_text;
  for (int i = 0; i < 201; ++i) long_text += two_byte;
  // 201 characters of two bytes are one over kValueTextLimit, so 200 of them, 400 bytes, remain
  // and `cut` is set. Exactly 200 characters stay whole with `cut` false; a limit counted in bytes
  // would fail both rows. A sensitive value gives an empty text that does not count as cut.
  const std::vector<Case> cases = {
      {Value(std::vector<std::string>{"a", "b"}), false, "[a b]", false},
      {Value(long_text), false, long_text.substr(0, 400), true},
      {Value(long_text.substr(0, 400)), false, long_text.substr(0, 400), false},
      {Value("hush"), true, "", false},
  };
  for (const Case& c : cases) {
    ValueDetail detail = ResourceValueDetail("r", "string", c.sensitive, c.value);
    EXPECT_EQ(detail.text, c.text);
    EXPECT_EQ(detail.cut, c.cut);
    EXPECT_EQ(detail.sensitive, c.sensitive);
  }
}

}  // namespace
}  // namespace tandor
