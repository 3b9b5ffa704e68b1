/*
 * Checks the time formatters against exact strings, mostly for offsets from one fixed UTC instant,
 * so the expected text depends only on the zone in force. That zone is process-wide state: the
 * fixture sets it before each test, and a test may switch it again midway.
 */
#include "base/clock.h"

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tandor {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// Runs each test in a fixed zone (given by rule, so no zone files are needed)
// and restores the process's zone afterwards.
class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied because setenv may invalidate the pointer; an unset TZ stays nullopt, so TearDown can
    // tell it from an empty one.
    if (const char* tz = getenv("TZ")) saved_tz_ = tz;
    UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  }
  void TearDown() override {
    if (saved_tz_) {
      setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    // Needed after each change: the formatters load the zone only once per process.
    tzset();
  }
  // 2006-01-02 15:04:05 UTC plus `extra`.
  static LocalTime At(nanoseconds extra) {
    return LocalTime{system_clock::time_point(seconds(1136214245)) + extra};
  }

 private:
  std::optional<std::string> saved_tz_;
};

TEST_F(ClockTest, EventTimeHasFourTruncatedFractionDigits) {
  EXPECT_EQ(FormatEventTime(At(nanoseconds(0))), "2006-01-02 16:04:05.0000 CET");
  EXPECT_EQ(FormatEventTime(At(nanoseconds(42100000))), "2006-01-02 16:04:05.0421 CET");
  // 0.99996 s: dropped, never carried into the second.
  EXPECT_EQ(FormatEventTime(At(nanoseconds(999960000))), "2006-01-02 16:04:05.9999 CET");
}

TEST_F(ClockTest, ZoneAbbreviationFollowsDaylightSaving) {
  // 182 days on is 3 July, when the rule gives UTC+2: 15:04:05 becomes 17:04:05.
  EXPECT_EQ(FormatEventTime(At(seconds(182 * 86400))), "2006-07-03 17:04:05.0000 CEST");
}

TEST_F(ClockTest, TimesBeforeTheEpoch) {
  UseZone("UTC0");
  // Floors to second -1 with 500 ms left over; rounding toward zero would make the fraction
  // negative.
  LocalTime t{system_clock::time_point(std::chrono::milliseconds(-500))};
  EXPECT_EQ(FormatEventTime(t), "1969-12-31 23:59:59.5000 UTC");
}

TEST_F(ClockTest, Rfc1123Layout) {
  EXPECT_EQ(FormatRfc1123(At(nanoseconds(999999999))), "Mon, 02 Jan 2006 16:04:05 CET");
  UseZone("UTC0");
  EXPECT_EQ(FormatRfc1123(At(seconds(0))), "Mon, 02 Jan 2006 15:04:05 UTC");
}

TEST_F(ClockTest, NowIsTheSystemClock) {
  auto before = system_clock::now();
  LocalTime now = Now();
  EXPECT_LE(before, now.when);
  EXPECT_LE(now.when, system_clock::now());
}

}  // namespace
}  // namespace tandor
