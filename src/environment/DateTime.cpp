/*
 * Converts date-time values to and from calendar parts and Unix time. A value is split into a day
 * number and milliseconds of the day, and the civil calendar functions turn the day into year,
 * month and day. Conversions with Unix time go through struct tm, where the C library applies the
 * zone rules, and those between local time and UTC go through a Unix time in the middle.
 */
#include "environment/DateTime.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tessary {

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kUnixEpochDay = 25569;  // 1970-01-01 in days since 1899-12-30
constexpr int64_t kMinDay = -693593;      // 0001-01-01
constexpr int64_t kMaxDay = 2958465;      // 9999-12-31

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (H. Hinnant's civil calendar algorithms).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end: January and February belong
  // to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the days in 400 years, and 719468 the days from 1 March of year 0 to 1970-01-01. For
  // that date era is 4 and doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of the day count before dividing by 365, so that the last day of a
  // leap year does not fall into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Uses the month just computed, so m must be set before y; January and February go back to the
  // later calendar year.
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

TDateTime FromTm(const struct tm& tm, long nanoseconds) {
  // A leap second (60) is stored as 59, since TryEncodeDateTime rejects it. Nanoseconds are cut,
  // not rounded, to milliseconds: 1999999 becomes 1.
  TDateTimeParts p{tm.tm_year + 1900,
                   tm.tm_mon + 1,
                   tm.tm_mday,
                   tm.tm_hour,
                   tm.tm_min,
                   tm.tm_sec > 59 ? 59 : tm.tm_sec,
                   static_cast<int>(nanoseconds / 1000000)};
  TDateTime value = 0;
  return TryEncodeDateTime(p, value) ? value : 0;
}

bool ToTm(TDateTime value, struct tm& tm, long& nanoseconds) {
  TDateTimeParts p;
  if (!TryDecodeDateTime(value, p)) return false;
  tm = {};
  tm.tm_year = p.Year - 1900;
  tm.tm_mon = p.Month - 1;
  tm.tm_mday = p.Day;
  tm.tm_hour = p.Hour;
  tm.tm_min = p.Minute;
  tm.tm_sec = p.Second;
  nanoseconds = static_cast<long>(p.Millisecond) * 1000000;
  return true;
}

}  // namespace

TDateTime MakeDateTime(int64_t day, int64_t msOfDay) {
  const double time = static_cast<double>(msOfDay) / kMsPerDay;
  // The time moves a negative value away from zero: day -1 at 06:00 is -1 - 0.25 = -1.25.
  return day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
}

bool SplitDateTime(TDateTime value, int64_t& day, int64_t& msOfDay) {
  // The bounds are one day wider because the fraction reaches beyond the whole day, as in
  // 2958465.5. They also keep the cast below in range; the exact check is the last line.
  if (!std::isfinite(value) || value < kMinDay - 1 || value > kMaxDay + 1) return false;
  const double whole = std::trunc(value);
  day = static_cast<int64_t>(whole);
  // Rounding is needed as a double rarely holds a millisecond exactly; cutting could lose one. The
  // absolute value makes the time count forward on negative days too.
  msOfDay = std::llround(std::fabs(value - whole) * kMsPerDay);
  // For 0.999999999 the product is about 86399999.91, which rounds to a full day and becomes day
  // 1, 00:00. Without this step the hour would decode as 24.
  if (msOfDay >= kMsPerDay) {  // rounded up into the next day
    msOfDay -= kMsPerDay;
    ++day;
  }
  return day >= kMinDay && day <= kMaxDay;
}

bool TryEncodeDateTime(const TDateTimeParts& p, TDateTime& value) {
  // The month is checked before DaysInMonth uses it as an array index.
  if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1 ||
      p.Day > DaysInMonth(p.Year, p.Month) || p.Hour < 0 || p.Hour > 23 || p.Minute < 0 ||
      p.Minute > 59 || p.Second < 0 || p.Second > 59 || p.Millisecond < 0 || p.Millisecond > 999)
    return false;
  const int64_t day =
      DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day)) +
      kUnixEpochDay;
  const int64_t ms = ((p.Hour * 60LL + p.Minute) * 60 + p.Second) * 1000 + p.Millisecond;
  value = MakeDateTime(day, ms);
  return true;
}

bool TryDecodeDateTime(TDateTime value, TDateTimeParts& p) {
  int64_t day, ms;
  if (!SplitDateTime(value, day, ms)) return false;
  CivilFromDays(day - kUnixEpochDay, p.Year, p.Month, p.Day);
  p.Millisecond = static_cast<int>(ms % 1000);
  ms /= 1000;
  p.Second = static_cast<int>(ms % 60);
  ms /= 60;
  p.Minute = static_cast<int>(ms % 60);
  p.Hour = static_cast<int>(ms / 60);
  return true;
}

void PinLocalTimeZone() {
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
  // localtime_r is not required to read TZ itself, so the zone is loaded here.
  tzset();
}

TDateTime Now() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return UnixToLocalDateTime(ts.tv_sec, ts.tv_nsec);
}

TDateTime NowUtc() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return UnixToUtcDateTime(ts.tv_sec, ts.tv_nsec);
}

TDateTime UnixToLocalDateTime(time_t seconds, long nanoseconds) {
  struct tm tm {};
  if (localtime_r(&seconds, &tm) == nullptr) return 0;
  return FromTm(tm, nanoseconds);
}

TDateTime UnixToUtcDateTime(time_t seconds, long nanoseconds) {
  struct tm tm {};
  if (gmtime_r(&seconds, &tm) == nullptr) return 0;
  return FromTm(tm, nanoseconds);
}

bool LocalDateTimeToUnix(TDateTime value, struct timespec& time) {
  struct tm tm;
  long ns;
  if (!ToTm(value, tm, ns)) return false;
  tm.tm_isdst = -1;  // let the zone's rules for that date decide
  // mktime returns -1 both for a failure and for the last second before 1970 UTC. Clearing errno
  // first lets the check below tell them apart.
  errno = 0;
  const time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1) && errno != 0) return false;
  time.tv_sec = t;
  time.tv_nsec = ns;
  return true;
}

bool UtcDateTimeToUnix(TDateTime value, struct timespec& time) {
  struct tm tm;
  long ns;
  if (!ToTm(value, tm, ns)) return false;
  // timegm reads the fields as UTC, so the local zone plays no part.
  time.tv_sec = timegm(&tm);
  time.tv_nsec = ns;
  return true;
}

TDateTime UtcToLocalDateTime(TDateTime utc) {
  struct timespec point {};
  if (!UtcDateTimeToUnix(utc, point)) return utc;
  return UnixToLocalDateTime(point.tv_sec, point.tv_nsec);
}

TDateTime LocalToUtcDateTime(TDateTime local) {
  struct timespec point {};
  // When clocks go back, an hour of local time occurs twice; such a value maps to one of the two
  // moments, so a round trip from UTC may come back an hour off.
  if (!LocalDateTimeToUnix(local, point)) return local;
  return UnixToUtcDateTime(point.tv_sec, point.tv_nsec);
}

}  // namespace tessary
