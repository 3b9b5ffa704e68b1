#include "base/clock.h"

#include <time.h>

#include <cstdio>
#include <mutex>

namespace tandor {
namespace {

using std::chrono::system_clock;

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed",
                                     "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The local calendar time of `t` and the nanoseconds within its second.
struct Broken {
  struct tm tm = {};
  long nanos = 0;
};

// The zone is loaded once, before any thread breaks a time down: glibc locks
// its own lazy loading, but race detectors cannot see that lock.
void LoadZoneOnce() {
  static std::once_flag once;
  std::call_once(once, [] { tzset(); });
}

Broken BreakDown(const LocalTime& t) {
  LoadZoneOnce();
  auto seconds = std::chrono::floor<std::chrono::seconds>(t.when);
  Broken b;
  b.nanos = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.when - seconds)
          .count());
  time_t tt = system_clock::to_time_t(system_clock::time_point(seconds));
  localtime_r(&tt, &b.tm);
  return b;
}

const char* Zone(const struct tm& tm) {
  return tm.tm_zone != nullptr ? tm.tm_zone : "";
}

}  // namespace

LocalTime Now() { return LocalTime{system_clock::now()}; }

std::string FormatEventTime(const LocalTime& t) {
  Broken b = BreakDown(t);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%04ld %s",
                b.tm.tm_year + 1900, b.tm.tm_mon + 1, b.tm.tm_mday,
                b.tm.tm_hour, b.tm.tm_min, b.tm.tm_sec, b.nanos / 100000,
                Zone(b.tm));
  return buf;
}

std::string FormatRfc1123(const LocalTime& t) {
  Broken b = BreakDown(t);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %s",
                kWeekdays[b.tm.tm_wday], b.tm.tm_mday, kMonths[b.tm.tm_mon],
                b.tm.tm_year + 1900, b.tm.tm_hour, b.tm.tm_min, b.tm.tm_sec,
                Zone(b.tm));
  return buf;
}

}  // namespace tandor
