// The parsed-value record: construction, sharing and release.
#include "qb_css.h"

#include <climits>
#include <cstring>

namespace {

// Released records are kept for reuse: every record has the same (large)
// size, and parsing a page's style sheets creates thousands of them. The
// sanitizer build frees them at once so that use after free stays visible.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kMaxRecycled = 0;
#else
constexpr size_t kMaxRecycled = 8192;
#endif

// A list threaded through the records' payload. Plain thread-local pointers
// need no destructor, so a value released during process exit is still safe.
thread_local qb_css_value *t_recycled = nullptr;
thread_local size_t t_recycled_count = 0;

qb_css_value *take_record()
{
  qb_css_value *record = t_recycled;
  if (!record)
    return g_new0(qb_css_value, 1);
  t_recycled = static_cast<qb_css_value *>(static_cast<void *>(record->text));
  t_recycled_count--;
  memset(record, 0, sizeof *record);
  return record;
}

void give_back_record(qb_css_value *record)
{
  if (t_recycled_count >= kMaxRecycled) {
    g_free(record);
    return;
  }
  record->text = static_cast<char *>(static_cast<void *>(t_recycled));
  t_recycled = record;
  t_recycled_count++;
}

} // namespace

extern "C" qb_css_value *qb_css_value_new(qb_css_value_kind kind)
{
  qb_css_value *value = take_record();
  value->kind = kind;
  return value;
}

extern "C" qb_css_value *qb_css_value_new_keyword_owned(char *text)
{
  qb_css_value *value = qb_css_value_new(QB_CSS_VALUE_KEYWORD);
  value->text = text ? text : g_strdup("");
  return value;
}

extern "C" qb_css_value *qb_css_value_new_keyword(const char *text)
{
  return qb_css_value_new_keyword_owned(g_strdup(text ? text : ""));
}

extern "C" qb_css_value *qb_css_value_new_length(double number, qb_css_unit unit)
{
  qb_css_value *value = qb_css_value_new(QB_CSS_VALUE_LENGTH);
  value->length.number = number;
  value->length.unit = unit;
  return value;
}

extern "C" qb_css_value *qb_css_value_new_color(guint8 r, guint8 g, guint8 b, guint8 a)
{
  qb_css_value *value = qb_css_value_new(QB_CSS_VALUE_COLOR);
  value->color.r = r;
  value->color.g = g;
  value->color.b = b;
  value->color.a = a;
  return value;
}

extern "C" qb_css_value *qb_css_value_new_url(const char *url)
{
  qb_css_value *value = qb_css_value_new(QB_CSS_VALUE_URL);
  value->text = g_strdup(url ? url : "");
  return value;
}

extern "C" qb_css_value *qb_css_value_ref(qb_css_value *value)
{
  // NB: a value shared by more than INT_MAX holders would wrap the count and be
  // freed early; saturating instead only leaks it.
  if (value && value->extra_refs < INT_MAX)
    value->extra_refs++;
  return value;
}

extern "C" void qb_css_value_free(qb_css_value *value)
{
  switch (value->kind) {
  case QB_CSS_VALUE_KEYWORD:
  case QB_CSS_VALUE_URL:
    g_free(value->text);
    break;
  case QB_CSS_VALUE_GRID_AREAS:
    for (gint32 i = 0; i < value->areas.count && i < QB_CSS_MAX_GRID_AREAS; i++)
      g_free(value->areas.items[i].name);
    break;
  case QB_CSS_VALUE_TRANSITION_LIST:
    for (gint32 i = 0; i < value->transitions.count && i < QB_CSS_MAX_TRANSITIONS; i++)
      g_free(value->transitions.items[i].name);
    break;
  case QB_CSS_VALUE_LENGTH:
  case QB_CSS_VALUE_LENGTH_PAIR:
  case QB_CSS_VALUE_COLOR:
  case QB_CSS_VALUE_CALC:
  case QB_CSS_VALUE_SHADOW_LIST:
  case QB_CSS_VALUE_GRADIENT:
  case QB_CSS_VALUE_TRACK_LIST:
  case QB_CSS_VALUE_TRANSFORM_LIST:
    break;
  }
  give_back_record(value);
}

extern "C" void qb_css_value_release(qb_css_value *value)
{
  if (!value)
    return;
  if (value->extra_refs > 0) {
    value->extra_refs--;
    return;
  }
  qb_css_value_free(value);
}
