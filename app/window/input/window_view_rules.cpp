// Rules of the page view: where the page-scrolling keys go, the find bar's label and
// the zoom steps.
#include "window_input_rules.h"

#include <gdk/gdk.h>

#include <algorithm>

namespace {

// Plain calculations that keep no state and touch no widget: callers pass in the current numbers
// and apply the scroll position, label or zoom they get back.
constexpr double kPageFraction = 0.9;
constexpr double kDefaultStep = 40;
constexpr double kLinesPerStep = 3;
constexpr double kZoomFactor = 1.1;
constexpr double kZoomMin = 0.4;
constexpr double kZoomMax = 5.0;

} // namespace

bool qb_scroll_key_target(guint keyval, GdkModifierType state, double value, double lower, double upper,
                          double page, double step, double *target)
{
  double line = kLinesPerStep * (step > 0 ? step : kDefaultStep);
  // Content shorter than the page would put the bottom above lower; the max keeps the range valid
  // for std::clamp below.
  double bottom = std::max(lower, upper - page);
  bool control = state & GDK_CONTROL_MASK;
  double to = value;
  switch (keyval) {
  case GDK_KEY_space:
    to = value + ((state & GDK_SHIFT_MASK) ? -kPageFraction : kPageFraction) * page;
    break;
  case GDK_KEY_Page_Down:
    to = value + kPageFraction * page;
    break;
  case GDK_KEY_Page_Up:
    to = value - kPageFraction * page;
    break;
  case GDK_KEY_Down:
    to = control ? value : value + line;
    break;
  case GDK_KEY_Up:
    to = control ? value : value - line;
    break;
  case GDK_KEY_Home:
    to = lower;
    break;
  case GDK_KEY_End:
    to = bottom;
    break;
  default:
    return false;
  }
  to = std::clamp(to, lower, bottom);
  // False also when the view is already at that edge or Control holds an arrow key; target is then
  // left unwritten.
  if (to == value)
    return false;
  *target = to;
  return true;
}

std::string qb_find_label(guint count, guint ordinal)
{
  if (count == 0)
    return "No matches";
  char text[64];
  // An ordinal of 0 means no current match, so only the total is given.
  if (ordinal > 0)
    g_snprintf(text, sizeof text, "%u of %u", ordinal, count);
  else
    g_snprintf(text, sizeof text, "%u match%s", count, count == 1 ? "" : "es");
  return text;
}

double qb_zoom_clamp(double zoom)
{
  return std::clamp(zoom, kZoomMin, kZoomMax);
}

double qb_zoom_step(double zoom, int direction)
{
  // Steps multiply, so at a limit they don't reverse exactly: 4.8 goes in to 5.0, then out to
  // about 4.55.
  return qb_zoom_clamp(direction > 0 ? zoom * kZoomFactor : zoom / kZoomFactor);
}
