// The debug-log levels chosen with --debug and --debug=.
#include "qb_debug_log.h"
#include "qb_headless.h"

// Turns a comma-separated list of level names into a mask with bit n for level n; case and outer
// spaces are ignored, unknown names add nothing, and "all" is special only as the whole text.
uint32_t qb_headless_debug_mask(const char *text)
{
  if (!text || !*text)
    return 0;
  if (g_ascii_strcasecmp(text, "all") == 0)
    return UINT32_MAX;
  uint32_t mask = 0;
  char **pieces = g_strsplit(text, ",", -1);
  for (char **piece = pieces; *piece; piece++) {
    g_strstrip(*piece);
    for (qb_dlog_level level = QB_DLOG_INFO; level <= QB_DLOG_JS; level++)
      if (g_ascii_strcasecmp(*piece, qb_dlog_level_name(level)) == 0)
        mask |= 1u << level;
  }
  g_strfreev(pieces);
  return mask;
}
