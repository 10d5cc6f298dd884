// The style engine's view of the device: viewport size and user preferences.
#include "qb_css.h"

namespace {

// The defaults, a 1000 by 800 viewport with both preferences at 0, are what the getters report
// until a setter has run.
struct environment {
  double viewport_width = 1000;
  double viewport_height = 800;
  int color_scheme = 0;   // 0 light, 1 dark
  int reduced_motion = 0; // 0 no-preference, 1 reduce
};

environment g_environment;

} // namespace

extern "C" void qb_css_set_viewport(double width, double height)
{
  // Each dimension is checked alone, and zero, negative or NaN input leaves the previous one in
  // place: (1200, 0) on the defaults gives 1200 by 800.
  if (width > 0)
    g_environment.viewport_width = width;
  if (height > 0)
    g_environment.viewport_height = height;
}

extern "C" double qb_css_viewport_w(void)
{
  return g_environment.viewport_width;
}
extern "C" double qb_css_viewport_h(void)
{
  return g_environment.viewport_height;
}

extern "C" void qb_css_set_color_scheme(int scheme)
{
  g_environment.color_scheme = scheme;
}
extern "C" int qb_css_get_color_scheme(void)
{
  return g_environment.color_scheme;
}

extern "C" void qb_css_set_reduced_motion(int reduce)
{
  g_environment.reduced_motion = reduce;
}
extern "C" int qb_css_get_reduced_motion(void)
{
  return g_environment.reduced_motion;
}
