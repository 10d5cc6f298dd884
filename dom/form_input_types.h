// The input types whose value is a number, with their step rules; shared by the
// value conversion and the step-mismatch test.
#pragma once

#include <glib.h>

#include <cmath>
#include <optional>

enum class qb_number_input_type { number, range, date, month, week, time, datetime_local };

struct qb_step_rule {
  double default_step;
  double scale; // one step unit in the value's units
  double default_base;
};

// The type for an input's `type` text (ASCII case-insensitive); nothing for NULL or
// any other type.
inline std::optional<qb_number_input_type> qb_number_input_type_from(const char *type)
{
  if (!type)
    return std::nullopt;
  static constexpr struct {
    const char *name;
    qb_number_input_type type;
  } names[] = {
      {"number", qb_number_input_type::number},
      {"range", qb_number_input_type::range},
      {"date", qb_number_input_type::date},
      {"month", qb_number_input_type::month},
      {"week", qb_number_input_type::week},
      {"time", qb_number_input_type::time},
      {"datetime-local", qb_number_input_type::datetime_local},
  };
  for (const auto &entry : names) {
    if (g_ascii_strcasecmp(type, entry.name) == 0)
      return entry.type;
  }
  return std::nullopt;
}

inline qb_step_rule qb_step_rule_for(qb_number_input_type type)
{
  switch (type) {
  case qb_number_input_type::number:
  case qb_number_input_type::range:
  case qb_number_input_type::month:
    return {1, 1, 0};
  case qb_number_input_type::date:
    return {1, 86400000.0, 0};
  case qb_number_input_type::week:
    // The base is Monday 1969-12-29, the start of the week that holds day 0.
    return {1, 604800000.0, -259200000.0};
  case qb_number_input_type::time:
  case qb_number_input_type::datetime_local:
    return {60, 1000.0, 0};
  }
  return {1, 1, 0};
}

// A finite decimal number as g_ascii_strtod reads it (locale-independent, leading
// white space skipped), followed by nothing but spaces and tabs.
inline bool qb_read_finite_decimal(const char *text, double *out)
{
  char *end = nullptr;
  const double number = g_ascii_strtod(text, &end);
  if (end == text)
    return false;
  while (*end == ' ' || *end == '\t')
    end++;
  if (*end != '\0' || !std::isfinite(number))
    return false;
  *out = number;
  return true;
}
