// Conversion of an input's text value to its number by type (HTML § input type
// states): number and range as decimal numbers, the date-like types to milliseconds
// since the epoch (months counted in months since 1970-01), time to milliseconds
// since midnight.
#include "form_input_types.h"
#include "qb_date.h"
#include "qb_form.h"

#include <cmath>

// Products with day numbers stay below 2^53 for the years accepted here, so the double holds them
// exactly.
static constexpr double ms_per_day = 86400000.0;
static constexpr int32_t max_year = 275760;

static bool read_date(const char *value, double *out)
{
  int32_t year = 0, month = 0, day = 0;
  const char *end = qb_dt_rd_date(value, &year, &month, &day);
  // The reader stops after the day, so trailing text must be refused here.
  if (!end || *end != '\0')
    return false;
  *out = static_cast<double>(qb_dt_days_from_civil(year, month, day)) * ms_per_day;
  return true;
}

// YYYY-MM: months since 1970-01.
static bool read_month(const char *value, double *out)
{
  int32_t year = 0, month = 0;
  // Four to nine digits fit an int32_t; a tenth is left unread and fails the test for '-'.
  const char *p = qb_dt_rd_digits(value, 4, 9, &year);
  if (!p || *p != '-')
    return false;
  p = qb_dt_rd_digits(p + 1, 2, 2, &month);
  if (!p || *p != '\0')
    return false;
  // Digits alone do not bound the values, so the ranges are checked here. The subtraction below
  // makes 1970-01 month 0 and 1969-12 month -1.
  if (year < 1 || year > max_year || month < 1 || month > 12)
    return false;
  *out = static_cast<double>(int64_t{year} * 12 + month - 23641);
  return true;
}

// YYYY-Www: the Monday of that ISO week.
static bool read_week(const char *value, double *out)
{
  int32_t year = 0, week = 0;
  const char *p = qb_dt_rd_digits(value, 4, 9, &year);
  if (!p || p[0] != '-' || p[1] != 'W')
    return false;
  p = qb_dt_rd_digits(p + 2, 2, 2, &week);
  if (!p || *p != '\0')
    return false;
  // The last week depends on the year: 2020-W53 passes, 2021-W53 does not.
  if (year < 1 || year > max_year || week < 1 || week > qb_dt_iso_weeks_in_year(year))
    return false;
  // Week 1 adds nothing: 1970-W01 is day -3, and 1970-W02 is day 4, 5 January.
  const int64_t monday = qb_dt_iso_week1_monday(year) + int64_t{week - 1} * 7;
  *out = static_cast<double>(monday) * ms_per_day;
  return true;
}

static bool read_time(const char *value, double *out)
{
  // 12:30 gives 45000000; the reader admits no hour above 23, so the result stays below one day.
  int32_t ms = 0;
  const char *end = qb_dt_rd_time(value, &ms);
  if (!end || *end != '\0')
    return false;
  *out = ms;
  return true;
}

static bool read_datetime_local(const char *value, double *out)
{
  int32_t year = 0, month = 0, day = 0, ms = 0;
  const char *p = qb_dt_rd_date(value, &year, &month, &day);
  // Exactly one separator is skipped, a 'T' or a space. No time zone is applied:
  // 1970-01-02T00:00:01 gives 86401000.
  if (!p || (*p != 'T' && *p != ' '))
    return false;
  p = qb_dt_rd_time(p + 1, &ms);
  if (!p || *p != '\0')
    return false;
  *out = static_cast<double>(qb_dt_days_from_civil(year, month, day)) * ms_per_day + ms;
  return true;
}

static bool convert(qb_number_input_type type, const char *value, double *out)
{
  switch (type) {
  case qb_number_input_type::number:
  case qb_number_input_type::range:
    return qb_read_finite_decimal(value, out);
  case qb_number_input_type::date:
    return read_date(value, out);
  case qb_number_input_type::month:
    return read_month(value, out);
  case qb_number_input_type::week:
    return read_week(value, out);
  case qb_number_input_type::time:
    return read_time(value, out);
  case qb_number_input_type::datetime_local:
    return read_datetime_local(value, out);
  }
  // Reached only by a value outside the enumerators.
  return false;
}

int qb_input_value_to_number(const char *type, const char *value, double *out)
{
  // An unconvertible type, an empty value and a malformed one all return 0, so callers cannot tell
  // them apart.
  const auto kind = qb_number_input_type_from(type);
  if (!kind || !value || !*value)
    return 0;
  // Converted into a local first, so *out keeps its old value on failure; a null out just tests
  // whether the value converts.
  double number = 0;
  if (!convert(*kind, value, &number))
    return 0;
  if (out)
    *out = number;
  return 1;
}
