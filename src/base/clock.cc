#include "base/clock.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <mutex>
#include <string>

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

// Appends `value` (never negative here) in decimal with at least `width`
// digits, as printf's "%0*ld" does. Every event line and every tool run
// formats a time: this costs a fraction of a formatted print.
void AppendPadded(std::string& out, long value, int width) {
  char digits[24];
  const char* end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  out.append(static_cast<size_t>(std::max<long>(0, width - (end - digits))), '0');
  out.append(digits, static_cast<size_t>(end - digits));
}

// "15:04:05", the 24-hour time of day.
void AppendTimeOfDay(std::string& out, const struct tm& tm) {
  AppendPadded(out, tm.tm_hour, 2);
  out += ':';
  AppendPadded(out, tm.tm_min, 2);
  out += ':';
  AppendPadded(out, tm.tm_sec, 2);
}

}  // namespace

LocalTime Now() { return LocalTime{system_clock::now()}; }

int64_t NanosOf(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

std::string FormatEventTime(const LocalTime& t) {
  Broken b = BreakDown(t);
  std::string out;
  out.reserve(32);
  AppendPadded(out, b.tm.tm_year + 1900L, 4);
  out += '-';
  AppendPadded(out, b.tm.tm_mon + 1, 2);
  out += '-';
  AppendPadded(out, b.tm.tm_mday, 2);
  out += ' ';
  AppendTimeOfDay(out, b.tm);
  out += '.';
  AppendPadded(out, b.nanos / 100000, 4);
  out += ' ';
  out += Zone(b.tm);
  return out;
}

std::string FormatRfc1123(const LocalTime& t) {
  Broken b = BreakDown(t);
  std::string out;
  out.reserve(32);
  out += kWeekdays[b.tm.tm_wday];
  out += ", ";
  AppendPadded(out, b.tm.tm_mday, 2);
  out += ' ';
  out += kMonths[b.tm.tm_mon];
  out += ' ';
  AppendPadded(out, b.tm.tm_year + 1900L, 4);
  out += ' ';
  AppendTimeOfDay(out, b.tm);
  out += ' ';
  out += Zone(b.tm);
  return out;
}

}  // namespace tandor
