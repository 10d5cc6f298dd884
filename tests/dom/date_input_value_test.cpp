// Input values by type, range state and step mismatch.
#include "form_test_tree.h"
#include "qb_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

// Checks how the text of an input becomes a number according to its type, and how step, min and
// max are judged on that number. The conversion test calls the converter directly, while the step
// and range tests build an element for each row, set step, min and max only where the row gives
// them, and free it afterwards. Text that does not convert is neither a step mismatch nor out of
// range. This constant turns day counts into the milliseconds that dates use.
constexpr double day_ms = 86400000.0;

struct conversion_case {
  const char *type;
  const char *value;
  std::optional<double> number; // nothing: does not convert
};

// Units differ by type: months since 1970-01 for month, milliseconds since midnight for time, and
// milliseconds since the epoch for date, week and datetime-local. So 2024-03 is 54 * 12 + 2 = 650,
// and 1970-W01 is its Monday, -3 * 86400000. Spaces around a number are dropped, but a date with a
// trailing space is refused, as is the time 12:30.5, whose first five characters would read as a
// time.
const conversion_case conversions[] = {
    // number and range
    {"number", "1e3", 1000},
    {"number", "  42.5 \t", 42.5},
    {"NUMBER", "-0.25", -0.25},
    {"range", "7", 7},
    {"number", "5px", std::nullopt},
    {"number", "inf", std::nullopt},
    {"number", "nan", std::nullopt},
    {"number", "", std::nullopt},
    {"number", " ", std::nullopt},
    // date
    {"date", "1970-01-01", 0},
    {"date", "1969-12-31", -day_ms},
    {"date", "2024-02-29", 19782 * day_ms},
    {"date", "02024-01-01", 19723 * day_ms},
    {"date", "275760-09-13", 100000000 * day_ms},
    {"date", "2023-02-29", std::nullopt},
    {"date", "2024-02-30", std::nullopt},
    {"date", "2024-2-29", std::nullopt},
    {"date", "0000-01-01", std::nullopt},
    {"date", "275761-01-01", std::nullopt},
    {"date", "2024-01-01 ", std::nullopt},
    // month
    {"month", "1970-01", 0},
    {"month", "1969-12", -1},
    {"month", "2024-03", 650},
    {"month", "2024-13", std::nullopt},
    {"month", "2024-1", std::nullopt},
    // week
    {"week", "1970-W01", -259200000},
    {"week", "2020-W53", (18260 + 52 * 7) * day_ms}, // week 1 starts Monday 2019-12-30, day 18260
    {"week", "2021-W53", std::nullopt},
    {"week", "2021-W00", std::nullopt},
    {"week", "1970-w01", std::nullopt},
    // time
    {"time", "23:59:59.9999", 86399999},
    {"time", "12:30:00.5", 45000500},
    {"time", "24:00", std::nullopt},
    {"time", "12:60", std::nullopt},
    {"time", "12:30:", std::nullopt},
    {"time", "12:30:5", std::nullopt},
    {"time", "12:30.5", std::nullopt},
    // datetime-local
    {"datetime-local", "2024-01-01T10:00", 19723 * day_ms + 36000000},
    {"datetime-local", "2024-01-01 10:00", 19723 * day_ms + 36000000},
    {"datetime-local", "2024-01-01t10:00", std::nullopt},
    {"datetime-local", "2024-01-01T10:00Z", std::nullopt},
    // types without a number
    {"text", "5", std::nullopt},
    {nullptr, "5", std::nullopt},
    {"date", nullptr, std::nullopt},
};

} // namespace

TEST(InputValue, ConvertsByType)
{
  for (const auto &c : conversions) {
    // No row expects this value, so an unwanted write shows up.
    double out = -12345;
    const int ok = qb_input_value_to_number(c.type, c.value, &out);
    const char *label = c.value ? c.value : "(null)";
    ASSERT_EQ(ok != 0, c.number.has_value()) << (c.type ? c.type : "(null)") << " " << label;
    EXPECT_EQ(out, c.number.value_or(-12345)) << label; // untouched on failure
    // A null output pointer asks only whether the text converts.
    EXPECT_EQ(qb_input_value_to_number(c.type, c.value, nullptr), ok) << label;
  }
}

