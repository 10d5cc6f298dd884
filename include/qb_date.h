// Civil-calendar arithmetic and the readers of HTML date and time strings.
// Proleptic Gregorian, no time zones, no leap seconds; day numbers count days since
// 1970-01-01 (day 0), negative before it.
#pragma once

#include <glib.h>
#include <stdint.h>

G_BEGIN_DECLS

// a modulo b with the sign of b (b must not be 0).
int64_t qb_dt_floormod(int64_t a, int64_t b);

int64_t qb_dt_days_from_civil(int32_t year, int32_t month, int32_t day);
void qb_dt_civil_from_days(int64_t days, int32_t *year_out, int32_t *month_out, int32_t *day_out);

// 28..31; 0 for a month outside 1..12.
int32_t qb_dt_days_in_month(int32_t year, int32_t month);
// 52 or 53.
int32_t qb_dt_iso_weeks_in_year(int32_t year);
// Day number of the Monday of ISO week 1 of the year.
int64_t qb_dt_iso_week1_monday(int32_t year);

// Readers take a NUL-terminated text and return the position just past what they
// read, or NULL when the text does not start with a valid item. Out-parameters may
// hold partial values after a failure.
const char *qb_dt_rd_digits(const char *text, int32_t min_count, int32_t max_count, int32_t *value_out);
// YYYY-MM-DD with a 4- to 9-digit year in 1..275760.
const char *qb_dt_rd_date(const char *text, int32_t *year_out, int32_t *month_out, int32_t *day_out);
// HH:MM[:SS[.fraction]]; milliseconds since midnight.
const char *qb_dt_rd_time(const char *text, int32_t *ms_out);

G_END_DECLS
