// Length texts to a px part and a percent part, for media queries, image sizes
// and the arguments of math functions.
#include "qb_css_values.h"

#include "calc_internal.h"
#include "values_internal.h"

#include <qb_css.h>

#include <algorithm>
#include <string>

namespace qb::css {

// Turns a length text into a px part and a percent part. The text is tried first as a math
// function, then as one number with a unit. Font-relative units count as 16px each, viewport and
// container units are scaled by viewport_unit_to_px, and a percentage is handed back unresolved.
// Both outputs are zeroed first, so a call that returns 0 leaves them at zero.
bool viewport_unit_to_px(unsigned unit, double number, double *px)
{
    double w = qb_css_viewport_w(), h = qb_css_viewport_h();
    switch (static_cast<qb_css_unit>(unit)) {
    case QB_CSS_UNIT_VW:
    case QB_CSS_UNIT_CQW: *px = number * w / 100; return true;
    case QB_CSS_UNIT_VH:
    case QB_CSS_UNIT_CQH: *px = number * h / 100; return true;
    case QB_CSS_UNIT_VMIN:
    case QB_CSS_UNIT_CQMIN: *px = number * std::min(w, h) / 100; return true;
    case QB_CSS_UNIT_VMAX:
    case QB_CSS_UNIT_CQMAX: *px = number * std::max(w, h) / 100; return true;
    case QB_CSS_UNIT_PX:
    case QB_CSS_UNIT_EM:
    case QB_CSS_UNIT_REM:
    case QB_CSS_UNIT_PERCENT:
    case QB_CSS_UNIT_NUMBER: return false;
    }
    return false;
}

} // namespace qb::css

using namespace qb::css;

int qb_css_eval_length_text(const char *text, size_t length, double *px, double *percent)
{
    *px = 0;
    *percent = 0;
    if (!text)
        return 0;
    std::string copy(trim_ws(std::string_view(text, length)));
    // When no deeper nesting is allowed, or the text is not a math function, the plain parser
    // below gets the same text.
    if (MathNesting::allowed()) {
        MathResult r;
        bool ok;
        {
            MathNesting guard;
            ok = eval_math_function(copy, r);
        }
        // px and percent stay apart: 10px, 2em and 50% together give 10 + 2 * 16 = 42 and 50.
        if (ok) {
            *px = r.px + (r.em + r.rem) * 16;
            *percent = r.percent;
            return 1;
        }
    }
    double number;
    qb_css_unit unit;
    if (!qb_css_parse_length(copy.c_str(), &number, &unit))
        return 0;
    switch (unit) {
    case QB_CSS_UNIT_PX:
    case QB_CSS_UNIT_NUMBER: *px = number; break;
    case QB_CSS_UNIT_EM:
    case QB_CSS_UNIT_REM: *px = number * 16; break;
    case QB_CSS_UNIT_PERCENT: *percent = number; break;
    case QB_CSS_UNIT_VW:
    case QB_CSS_UNIT_VH:
    case QB_CSS_UNIT_VMIN:
    case QB_CSS_UNIT_VMAX:
    case QB_CSS_UNIT_CQW:
    case QB_CSS_UNIT_CQH:
    case QB_CSS_UNIT_CQMIN:
    case QB_CSS_UNIT_CQMAX: viewport_unit_to_px(unit, number, px); break;
    }
    return 1;
}
