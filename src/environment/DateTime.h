#pragma once

#include <cstdint>
#include <ctime>

// Date-time values: a double counting days since 30 December 1899, the time
// of day as the fraction (0.5 is noon). Before that day the whole part is
// negative and the fraction still counts forward from midnight, so 29
// December 1899, 06:00 is -1.25. Valid values span 0001-01-01 to 9999-12-31.

namespace tessary {

using TDateTime = double;

// 1 January 1970 as a date-time value.
inline constexpr TDateTime kUnixEpochDateTime = 25569.0;

struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
  bool operator==(const TDateTimeParts&) const = default;
};

// False (value untouched) when a part is out of range.
bool TryEncodeDateTime(const TDateTimeParts& parts, TDateTime& value);
// False when the value lies outside the valid span or is not a number.
bool TryDecodeDateTime(TDateTime value, TDateTimeParts& parts);

// Whole days since 1899-12-30 and milliseconds of the day of a value;
// false when out of range. The inverse of MakeDateTime.
bool SplitDateTime(TDateTime value, int64_t& day, int64_t& msOfDay);
TDateTime MakeDateTime(int64_t day, int64_t msOfDay);

// The present local time.
TDateTime Now();
// The present time in UTC.
TDateTime NowUtc();

// Without TZ set, the C library looks at the system's zone file again on
// every conversion of a local time (a file system call each); a run that
// compares thousands of file times pays for it. With TZ unset this sets it
// to that same file, so the zone read at start-up serves the whole run.
// Call once at start, before any thread starts.
void PinLocalTimeZone();

// A point in time (seconds and nanoseconds since 1970 UTC) as a local or a
// UTC calendar time, to the millisecond. 0 when it cannot be represented.
TDateTime UnixToLocalDateTime(time_t seconds, long nanoseconds = 0);
TDateTime UnixToUtcDateTime(time_t seconds, long nanoseconds = 0);

// The inverse: a local calendar time (the zone's rules of that date decide
// summer time) or a UTC calendar time to a point in time. False when the
// value is out of range.
bool LocalDateTimeToUnix(TDateTime value, struct timespec& time);
bool UtcDateTimeToUnix(TDateTime value, struct timespec& time);

// A UTC calendar time as local time and back (the C library's zone rules,
// summer time included). Both answer the value unchanged when it cannot be
// converted.
TDateTime UtcToLocalDateTime(TDateTime utc);
TDateTime LocalToUtcDateTime(TDateTime local);

}  // namespace tessary
