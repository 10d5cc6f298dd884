// The integer reader for numeric attribute values across the engine.
#include "qb_dom.h"

#include <cerrno>

extern "C" gint32 qb_parse_int(const char *text, gint32 default_value, gint32 min, gint32 max)
{
  if (!text)
    return default_value;
  while (*text == ' ' || *text == '\t')
    ++text;
  if (!*text)
    return default_value;
  char *end = nullptr;
  errno = 0;
  gint64 value = g_ascii_strtoll(text, &end, 10);
  if (end == text)
    return default_value;
  if (errno == ERANGE) {
    gint64 clamped = value >= 0 ? MAX(min, max) : min;
    return static_cast<gint32>(MIN(clamped, static_cast<gint64>(max)));
  }
  if (value < min)
    value = min;
  if (value > max)
    value = max;
  return static_cast<gint32>(value);
}
