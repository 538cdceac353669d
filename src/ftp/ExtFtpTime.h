#pragma once

// Date-time conversions TExtFtp needs on top of environment/DateTime.h: a
// server's calendar time as a value, and UTC to local time and back (the C
// library's zone rules, summer time included).

#include "environment/DateTime.h"
#include "ftp/FtpParsers.h"

namespace tessary {

// 0 when the calendar time cannot be represented.
TDateTime FtpTimeToDateTime(const FtpTime& time);
// Both answer the value unchanged when it cannot be converted.
TDateTime UtcToLocalDateTime(TDateTime utc);
TDateTime LocalToUtcDateTime(TDateTime local);

}  // namespace tessary
