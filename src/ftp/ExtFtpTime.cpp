/*
 * Turns calendar fields into a date-time value, and shifts values between UTC and local time by
 * way of Unix seconds and nanoseconds.
 */
#include "ftp/ExtFtpTime.h"

#include <ctime>

namespace tessary {

TDateTime FtpTimeToDateTime(const FtpTime& time) {
  // Filled by position, so this order must match how TDateTimeParts takes its values.
  TDateTimeParts parts{time.year,   time.month,  time.day,        time.hour,
                       time.minute, time.second, time.millisecond};
  TDateTime value = 0;
  return TryEncodeDateTime(parts, value) ? value : 0;
}

TDateTime UtcToLocalDateTime(TDateTime utc) {
  struct timespec point {};
  if (!UtcDateTimeToUnix(utc, point)) return utc;
  return UnixToLocalDateTime(point.tv_sec, point.tv_nsec);
}

TDateTime LocalToUtcDateTime(TDateTime local) {
  struct timespec point {};
  if (!LocalDateTimeToUnix(local, point)) return local;
  return UnixToUtcDateTime(point.tv_sec, point.tv_nsec);
}

}  // namespace tessary
