// Progress and meter bars: twelve no-break spaces under a bar run whose value
// is the filled ratio (HTML § the progress element, § the meter element).
#include <algorithm>

#include "form_controls.h"

namespace qb::layout {

namespace {

// Each bar is ordinary text with a run laid over it: the spaces give it room in the line, and the
// run carries the ratio, colour and element. The text must be appended before the run, because the
// run ends at the current text length. Attributes are brought into range first, so the ratio of a
// bar with a value lies between 0 and 1.
constexpr int kBarNbsp = 12;

struct Rgb {
  guint8 r, g, b;
};
constexpr Rgb kMeterGreen{46, 157, 84};
constexpr Rgb kMeterAmber{208, 164, 31};
constexpr Rgb kMeterRed{196, 67, 60};

double number_attr_or(const qb_node *element, const char *name, double fallback)
{
  double v;
  return qb_layout_number_attr(element, name, &v) ? v : fallback;
}

guint64 append_bar_text(qb_inline_builder &b)
{
  guint64 start = b.text->len;
  for (int i = 0; i < kBarNbsp; i++)
    g_string_append(b.text, kNbsp);
  return start;
}

void add_bar_run(qb_inline_builder &b, int kind, guint64 start, double ratio, guint32 colour, qb_node *element)
{
  qb_box_add_run(b.runs, kind, start, b.text->len);
  // The run just added is the last one in the array, so its remaining fields are filled in there.
  auto &run = g_array_index(b.runs, qb_box_style_run, b.runs->len - 1);
  run.value = ratio;
  run.color = colour;
  run.element = element;
}

guint32 packed(Rgb c)
{
  // Red takes the lowest byte and full alpha the highest.
  return guint32(c.r) | (guint32(c.g) << 8) | (guint32(c.b) << 16) | (guint32(255) << 24);
}

// HTML § the meter element: the region of the value against the optimum region.
Rgb meter_colour(double value, double low, double high, double optimum)
{
  if (low <= optimum && optimum <= high)
    return low <= value && value <= high ? kMeterGreen : kMeterAmber;
  // With low 3, high 7 and optimum 1, a value of 2 is green, 5 amber and 9 red; an optimum above
  // high mirrors this.
  if (optimum < low)
    return value < low ? kMeterGreen : value <= high ? kMeterAmber : kMeterRed;
  return value > high ? kMeterGreen : value >= low ? kMeterAmber : kMeterRed;
}

} // namespace

void append_progress(qb_node *progress, qb_inline_builder &b)
{
  guint64 start = append_bar_text(b);
  double max = number_attr_or(progress, "max", 1);
  if (max <= 0)
    max = 1;
  double ratio = -1; // indeterminate
  // A value that is present but not a number counts as 0, not as indeterminate.
  if (qb_element_get_attr(progress, "value")) {
    double v = std::max(0.0, number_attr_or(progress, "value", 0));
    ratio = std::min(max, v) / max;
  }
  add_bar_run(b, QB_RUN_PROGRESS, start, ratio, 0, progress);
}

void append_meter(qb_node *meter, qb_inline_builder &b)
{
  guint64 start = append_bar_text(b);
  double min = number_attr_or(meter, "min", 0);
  // The order matters: max is raised to min, and high is held above low, so every clamp has
  // ordered bounds.
  double max = std::max(min, number_attr_or(meter, "max", 1));
  double value = std::clamp(number_attr_or(meter, "value", 0), min, max);
  double low = std::clamp(number_attr_or(meter, "low", min), min, max);
  double high = std::clamp(number_attr_or(meter, "high", max), low, max);
  double optimum = std::clamp(number_attr_or(meter, "optimum", min + (max - min) / 2), min, max);
  // Value 20 between 10 and 50 gives 0.25; an empty range gives a full bar instead of a division
  // by zero.
  double ratio = max > min ? (value - min) / (max - min) : 1;
  add_bar_run(b, QB_RUN_METER, start, ratio, packed(meter_colour(value, low, high, optimum)), meter);
}

} // namespace qb::layout
