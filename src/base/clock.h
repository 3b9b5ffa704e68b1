#ifndef TANDOR_BASE_CLOCK_H_
#define TANDOR_BASE_CLOCK_H_

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace tandor {

// A point in time, kept with the local zone it was taken in.
struct LocalTime {
  std::chrono::system_clock::time_point when;
};

LocalTime Now();

// `t` (a clock reading, a file's time stamp) in nanoseconds since its epoch.
int64_t NanosOf(const timespec& t);

// "2006-01-02 15:04:05.0000 CET": local date and 24-hour time, exactly four
// digits of fraction (truncated, never rounded) and the zone abbreviation.
std::string FormatEventTime(const LocalTime& t);

// "Mon, 02 Jan 2006 15:04:05 CET" (the RFC 1123 layout with the zone
// abbreviation) for the tool log headers.
std::string FormatRfc1123(const LocalTime& t);

}  // namespace tandor

#endif  // TANDOR_BASE_CLOCK_H_
