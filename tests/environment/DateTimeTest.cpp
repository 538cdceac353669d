/*
 * Tests the conversions between calendar parts, day numbers with a fraction, and Unix times. Day 0
 * is 1899-12-30, which makes 1970-01-01 day 25569, and the time of day is the fraction. Tests that
 * need no time zone stand alone; the others use a fixture that sets TZ to a fixed rule for one
 * test and then puts the old value back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "environment/DateTime.h"

namespace tessary {
namespace {

// Central European time with summer time, spelled as a POSIX rule so that it
// needs no time-zone database.
class BerlinTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    hadTz_ = old != nullptr;
    // Copied now, because the setenv below may invalidate the pointer from getenv.
    if (hadTz_) oldTz_ = old;
    // POSIX offsets count westwards, so "CET-1" means UTC+1. Summer time runs from the last Sunday
    // in March to the last Sunday in October.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    // An empty TZ and an unset one mean different things, so the flag records which it was.
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

struct EncodeCase {
  TDateTimeParts parts;
  double value;
};

TEST(DateTime, EncodesCalendarDates) {
  // 1899-12-29 06:00 is day -1 plus a quarter day and is written -1.25; ordinary addition would
  // give -0.75.
  const EncodeCase cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},       {{1970, 1, 1, 0, 0, 0, 0}, 25569.0},
      {{1970, 1, 1, 12, 0, 0, 0}, 25569.5},    {{2000, 2, 29, 6, 0, 0, 0}, 36585.25},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},  // the fraction counts forward before day 0
      {{1601, 1, 1, 0, 0, 0, 0}, -109205.0},   {{1, 1, 1, 0, 0, 0, 0}, -693593.0},
      {{9999, 12, 31, 0, 0, 0, 0}, 2958465.0},
  };
  for (const auto& c : cases) {
    // No row expects -99, so a call that returns true without writing its result fails the
    // comparison.
    TDateTime v = -99;
    ASSERT_TRUE(TryEncodeDateTime(c.parts, v)) << c.value;
    EXPECT_DOUBLE_EQ(v, c.value);
    TDateTimeParts back;
    ASSERT_TRUE(TryDecodeDateTime(c.value, back));
    EXPECT_EQ(back, c.parts) << c.value;
  }
}

TEST(DateTime, RejectsInvalidParts) {
  // One field is out of range in each row. 1900 is divisible by 100 but not by 400, so it has no
  // 29 February.
  const TDateTimeParts bad[] = {
      {1900, 2, 29, 0, 0, 0, 0},   {2023, 13, 1, 0, 0, 0, 0}, {2023, 4, 31, 0, 0, 0, 0},
      {2023, 1, 1, 24, 0, 0, 0},   {2023, 1, 1, 0, 60, 0, 0}, {2023, 1, 1, 0, 0, 60, 0},
      {2023, 1, 1, 0, 0, 0, 1000}, {0, 1, 1, 0, 0, 0, 0},     {10000, 1, 1, 0, 0, 0, 0},
  };
  for (const auto& p : bad) {
    TDateTime v = 7;
    EXPECT_FALSE(TryEncodeDateTime(p, v)) << p.Year << "-" << p.Month << "-" << p.Day;
    // A refused call must leave the output as it was.
    EXPECT_EQ(v, 7);
  }
  TDateTimeParts p;
  EXPECT_FALSE(TryDecodeDateTime(NAN, p));
  // One day past 9999-12-31 (2958465); the next line is one day before 0001-01-01 (-693593).
  EXPECT_FALSE(TryDecodeDateTime(2958466.0, p));
  EXPECT_FALSE(TryDecodeDateTime(-693594.0, p));
}

TEST(DateTime, MillisecondsSurviveARoundTrip) {
  // Across leap years, both sides of day 0 and the last millisecond of a day.
  const int years[] = {1, 1600, 1899, 1900, 1970, 2000, 2024, 9999};
  // Near the year 9999 neighbouring doubles lie about 40 microseconds apart in this scale, so a
  // millisecond fits but is seldom exact. Decoding has to round, or 499 could come back as 498.
  const int ms[] = {0, 1, 499, 500, 999};
  for (int y : years) {
    for (int m : ms) {
      for (TDateTimeParts p :
           {TDateTimeParts{y, 2, 28, 23, 59, 59, m}, TDateTimeParts{y, 12, 31, 0, 0, 1, m},
            TDateTimeParts{y, 7, 15, 12, 30, 45, m}}) {
        TDateTime v;
        ASSERT_TRUE(TryEncodeDateTime(p, v));
        TDateTimeParts back;
        ASSERT_TRUE(TryDecodeDateTime(v, back));
        EXPECT_EQ(back, p) << y << " ms " << m;
      }
    }
  }
}

TEST_F(BerlinTime, LocalConversionsFollowSummerTime) {
  // The last row lies after the hour that occurs twice on the day of the change, so its local time
  // has a single UTC answer on the way back.
  const struct {
    time_t utc;
    TDateTimeParts local;
  } cases[] = {
      {1705312800, {2024, 1, 15, 11, 0, 0, 0}},  // 10:00 UTC in winter: +1
      {1719828000, {2024, 7, 1, 12, 0, 0, 0}},   // 10:00 UTC in summer: +2
      {1711846800, {2024, 3, 31, 3, 0, 0, 0}},   // first summer second (01:00 UTC)
      {1730001600, {2024, 10, 27, 5, 0, 0, 0}},  // after the change back (04:00 UTC)
  };
  for (const auto& c : cases) {
    TDateTimeParts parts;
    ASSERT_TRUE(TryDecodeDateTime(UnixToLocalDateTime(c.utc, 250000000), parts));
    TDateTimeParts expected = c.local;
    // The 250000000 ns passed in must appear as 250 ms; the way back starts from the table's own
    // parts and so expects no nanoseconds.
    expected.Millisecond = 250;
    EXPECT_EQ(parts, expected) << c.utc;

    TDateTime local;
    ASSERT_TRUE(TryEncodeDateTime(c.local, local));
    struct timespec ts {};
    ASSERT_TRUE(LocalDateTimeToUnix(local, ts));
    EXPECT_EQ(ts.tv_sec, c.utc);
    EXPECT_EQ(ts.tv_nsec, 0);
  }
}

TEST_F(BerlinTime, UtcConversionsIgnoreTheZone) {
  EXPECT_DOUBLE_EQ(UnixToUtcDateTime(43200), 25569.5);
  TDateTimeParts parts;
  ASSERT_TRUE(TryDecodeDateTime(UnixToUtcDateTime(1719828000, 5000000), parts));
  // Ten o'clock, where the local conversion of the same second gives twelve.
  EXPECT_EQ(parts, (TDateTimeParts{2024, 7, 1, 10, 0, 0, 5}));
  struct timespec ts {};
  ASSERT_TRUE(UtcDateTimeToUnix(25569.5, ts));
  EXPECT_EQ(ts.tv_sec, 43200);
  EXPECT_FALSE(UtcDateTimeToUnix(NAN, ts));
}

TEST_F(BerlinTime, NowIsLocalTime) {
  struct timespec before {};
  clock_gettime(CLOCK_REALTIME, &before);
  const TDateTime now = Now();
  struct timespec back {};
  ASSERT_TRUE(LocalDateTimeToUnix(now, back));
  EXPECT_LE(std::llabs(back.tv_sec - before.tv_sec), 2);
}

}  // namespace
}  // namespace tessary
