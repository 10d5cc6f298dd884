// The built-in style sheet, parsed once per process.
#include "cascade_internal.h"

qb_css_stylesheet *qb_css_ua_sheet(void)
{
  static qb_css_stylesheet *sheet = qb_css_stylesheet_parse(qb_css_ua_sheet_text, -1);
  return sheet;
}
