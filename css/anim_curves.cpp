// Easing curves, interpolation of transforms and colours, and keyframe sampling.
#include "anim_internal.h"

#include <algorithm>
#include <cmath>

namespace {

double clamp01(double x)
{
  return std::clamp(x, 0.0, 1.0);
}

double steps(const qb_css_timing &t, double x)
{
  double n = t.steps < 1 ? 1 : t.steps;
  double s = std::floor(clamp01(x) * n);
  switch (t.steps_position) {
  case 1: // jump-start
    s += 1;
    break;
  case 2: // jump-none
    n = std::max(n, 2.0) - 1;
    break;
  case 3: // jump-both
    s += 1;
    n += 1;
    break;
  default: // jump-end
    break;
  }
  return s < 0 ? 0 : std::min(s, n) / n;
}

double bezier(double t, double p1, double p2)
{
  double u = 1 - t;
  return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

// Newton's method for the curve parameter whose x is `x`, starting at t = x.
double cubic_bezier(const qb_css_timing &c, double x)
{
  double t = x;
  for (int i = 0; i < 8; i++) {
    double error = bezier(t, c.x1, c.x2) - x;
    if (std::fabs(error) < 1e-6)
      break;
    double u = 1 - t;
    double slope = 6 * u * t * (c.x2 - c.x1) + 3 * u * u * c.x1 + 3 * t * t * (1 - c.x2);
    if (std::fabs(slope) < 1e-6)
      break;
    t = clamp01(t - error / slope);
  }
  return bezier(t, c.y1, c.y2);
}

// "ease" carries its control points; a record without them keeps the symmetric
// cubic curve.
double ease(const qb_css_timing &t, double x)
{
  if (t.x1 != 0 || t.y1 != 0 || t.x2 != 0 || t.y2 != 0)
    return cubic_bezier(t, x);
  return x < 0.5 ? 4 * x * x * x : 1 - std::pow(2 - 2 * x, 3) / 2;
}

guint8 lerp_byte(guint8 from, guint8 to, double p)
{
  double v = from + (static_cast<double>(to) - from) * p;
  return v < 0 ? 0 : static_cast<guint8>(std::min(v, 255.0) + 0.5);
}

bool same_shape(const qb_css_transform_list &a, const qb_css_transform_list &b)
{
  if (a.count != b.count)
    return false;
  for (int i = 0; i < a.count && i < QB_CSS_MAX_TRANSFORM_OPS; i++)
    if (a.ops[i].kind != b.ops[i].kind)
      return false;
  return true;
}

// The last stop at or below x and the first at or above it among the stops that
// `has` accepts; -1 where there is none.
template <typename Has> void bracket(const qb_css_keyframes *set, double x, Has has, int *prev, int *next)
{
  *prev = *next = -1;
  for (int i = 0; i < set->stop_count; i++) {
    if (!has(set->stops[i]))
      continue;
    if (set->stops[i].offset <= x)
      *prev = i;
    if (set->stops[i].offset >= x && *next < 0)
      *next = i;
  }
}

double span_fraction(const qb_css_keyframes *set, int prev, int next, double x)
{
  double span = set->stops[next].offset - set->stops[prev].offset;
  return span > 0 ? (x - set->stops[prev].offset) / span : 0;
}

void sample_colour(const qb_css_keyframes *set, double x, int qb_css_keyframe::*has, guint8 (qb_css_keyframe::*rgba)[4],
                   int *out_has, guint8 out[4])
{
  int prev, next;
  bracket(set, x, [has](const qb_css_keyframe &k) { return k.*has != 0; }, &prev, &next);
  if (prev < 0 && next < 0)
    return;
  *out_has = 1;
  if (prev >= 0 && next >= 0)
    qb_anim_lerp_color(set->stops[prev].*rgba, set->stops[next].*rgba, span_fraction(set, prev, next, x), out);
  else
    std::copy_n(set->stops[prev >= 0 ? prev : next].*rgba, 4, out);
}

} // namespace

double qb_anim_ease(const qb_css_timing *timing, double x)
{
  if (!timing)
    return clamp01(x);
  if (timing->kind == QB_CSS_TIMING_STEPS)
    return steps(*timing, x);
  if (x <= 0)
    return 0;
  if (x >= 1)
    return 1;
  switch (timing->kind) {
  case QB_CSS_TIMING_LINEAR:
    return x;
  case QB_CSS_TIMING_EASE_IN:
    return x * x;
  case QB_CSS_TIMING_EASE_OUT:
    return 1 - (1 - x) * (1 - x);
  case QB_CSS_TIMING_EASE_IN_OUT:
    return x < 0.5 ? 2 * x * x : 1 - 2 * (1 - x) * (1 - x);
  case QB_CSS_TIMING_CUBIC_BEZIER:
    return cubic_bezier(*timing, x);
  default:
    return ease(*timing, x);
  }
}

void qb_anim_lerp_transform(const qb_css_transform_list *from, const qb_css_transform_list *to,
                            qb_css_transform_list *out, double fraction)
{
  qb_css_transform_list result = *from;
  result.count = std::clamp(from->count, 0, QB_CSS_MAX_TRANSFORM_OPS);
  for (int i = 0; i < result.count; i++) {
    for (int k = 0; k < 6; k++) {
      double target = i < to->count ? to->ops[i].n[k] : 0;
      result.ops[i].n[k] = from->ops[i].n[k] + (target - from->ops[i].n[k]) * fraction;
    }
  }
  *out = result;
}

void qb_anim_lerp_color(const guint8 from[4], const guint8 to[4], double fraction, guint8 out[4])
{
  for (int i = 0; i < 4; i++)
    out[i] = lerp_byte(from[i], to[i], fraction);
}

void qb_anim_sample_keyframes(const qb_css_keyframes *set, double x, qb_anim_sample *out)
{
  *out = qb_anim_sample{};
  if (!set || set->stop_count < 1)
    return;
  int prev, next;
  bracket(set, x, [](const qb_css_keyframe &k) { return k.has_opacity != 0; }, &prev, &next);
  if (prev >= 0 || next >= 0) {
    out->has_opacity = 1;
    if (prev >= 0 && next >= 0) {
      double a = set->stops[prev].opacity, b = set->stops[next].opacity;
      out->opacity = a + (b - a) * span_fraction(set, prev, next, x);
    } else {
      out->opacity = set->stops[prev >= 0 ? prev : next].opacity;
    }
  }
  bracket(set, x, [](const qb_css_keyframe &k) { return k.has_transform != 0; }, &prev, &next);
  if (prev >= 0 || next >= 0) {
    out->has_transform = 1;
    if (prev >= 0 && next >= 0 && same_shape(set->stops[prev].transform, set->stops[next].transform))
      qb_anim_lerp_transform(&set->stops[prev].transform, &set->stops[next].transform, &out->transform,
                             span_fraction(set, prev, next, x));
    else
      out->transform = set->stops[prev >= 0 ? prev : next].transform;
  }
  sample_colour(set, x, &qb_css_keyframe::has_color, &qb_css_keyframe::color, &out->has_color, out->color);
  sample_colour(set, x, &qb_css_keyframe::has_background_color, &qb_css_keyframe::background_color,
                &out->has_background, out->background);
}
