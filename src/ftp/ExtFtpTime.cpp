#include "ftp/ExtFtpTime.h"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace tessary {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

const std::int64_t kEpochDay = DaysFromCivil(1899, 12, 30);  // day 0 of date-time values

// Milliseconds since 1899-12-30 00:00 on a continuous scale. Date-time values
// below zero keep a positive time of day after their negative day number.
std::int64_t ToMs(double value) {
  double day = std::trunc(value);
  double frac = std::fabs(value - day);
  return static_cast<std::int64_t>(day) * kMsPerDay + std::llround(frac * kMsPerDay);
}

double FromMs(std::int64_t ms) {
  std::int64_t day = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
  std::int64_t rest = ms - day * kMsPerDay;
  double frac = static_cast<double>(rest) / kMsPerDay;
  return day >= 0 ? static_cast<double>(day) + frac : static_cast<double>(day) - frac;
}

double FromTm(const std::tm& tm, int ms) {
  std::int64_t days = DaysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                    static_cast<unsigned>(tm.tm_mday)) -
                      kEpochDay;
  return FromMs(days * kMsPerDay + ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000LL + ms);
}

}  // namespace

double NowDateTime() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&secs, &local);
  return FromTm(local, static_cast<int>(ms % 1000));
}

double FtpTimeToDateTime(const FtpTime& time) {
  std::int64_t days =
      DaysFromCivil(time.year, static_cast<unsigned>(time.month), static_cast<unsigned>(time.day)) -
      kEpochDay;
  return FromMs(days * kMsPerDay + ((time.hour * 60LL + time.minute) * 60 + time.second) * 1000 +
                time.millisecond);
}

FtpTime DateTimeToFtpTime(double value) {
  std::int64_t ms = ToMs(value);
  std::int64_t day = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
  std::int64_t rest = ms - day * kMsPerDay;
  FtpTime t;
  CivilFromDays(day + kEpochDay, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600000);
  t.minute = static_cast<int>(rest / 60000 % 60);
  t.second = static_cast<int>(rest / 1000 % 60);
  t.millisecond = static_cast<int>(rest % 1000);
  return t;
}

std::time_t UtcDateTimeToUnix(double utc) {
  std::int64_t ms = ToMs(utc) + kEpochDay * kMsPerDay;  // now relative to 1970
  std::int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  return static_cast<std::time_t>(secs);
}

double UnixToUtcDateTime(std::time_t seconds) {
  return FromMs(static_cast<std::int64_t>(seconds) * 1000 - kEpochDay * kMsPerDay);
}

double UtcToLocalDateTime(double utc) {
  std::int64_t ms = ToMs(utc) + kEpochDay * kMsPerDay;
  std::int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  int rest = static_cast<int>(ms - secs * 1000);
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return utc;
  return FromTm(local, rest);
}

double LocalToUtcDateTime(double local) {
  FtpTime c = DateTimeToFtpTime(local);
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  tm.tm_isdst = -1;
  std::time_t t = mktime(&tm);
  return FromMs(static_cast<std::int64_t>(t) * 1000 + c.millisecond - kEpochDay * kMsPerDay);
}

}  // namespace tessary
