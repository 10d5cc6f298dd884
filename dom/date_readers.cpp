// Readers of the HTML date and time microsyntaxes (HTML § dates and times):
// valid date strings and valid time strings, as used by the date-like input types.
#include "qb_date.h"

#include <climits>

static constexpr int32_t max_year = 275760;

static bool is_digit(char c)
{
  return c >= '0' && c <= '9';
}

const char *qb_dt_rd_digits(const char *text, int32_t min_count, int32_t max_count, int32_t *value_out)
{
  if (!text)
    return nullptr;
  int64_t value = 0;
  int32_t count = 0;
  while (count < max_count && is_digit(text[count])) {
    // Saturate so that a long run read into an int cannot overflow.
    value = value * 10 + (text[count] - '0');
    if (value > INT_MAX)
      value = INT_MAX;
    count++;
  }
  if (count < min_count)
    return nullptr;
  if (value_out)
    *value_out = static_cast<int32_t>(value);
  return text + count;
}

const char *qb_dt_rd_date(const char *text, int32_t *year_out, int32_t *month_out, int32_t *day_out)
{
  int32_t year = 0, month = 0, day = 0;
  const char *p = qb_dt_rd_digits(text, 4, 9, &year);
  if (year_out && p)
    *year_out = year;
  if (!p || *p != '-')
    return nullptr;
  p = qb_dt_rd_digits(p + 1, 2, 2, &month);
  if (month_out && p)
    *month_out = month;
  if (!p || *p != '-')
    return nullptr;
  p = qb_dt_rd_digits(p + 1, 2, 2, &day);
  if (day_out && p)
    *day_out = day;
  if (!p)
    return nullptr;
  if (year < 1 || year > max_year || month < 1 || month > 12)
    return nullptr;
  if (day < 1 || day > qb_dt_days_in_month(year, month))
    return nullptr;
  return p;
}

// The fraction after the seconds: at least one digit; the first three give the
// milliseconds, further digits are read and ignored.
static const char *read_fraction(const char *p, int32_t *ms_out)
{
  if (!is_digit(*p))
    return nullptr;
  int32_t ms = 0;
  int32_t scale = 100;
  while (is_digit(*p)) {
    ms += (*p - '0') * scale;
    scale /= 10;
    p++;
  }
  *ms_out = ms;
  return p;
}

const char *qb_dt_rd_time(const char *text, int32_t *ms_out)
{
  int32_t hours = 0, minutes = 0, seconds = 0, fraction = 0;
  const char *p = qb_dt_rd_digits(text, 2, 2, &hours);
  if (!p || *p != ':')
    return nullptr;
  p = qb_dt_rd_digits(p + 1, 2, 2, &minutes);
  if (!p)
    return nullptr;
  if (*p == ':') {
    p = qb_dt_rd_digits(p + 1, 2, 2, &seconds);
    if (!p)
      return nullptr;
    if (*p == '.') {
      p = read_fraction(p + 1, &fraction);
      if (!p)
        return nullptr;
    }
  }
  if (hours > 23 || minutes > 59 || seconds > 59)
    return nullptr;
  if (ms_out)
    *ms_out = (hours * 60 + minutes) * 60000 + seconds * 1000 + fraction;
  return p;
}
