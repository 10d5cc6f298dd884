// Proleptic Gregorian day arithmetic on signed integers (the era-based
// days_from_civil / civil_from_days algorithms) and the ISO 8601 week calendar.
#include "qb_date.h"

// The result takes the sign of b, unlike %: for -1 and 7, r is -1 and becomes 6. b must not be
// zero.
int64_t qb_dt_floormod(int64_t a, int64_t b)
{
  int64_t r = a % b;
  if (r != 0 && ((r < 0) != (b < 0)))
    r += b;
  return r;
}

int64_t qb_dt_days_from_civil(int32_t year, int32_t month, int32_t day)
{
  // Years are counted from March, which puts the leap day last. For 1970-01-01: y 1969, era 4, yoe
  // 369, mp 10, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
  const int64_t y = month <= 2 ? int64_t{year} - 1 : int64_t{year};
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = month > 2 ? month - 3 : month + 9;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void qb_dt_civil_from_days(int64_t days, int32_t *year_out, int32_t *month_out, int32_t *day_out)
{
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The divisions take out the leap days before dividing by 365. Day 0 has doe 135080, so (135080
  // - 92 + 3 - 0) / 365 gives yoe 369.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year_out)
    *year_out = static_cast<int32_t>(year);
  if (month_out)
    *month_out = static_cast<int32_t>(month);
  if (day_out)
    *day_out = static_cast<int32_t>(day);
}

static bool is_leap_year(int64_t year)
{
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t qb_dt_days_in_month(int32_t year, int32_t month)
{
  static constexpr int32_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Zero days for a month out of range makes a day check against the result fail.
  if (month < 1 || month > 12)
    return 0;
  if (month == 2 && is_leap_year(year))
    return 29;
  return lengths[month - 1];
}

// Weekday-like offset of 31 December of the year (Gauss); 4 means Thursday.
static int64_t iso_p(int64_t y)
{
  return (y + y / 4 - y / 100 + y / 400) % 7;
}

int32_t qb_dt_iso_weeks_in_year(int32_t year)
{
  // A year has 53 weeks when it ends on a Thursday (2020) or starts on one, the year before ending
  // on a Wednesday (2032).
  return (iso_p(year) == 4 || iso_p(int64_t{year} - 1) == 3) ? 53 : 52;
}

int64_t qb_dt_iso_week1_monday(int32_t year)
{
  // Week 1 holds 4 January; day 0 was a Thursday, so (d + 3) mod 7 is 0 on Mondays.
  const int64_t jan4 = qb_dt_days_from_civil(year, 1, 4);
  // For 1970, jan4 is 3 and the offset 6, giving day -3, 29 December 1969. Earlier years need the
  // floored modulo because jan4 is negative.
  return jan4 - qb_dt_floormod(jan4 + 3, 7);
}
