#pragma once

// Date-time values (days since 1899-12-30, time of day as the fraction) as
// TExtFtp needs them: the present, a server's calendar time, and the change
// between UTC and the local zone (the TZ rules of the C library).

#include <ctime>

#include "ftp/FtpParsers.h"

namespace tessary {

// The present local time, to the millisecond.
double NowDateTime();
// A calendar time as a date-time value, without any zone change.
double FtpTimeToDateTime(const FtpTime& time);
// The calendar time of a date-time value (milliseconds rounded).
FtpTime DateTimeToFtpTime(double value);
// UTC to local time and back, following the zone's summer time.
double UtcToLocalDateTime(double utc);
double LocalToUtcDateTime(double local);
// Seconds since 1970 of a UTC date-time value, and back.
std::time_t UtcDateTimeToUnix(double utc);
double UnixToUtcDateTime(std::time_t seconds);

}  // namespace tessary