namespace {

struct step_case {
  const char *type;
  const char *value;
  const char *step;
  // Also the base from which steps are counted; null leaves the attribute off.
  const char *min;
  bool mismatch;
};

// A row mismatches when q = (value - base) / step is not close enough to a whole number: 5 from
// base 2 in steps of 2 gives 1.5. Time steps are in seconds, so 10:00:30 gives 36030 / 60 = 600.5.
// Without min, weeks count from the Monday of 1970-W01; counted from day 0, 1970-W02 would start
// on day 4 and miss a whole step.
const step_case steps[] = {
    {"number", "0.3", "0.1", nullptr, false}, // q = 3 within the tolerance
    {"number", "5", "2", "2", true},
    {"number", "6", "2", "2", false},
    {"number", "1.5", nullptr, nullptr, true}, // default step 1
    {"number", "1.5", "any", nullptr, false},
    {"number", "1.5", "ANY", nullptr, false},
    {"number", "1.5", "0", nullptr, true}, // invalid steps fall back to 1
    {"number", "1.5", "-1", nullptr, true},
    {"number", "1.5", "abc", nullptr, true},
    {"number", "1.5", "0.5 ", nullptr, false},
    {"number", "3", nullptr, "0.5", true}, // base from min
    {"number", "3.5", nullptr, "0.5", false},
    {"number", "abc", "2", nullptr, false}, // no number, no mismatch
    {"range", "1e9", "1", nullptr, false},
    {"time", "10:00:30", nullptr, nullptr, true}, // default 60 s
    {"time", "10:00:30", "30", nullptr, false},
    // Far from the epoch the tolerance must stay below one step.
    {"datetime-local", "2024-01-01T10:00:30", nullptr, nullptr, true},
    {"datetime-local", "2024-01-01T10:01", nullptr, nullptr, false},
    {"number", "1000000000.5", nullptr, nullptr, true},
    {"date", "2024-01-03", "2", "2024-01-01", false},
    {"date", "2024-01-02", "2", "2024-01-01", true},
    {"week", "1970-W02", nullptr, nullptr, false},
    {"week", "1970-W03", "2", nullptr, false},
    {"week", "1970-W02", "2", nullptr, true},
    {"month", "1970-04", "3", nullptr, false},
    {"month", "1970-03", "3", nullptr, true},
    {"text", "1.5", "1", nullptr, false},            // the question does not apply
    {"number", "1.5", "1e308", nullptr, false},      // q is far below the tolerance
    {"date", "1970-01-02", "1e308", nullptr, false}, // step overflows in ms: no answer
};

} // namespace

TEST(InputValue, StepMismatch)
{
  for (const auto &c : steps) {
    qb_node *input = qbt_el("input", {{"type", c.type}, {"value", c.value}});
    if (c.step)
      qb_element_set_attr(input, "step", c.step);
    if (c.min)
      qb_element_set_attr(input, "min", c.min);
    EXPECT_EQ(qb_input_value_step_mismatch(input, c.value) != 0, c.mismatch)
        << c.type << " " << c.value << " step=" << (c.step ? c.step : "-") << " min=" << (c.min ? c.min : "-");
    qb_node_free(input);
  }
  // Both elements would mismatch as number inputs, with 3 / 2 = 1.5 and 0.5 / 1 = 0.5, so the 0
  // comes from the missing type and from the element name.
  qb_node *no_type = qbt_el("input", {{"step", "2"}});
  EXPECT_EQ(qb_input_value_step_mismatch(no_type, "3"), 0);
  qb_node *not_input = qbt_el("output", {{"type", "number"}});
  EXPECT_EQ(qb_input_value_step_mismatch(not_input, "0.5"), 0);
  qb_node_free(no_type);
  qb_node_free(not_input);
}

TEST(InputValue, RangeState)
{
  struct {
    const char *type, *value, *min, *max;
    // The result is 1 when the value itself converts, whatever the limits hold. Limits are
    // inclusive: 5 between 5 and 5 sets neither flag.
    int result, underflow, overflow;
  } cases[] = {
      {"number", "5", "10", nullptr, 1, 1, 0},
      {"number", "5", nullptr, "4", 1, 0, 1},
      {"number", "5", "5", "5", 1, 0, 0},
      {"number", "5", "x", "x", 1, 0, 0},          // unparsable limits report nothing
      {"range", "500", nullptr, nullptr, 1, 0, 0}, // no default maximum
      {"date", "2024-01-01", "2024-02-01", nullptr, 1, 1, 0},
      {"time", "09:00", nullptr, "08:30", 1, 0, 1},
      {"number", "abc", "10", nullptr, 0, 0, 0},
      {"text", "5", "10", nullptr, 0, 0, 0},
  };
  for (const auto &c : cases) {
    qb_node *input = qbt_el("input", {{"type", c.type}});
    if (c.min)
      qb_element_set_attr(input, "min", c.min);
    if (c.max)
      qb_element_set_attr(input, "max", c.max);
    // 7 is neither 0 nor 1, so the checks show that both flags are written even when the call
    // returns 0.
    int underflow = 7, overflow = 7;
    EXPECT_EQ(qb_input_value_range_state(input, c.value, &underflow, &overflow), c.result) << c.value;
    EXPECT_EQ(underflow, c.underflow) << c.value;
    EXPECT_EQ(overflow, c.overflow) << c.value;
    qb_node_free(input);
  }
  qb_node *div = qbt_el("div", {{"type", "number"}, {"min", "10"}});
  int underflow = 7;
  // 5 is below the min of 10, so a cleared flag shows that a div is not judged at all. Either flag
  // can be left out by passing null, as overflow is here.
  EXPECT_EQ(qb_input_value_range_state(div, "5", &underflow, nullptr), 0);
  EXPECT_EQ(underflow, 0);
  qb_node_free(div);
}
