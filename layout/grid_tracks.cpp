// Grid tracks and lines (CSS Grid 1 § 7.2, § 8.3, § 11): auto-repeat
// expansion, track sizing with fr, auto and minmax() minimums, and the reading
// of line-based placement texts. Every count is capped at 24 tracks.
#include <algorithm>
#include <math.h>
#include <string.h>

#include "grid_internal.h"

namespace qb::layout {

bool is_track_list(const qb_css_value *v)
{
  return v && v->kind == QB_CSS_VALUE_TRACK_LIST;
}
bool is_subgrid(const qb_css_value *v)
{
  return is_track_list(v) && v->tracks.subgrid;
}

// Gaps lie only between the tracks, so a span of 1 has none: tracks of 100 and 50 with a gap of 10
// make 160. The caller keeps first + span within the array.
double grid_area_width(const double *sizes, int first, int span, double gap)
{
  double w = 0;
  for (int j = first; j < first + span; j++)
    w += sizes[j];
  return w + double(span - 1) * gap;
}

namespace {

// The minimum of a minmax() track in px, or -1 when it has none.
double track_minimum(const qb_css_track &t, double available)
{
  if (!t.minmax)
    return -1;
  if (t.min_kind == QB_CSS_TRACK_PX)
    return t.min_value;
  if (t.min_kind == QB_CSS_TRACK_PERCENT)
    return t.min_value * available / 100;
  return -1;
}

// The size one repeated track contributes when counting repetitions.
double repeat_unit(const qb_css_track &t, double available)
{
  // The minimum goes before the size, so minmax(200px, 1fr) counts as 200. A track with neither in
  // px or percent counts as 1, which keeps the sum S above zero.
  double m = track_minimum(t, available);
  if (m > 0)
    return m;
  if (t.kind == QB_CSS_TRACK_PX && t.value > 0)
    return t.value;
  return 1;
}

} // namespace

GridTrackList qb_layout_grid_expand_tracks(const qb_css_value *v, double available, double gap)
{
  GridTrackList out;
  if (!is_track_list(v))
    return out;
  int count = CLAMP(v->tracks.count, 0, kMaxGridTracks);
  int rs = v->tracks.repeat_start, rl = v->tracks.repeat_length;
  if (v->tracks.repeat_mode == 0 || rl <= 0 || rs < 0 || rs + rl > count) {
    out.count = count;
    memcpy(out.items, v->tracks.items, sizeof(qb_css_track) * size_t(count));
    return out;
  }
  double S = 0;
  for (int i = rs; i < rs + rl; i++)
    S += repeat_unit(v->tracks.items[i], available);
  // A number n of repetitions needs n units and n - 1 gaps, so n is the floor of (available + gap)
  // / (unit + gap). With 1000 px, a gap of 20 and a unit of 200 that is 1020 / 220, so 4.
  double divisor = rl * gap + S;
  // NB: capped before the conversion; a tiny divisor must not overflow an int.
  int reps = divisor > 0 ? int(std::min(floor((available + gap) / divisor), double(kMaxGridTracks))) : 1;
  reps = std::max(reps, 1);
  // The repeat gives way so that the tracks after it still fit: with a limit of 24, one track
  // before, one after and a repeat length of 2, at most 11 repetitions remain.
  int after = count - rs - rl;
  if (rs + rl * reps + after > kMaxGridTracks)
    reps = std::max((kMaxGridTracks - rs - after) / rl, 1);
  auto push = [&](const qb_css_track &t) {
    if (out.count < kMaxGridTracks)
      out.items[out.count++] = t;
  };
  for (int i = 0; i < rs; i++)
    push(v->tracks.items[i]);
  for (int r = 0; r < reps; r++)
    for (int i = rs; i < rs + rl; i++)
      push(v->tracks.items[i]);
  for (int i = rs + rl; i < count; i++)
    push(v->tracks.items[i]);
  return out;
}

// `A` is the space without the gaps. The first loop sizes px and percent tracks and measured
// autos; what they leave goes to the fr tracks, or evenly to the autos when there is no fr.
// `sizes` is written only up to list.count.
void qb_layout_grid_size_tracks(const GridTrackList &list, const double *measured, double *sizes, double A)
{
  double used = 0, total_fr = 0, shrinkable_total = 0;
  double shrinkable[kMaxGridTracks] = {};
  int autos = 0;
  for (int i = 0; i < list.count; i++) {
    const qb_css_track &t = list.items[i];
    sizes[i] = 0;
    switch (t.kind) {
    case QB_CSS_TRACK_PX:
    case QB_CSS_TRACK_PERCENT: {
      sizes[i] = t.kind == QB_CSS_TRACK_PX ? t.value : t.value * A / 100;
      used += sizes[i];
      double m = track_minimum(t, A);
      if (m >= 0 && m < sizes[i])
        shrinkable[i] = sizes[i] - m;
      shrinkable_total += shrinkable[i];
      break;
    }
    case QB_CSS_TRACK_FR:
      total_fr += std::max(t.value, 0.0);
      break;
    case QB_CSS_TRACK_AUTO:
      autos++;
      if (measured) {
        sizes[i] = std::max(measured[i], 0.0);
        used += sizes[i];
      }
      break;
    }
  }
  double free = std::max(A - used, 0.0), shrink = 0;
  // When the tracks overflow, those with a lower minimum give way in proportion to their slack:
  // two minmax(100px, 200px) tracks in 300 overflow by 100, and each loses 50.
  if (used > A && shrinkable_total > 0) {
    shrink = std::min(shrinkable_total, used - A);
    free = std::max(A - (used - shrink), 0.0);
  }
  for (int i = 0; i < list.count; i++) {
    const qb_css_track &t = list.items[i];
    // With 300 free, tracks of 1fr and 2fr get 100 and 200.
    if (total_fr > 0 && t.kind == QB_CSS_TRACK_FR)
      sizes[i] = std::max(t.value, 0.0) * free / total_fr;
    else if (total_fr <= 0 && t.kind == QB_CSS_TRACK_AUTO)
      sizes[i] += free / autos;
    if (shrinkable[i] > 0)
      sizes[i] -= shrinkable[i] / shrinkable_total * shrink;
    // The minimum is applied last, so the sizes can add up to more than A.
    double m = track_minimum(t, A);
    if (m >= 0 && sizes[i] < m)
      sizes[i] = m;
    if (sizes[i] < 0)
      sizes[i] = 0;
  }
}

double grid_item_max_content(qb_box *item, const qb_style *child_style, double space)
{
  const qb_css_value *w = value_of(item->style, QB_CSS_PROP_WIDTH);
  double m;
  if (w && w->kind == QB_CSS_VALUE_LENGTH)
    m = qb_layout_length_px(w, space, 0);
  else if (w && w->kind == QB_CSS_VALUE_CALC)
    m = space * w->calc.percent / 100 + w->calc.px;
  else
    m = qb_layout_intrinsic_max(item, child_style);
  if (item->style) {
    double mg[4], pd[4], bd[4];
    qb_layout_resolve_edges(item->style, mg, pd, bd, m);
    m += mg[1] + mg[3] + pd[1] + pd[3] + bd[1] + bd[3];
  }
  return m;
}

// ---- Placement texts ------------------------------------------------------

namespace {

const char *text_of(const qb_css_value *v)
{
  return v && v->kind == QB_CSS_VALUE_KEYWORD ? v->text : nullptr;
}

// "span N": the span, else 0.
int span_of(const char *t)
{
  // A blank must follow the word, so a name like "spanner" is no span.
  if (!t || strlen(t) <= 4 || strncmp(t, "span", 4) != 0 || (t[4] != ' ' && t[4] != '\t'))
    return 0;
  return qb_parse_int(t + 5, 1, 1, kMaxGridTracks);
}

// 0 stands for no line. Negative numbers may come through, but a start line must be 1 or more to
// count, so they act like auto.
int line_number(const char *t)
{
  return t ? qb_parse_int(t, 0, G_MININT32, kMaxGridTracks) : 0;
}

// Steps shared by the placement and line readers: a span, a slash form or a
// line number in the shorthand. Returns 1 definite, 0 span only, -1 nothing.
int read_shorthand(const char *t, int &start, int &span)
{
  if (!t)
    return -1;
  if (int n = span_of(t)) {
    span = n;
    return 0;
  }
  // "2 / 5" gives start 1 and span 5 - 2 = 3; "2 / span 3" gives the same. An end line not after
  // the start leaves the span as the caller set it.
  if (const char *slash = strchr(t, '/')) {
    start = std::max(qb_parse_int(t, 0, 0, kMaxGridTracks), 1) - 1;
    const char *rest = slash + 1;
    while (*rest == ' ' || *rest == '\t')
      rest++;
    if (int n = span_of(rest)) {
      span = n;
    } else {
      int b = qb_parse_int(rest, 0, 0, kMaxGridTracks);
      if (b > start + 1)
        span = b - (start + 1);
    }
    return 1;
  }
  int n = line_number(t);
  if (n >= 1) {
    start = n - 1;
    return 1;
  }
  return -1;
}

} // namespace

// A definite shorthand settles the axis; otherwise the longhands are read, and start 2 with end 4
// gives start 1, span 2. On false `span` still holds, from the shorthand or the end property, and
// read_items uses it for automatic placement.
bool qb_layout_grid_placement(const qb_style *style, int shorthand, int start_prop, int end_prop, int &start, int &span)
{
  start = 0;
  span = 1;
  int got = read_shorthand(text_of(value_of(style, shorthand)), start, span);
  if (got == 1)
    return true;
  const char *s = text_of(value_of(style, start_prop)), *e = text_of(value_of(style, end_prop));
  int n = span_of(s) ? 0 : line_number(s);
  if (n >= 1) {
    start = n - 1;
    int m = span_of(e) ? 0 : line_number(e);
    if (m > n)
      span = m - n;
    return true;
  }
  if (int k = span_of(e))
    span = k;
  return false;
}

// A lone span is not definite, so it returns false and place_item falls back to the cursor.
bool qb_layout_grid_parse_line(const qb_css_value *value, int &start, int &span)
{
  start = 0;
  span = 1;
  return read_shorthand(text_of(value), start, span) == 1;
}

} // namespace qb::layout
