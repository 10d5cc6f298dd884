// Range and step constraints of numeric inputs (HTML § the min and max attributes,
// § the step attribute): underflow, overflow and step mismatch.
#include "form_input_types.h"
#include "qb_form.h"

#include <algorithm>
#include <cmath>

static constexpr double step_tolerance = 1e-12;

int qb_input_value_range_state(const qb_node *element, const char *value, int *underflow, int *overflow)
{
  if (underflow)
    *underflow = 0;
  if (overflow)
    *overflow = 0;
  if (!qb_node_is_element_named(element, "input"))
    return 0;
  const char *type = qb_element_get_attr(element, "type");
  double number = 0;
  if (!qb_input_value_to_number(type, value, &number))
    return 0;
  double limit = 0;
  if (underflow && qb_input_value_to_number(type, qb_element_get_attr(element, "min"), &limit))
    *underflow = limit > number;
  if (overflow && qb_input_value_to_number(type, qb_element_get_attr(element, "max"), &limit))
    *overflow = limit < number;
  return 1;
}

// The `step` attribute as a positive finite number followed by nothing but spaces
// and tabs; anything else falls back to the type's default.
static double step_attribute_or(const char *text, double fallback)
{
  double step = 0;
  if (!text || !qb_read_finite_decimal(text, &step) || step <= 0)
    return fallback;
  return step;
}

int qb_input_value_step_mismatch(const qb_node *element, const char *value)
{
  if (!qb_node_is_element_named(element, "input"))
    return 0;
  const char *type = qb_element_get_attr(element, "type");
  const auto kind = qb_number_input_type_from(type);
  if (!kind)
    return 0;
  const char *step_text = qb_element_get_attr(element, "step");
  if (step_text && g_ascii_strcasecmp(step_text, "any") == 0)
    return 0;
  double number = 0;
  if (!qb_input_value_to_number(type, value, &number))
    return 0;
  const qb_step_rule rule = qb_step_rule_for(*kind);
  const double step = step_attribute_or(step_text, rule.default_step) * rule.scale;
  if (!std::isfinite(step) || step <= 0)
    return 0;
  double base = rule.default_base;
  if (!qb_input_value_to_number(type, qb_element_get_attr(element, "min"), &base))
    base = rule.default_base;
  // A relative tolerance lets decimal steps such as 0.1 survive binary rounding.
  // NB: it is 1e-12 rather than 1e-7: a datetime-local value of today is some 3e7
  // minutes from the epoch, and 1e-7 of that is three whole steps, so no mismatch
  // would ever show. 1e-12 still sits far above the rounding error of one division.
  const double q = (number - base) / step;
  return std::fabs(q - std::round(q)) > std::max(std::fabs(q), 1.0) * step_tolerance;
}
