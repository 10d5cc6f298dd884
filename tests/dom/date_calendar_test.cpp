// Calendar arithmetic and the date/time readers.
#include "qb_date.h"

#include <gtest/gtest.h>

#include <cstring>

// Checks calendar arithmetic on day numbers counted from 1970-01-01, and the readers that take
// digits, dates and times from the front of a string. Day conversions are checked against fixed
// numbers and against each other, and the week cases then use them to state their expected
// Mondays. A reader returns a pointer just past what it consumed, or null on failure, so the
// caller judges the rest of the text.
TEST(DateCalendar, FloorModTakesTheDivisorsSign)
{
  EXPECT_EQ(qb_dt_floormod(7, 3), 1);
  // The % operator gives -1 here, and adding the divisor gives 2. For 7 and -3 it gives 1, and 1 -
  // 3 = -2.
  EXPECT_EQ(qb_dt_floormod(-7, 3), 2);
  EXPECT_EQ(qb_dt_floormod(7, -3), -2);
  EXPECT_EQ(qb_dt_floormod(-6, 3), 0);
}

TEST(DateCalendar, DaysFromCivilAndBackAgree)
{
  // Years include a year 0: the last day of year -1 is 367 days before 0001-01-01, because the 366
  // days of leap year 0 lie between.
  struct {
    int y, m, d;
    int64_t days;
  } cases[] = {
      {1970, 1, 1, 0},    {1969, 12, 31, -1},         {2000, 3, 1, 11017},    {2024, 2, 29, 19782},
      {1, 1, 1, -719162}, {275760, 9, 13, 100000000}, {1600, 2, 29, -135081}, {-1, 12, 31, -719529},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(qb_dt_days_from_civil(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
    int32_t y = 0, m = 0, d = 0;
    qb_dt_civil_from_days(c.days, &y, &m, &d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
  // Round trip across four centuries, both sides of day 0.
  for (int64_t day = -150000; day <= 150000; day += 37) {
    int32_t y = 0, m = 0, d = 0;
    qb_dt_civil_from_days(day, &y, &m, &d);
    ASSERT_EQ(qb_dt_days_from_civil(y, m, d), day);
  }
}

TEST(DateCalendar, MonthLengthsAndIsoWeeks)
{
  EXPECT_EQ(qb_dt_days_in_month(2024, 2), 29);
  EXPECT_EQ(qb_dt_days_in_month(2023, 2), 28);
  // 1900 is divisible by 100 but not by 400, so it is no leap year, while 2000 is.
  EXPECT_EQ(qb_dt_days_in_month(1900, 2), 28);
  EXPECT_EQ(qb_dt_days_in_month(2000, 2), 29);
  EXPECT_EQ(qb_dt_days_in_month(2023, 4), 30);
  EXPECT_EQ(qb_dt_days_in_month(2023, 0), 0);
  EXPECT_EQ(qb_dt_days_in_month(2023, 13), 0);

  // ISO week 1 is the Monday-based week that holds January 4. A 53-week year spans 371 days, as
  // from 2019-12-30 to 2021-01-04.
  struct {
    int year, weeks;
    int64_t week1_monday;
  } weeks[] = {
      {1970, 53, -3}, // Monday 1969-12-29
      {2020, 53, qb_dt_days_from_civil(2019, 12, 30)},
      {2021, 52, qb_dt_days_from_civil(2021, 1, 4)},
      {2015, 53, qb_dt_days_from_civil(2014, 12, 29)},
      {2026, 53, qb_dt_days_from_civil(2025, 12, 29)},
  };
  for (const auto &w : weeks) {
    EXPECT_EQ(qb_dt_iso_weeks_in_year(w.year), w.weeks) << w.year;
    EXPECT_EQ(qb_dt_iso_week1_monday(w.year), w.week1_monday) << w.year;
  }
}

TEST(DateReaders, Digits)
{
  int32_t value = -1;
  const char *text = "12345x";
  // At least 2 and at most 4 digits are taken, so the 5 stays unread.
  EXPECT_EQ(qb_dt_rd_digits(text, 2, 4, &value), text + 4);
  EXPECT_EQ(value, 1234);
  value = -1;
  EXPECT_EQ(qb_dt_rd_digits("1x", 2, 2, &value), nullptr);
  EXPECT_EQ(value, -1); // not stored on failure
  // A long run read into an int saturates instead of overflowing.
  EXPECT_NE(qb_dt_rd_digits("99999999999999", 1, 14, &value), nullptr);
  EXPECT_EQ(value, INT32_MAX);
}

TEST(DateReaders, DatesAndTimes)
{
  // A five-digit year is accepted and the trailing x is left over, so 11 characters are consumed.
  struct {
    const char *text;
    bool valid;
    size_t consumed;
  } dates[] = {
      {"2024-02-29", true, 10}, {"2023-02-29", false, 0},       {"2024-2-29", false, 0},  {"02024-01-01x", true, 11},
      {"0000-01-01", false, 0}, {"1234567890-01-01", false, 0}, {"2024-00-10", false, 0},
  };
  for (const auto &c : dates) {
    int32_t y, m, d;
    const char *end = qb_dt_rd_date(c.text, &y, &m, &d);
    EXPECT_EQ(end != nullptr, c.valid) << c.text;
    if (end) {
      EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
    }
  }
  // Out-parameters keep what was read before a range check failed.
  int32_t y = 0, m = 0, d = 0;
  EXPECT_EQ(qb_dt_rd_date("2023-02-30", &y, &m, &d), nullptr);
  EXPECT_EQ(y, 2023);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(d, 30);

  // Decimals past the third are cut, not rounded: rounding 23:59:59.9999 would give 86400000,
  // which is already the next day.
  struct {
    const char *text;
    int32_t ms; // -1: invalid
  } times[] = {
      {"00:00", 0},
      {"23:59:59.9999", 86399999},
      {"12:30:00.5", 45000500},
      {"12:30:00.45", 45000450},
      {"24:00", -1},
      {"12:60", -1},
      {"12:30:", -1},
      {"12:30:5", -1},
      {"12:30:00.", -1},
      {"1:30", -1},
  };
  for (const auto &c : times) {
    int32_t ms = -1;
    const char *end = qb_dt_rd_time(c.text, &ms);
    EXPECT_EQ(end != nullptr, c.ms >= 0) << c.text;
    if (end) {
      EXPECT_EQ(ms, c.ms) << c.text;
      EXPECT_EQ(*end, '\0') << c.text;
    }
  }
  // A fraction needs seconds: the reader stops before ".5" and leaves it to the caller.
  int32_t ms = 0;
  const char *text = "12:30.5";
  EXPECT_EQ(qb_dt_rd_time(text, &ms), text + 5);
}
