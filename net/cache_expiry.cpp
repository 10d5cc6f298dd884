// Expiry of a cached response from its Cache-Control and Expires headers.
#include "qb_cache.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr gint64 kTenYears = 315360000;
constexpr gint64 kThirtyDays = 2592000;

gint64 now_seconds()
{
  return g_get_real_time() / G_USEC_PER_SEC;
}

// -2 when the value names none of the directives the cache honours.
gint64 expiry_from_cache_control(const char *value)
{
  if (strstr(value, "no-store"))
    return -1;
  if (strstr(value, "no-cache"))
    return 0;
  if (const char *max_age = strstr(value, "max-age")) {
    if (const char *equals = strchr(max_age, '=')) {
      gint64 seconds = g_ascii_strtoll(equals + 1, nullptr, 10);
      return now_seconds() + CLAMP(seconds, 0, kTenYears);
    }
  }
  if (strstr(value, "immutable"))
    return now_seconds() + kThirtyDays;
  return -2;
}

int month_number(const char *name)
{
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i)
    if (g_ascii_strcasecmp(name, kMonths[i]) == 0)
      return i + 1;
  return 0;
}

struct HttpDate {
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  char month[4] = {};
};

// The three date forms of HTTP/1.1: RFC 1123, RFC 850 and asctime.
bool scan_http_date(const char *text, HttpDate &date)
{
  char separator1 = 0, separator2 = 0;
  if (sscanf(text, "%d %3s %d %d:%d:%d", &date.day, date.month, &date.year, &date.hour, &date.minute, &date.second) ==
      6)
    return true;
  if (sscanf(text, "%d%c%3s%c%d %d:%d:%d", &date.day, &separator1, date.month, &separator2, &date.year, &date.hour,
             &date.minute, &date.second) == 8) {
    if (date.year <= 99)
      date.year += date.year < 70 ? 2000 : 1900;
    return true;
  }
  if (sscanf(text, "%3s %d %d:%d:%d %d", date.month, &date.day, &date.hour, &date.minute, &date.second, &date.year) ==
          6 &&
      month_number(date.month))
    return true;
  // NB: asctime dates begin with the weekday ("Sun Nov  6 08:49:37 1994"), which the
  // month-first pattern alone would read as the month.
  return sscanf(text, "%*3s %3s %d %d:%d:%d %d", date.month, &date.day, &date.hour, &date.minute, &date.second,
                &date.year) == 6;
}

gint64 parse_http_date(const char *value)
{
  const char *text = value;
  if (const char *comma = strchr(text, ','))
    text = comma + 1;
  while (*text == ' ')
    ++text;
  HttpDate date;
  if (!scan_http_date(text, date))
    return 0;
  int month = month_number(date.month);
  if (!month || date.year < 1970 || date.year > 9999 || date.day < 1 || date.day > 31 || date.hour < 0 ||
      date.hour > 23 || date.minute < 0 || date.minute > 59 || date.second < 0 || date.second > 60)
    return 0;
  if (!g_date_valid_dmy(static_cast<GDateDay>(date.day), static_cast<GDateMonth>(month),
                        static_cast<GDateYear>(date.year)))
    return 0;
  GDateTime *midnight = g_date_time_new_utc(date.year, month, date.day, 0, 0, 0);
  if (!midnight)
    return 0;
  gint64 unix_time = g_date_time_to_unix(midnight) + date.hour * 3600 + date.minute * 60 + date.second;
  g_date_time_unref(midnight);
  return MAX(unix_time, 0);
}

} // namespace

int64_t qb_cache_expiry_from_headers(const char *cache_control, const char *expires)
{
  if (cache_control) {
    gint64 from_directives = expiry_from_cache_control(cache_control);
    if (from_directives != -2)
      return from_directives;
  }
  if (!expires || !*expires)
    return 0;
  if (GDateTime *iso = g_date_time_new_from_iso8601(expires, nullptr)) {
    gint64 unix_time = g_date_time_to_unix(iso);
    g_date_time_unref(iso);
    return MAX(unix_time, 0);
  }
  return parse_http_date(expires);
}
