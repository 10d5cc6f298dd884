// Evaluation of calc() sums: CSS Values 4 § 10.1, reduced to four parts (percent,
// px, em, rem) plus a plain number. Viewport units become px as they are read.
#include "qb_css_values.h"

#include "calc_internal.h"
#include "values_internal.h"

#include <qb_css.h>

#include <string>

using namespace qb::css;

namespace {

// Evaluates the text of a calc() sum by recursive descent: a sum is made of products, a product of
// terms, and a term is a bracket, a nested math function or a number with its unit. The steps
// share one cursor, which moves past what was read, and fill accumulators that keep percent, px,
// em and rem apart. A 0 from any step ends the whole evaluation, and cursor and accumulator then
// hold no usable result.
constexpr int kMaxDepth = 64;

void clear_acc(qb_css_calc_acc *acc)
{
    *acc = qb_css_calc_acc{};
}

void skip_ws(const char **cursor, const char *end)
{
    const char *p = *cursor;
    while (p < end && is_ws(*p))
        p++;
    *cursor = p;
}

void scale_acc(qb_css_calc_acc *acc, double factor)
{
    acc->px *= factor;
    acc->percent *= factor;
    acc->em *= factor;
    acc->rem *= factor;
    acc->number *= factor;
}

void number_to_px(qb_css_calc_acc *acc)
{
    // Once converted, the value is a length and no longer counts as a plain number.
    if (acc->is_number) {
        acc->px = acc->number;
        acc->percent = 0;
        acc->number = 0;
        acc->is_number = 0;
    }
}

const std::string_view kMathNames[] = {"calc", "min", "max", "clamp", "round", "mod", "rem", "abs"};

// A nested math function: "name(" ... ")".
int read_function_term(const char **cursor, const char *end, qb_css_calc_acc *acc, bool *matched)
{
    const char *p = *cursor;
    *matched = false;
    for (std::string_view name : kMathNames) {
        size_t n = name.size();
        // The length is compared first, so that p[n] is read only inside the text. The bracket
        // must follow the name directly.
        if (static_cast<size_t>(end - p) <= n || p[n] != '(' ||
            !starts_with_ci(std::string_view(p, n), name))
            continue;
        *matched = true;
        std::string_view rest(p, end - p);
        size_t close_at = closing_paren(rest, n);
        if (close_at == std::string_view::npos || !MathNesting::allowed())
            return 0;
        const char *close = p + close_at;
        MathResult r;
        bool ok;
        {
            // Counts this level for as long as the nested function is evaluated; the block ends
            // the count before the result is looked at.
            MathNesting guard;
            ok = eval_math_function(std::string_view(p, close + 1 - p), r);
        }
        if (!ok)
            return 0;
        // The caller has cleared the accumulator, so only these parts need filling.
        acc->percent = r.percent;
        acc->px = r.px;
        acc->em = r.em;
        acc->rem = r.rem;
        *cursor = close + 1;
        return 1;
    }
    return 0;
}

bool is_unit_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '%';
}

// A number with the unit written directly behind it.
int read_dimension_term(const char **cursor, const char *end, qb_css_calc_acc *acc)
{
    const char *start = *cursor;
    double ignored;
    const char *p;
    // Only the end of the number matters here; qb_css_parse_length reads the value again together
    // with its unit.
    if (!read_number(start, end, &ignored, &p))
        return 0;
    while (p < end && is_unit_char(*p))
        p++;
    // The text is a slice of a longer string, and the length parser needs one that ends after the
    // unit.
    std::string text(start, p);
    double number;
    qb_css_unit unit;
    if (!qb_css_parse_length(text.c_str(), &number, &unit))
        return 0;
    switch (unit) {
    case QB_CSS_UNIT_PX: acc->px = number; break;
    case QB_CSS_UNIT_EM: acc->em = number; break;
    case QB_CSS_UNIT_REM: acc->rem = number; break;
    case QB_CSS_UNIT_PERCENT: acc->percent = number; break;
    case QB_CSS_UNIT_NUMBER:
        acc->number = number;
        acc->is_number = 1;
        break;
    case QB_CSS_UNIT_VW:
    case QB_CSS_UNIT_VH:
    case QB_CSS_UNIT_VMIN:
    case QB_CSS_UNIT_VMAX:
    case QB_CSS_UNIT_CQW:
    case QB_CSS_UNIT_CQH:
    case QB_CSS_UNIT_CQMIN:
    case QB_CSS_UNIT_CQMAX: viewport_unit_to_px(unit, number, &acc->px); break;
    }
    *cursor = p;
    return 1;
}

} // namespace

int qb_css_calc_term(const char **cursor, const char *end, qb_css_calc_acc *acc, int depth)
{
    // Each bracket adds one level, so deeply nested input fails here instead of using up the
    // stack. Nested functions start again at depth 0 and are bounded by MathNesting.
    if (depth > kMaxDepth)
        return 0;
    clear_acc(acc);
    skip_ws(cursor, end);
    const char *p = *cursor;
    if (p >= end)
        return 0;
    if (*p == '(') {
        *cursor = p + 1;
        if (!qb_css_calc_sum(cursor, end, acc, depth + 1))
            return 0;
        skip_ws(cursor, end);
        if (*cursor >= end || **cursor != ')')
            return 0;
        (*cursor)++;
        return 1;
    }
    bool matched;
    int ok = read_function_term(cursor, end, acc, &matched);
    // A function that was recognised but failed must not be tried again as a number.
    if (matched)
        return ok;
    return read_dimension_term(cursor, end, acc);
}

// Expects the first factor in `acc` already and multiplies or divides it by what follows. With no
// operator there it succeeds and leaves `acc` alone. For 2 * 3px * 4 it goes from 2 to 6px to
// 24px.
int qb_css_calc_product(const char **cursor, const char *end, qb_css_calc_acc *acc, int depth)
{
    for (;;) {
        skip_ws(cursor, end);
        if (*cursor >= end || (**cursor != '*' && **cursor != '/'))
            return 1;
        char op = **cursor;
        (*cursor)++;
        qb_css_calc_acc term;
        if (!qb_css_calc_term(cursor, end, &term, depth))
            return 0;
        if (op == '/') {
            // Only a plain number other than zero can divide.
            if (!term.is_number || term.number == 0)
                return 0;
            scale_acc(acc, 1 / term.number);
        } else if (!acc->is_number) {
            if (!term.is_number)
                return 0;
            scale_acc(acc, term.number);
        } else if (!term.is_number) {
            // Number times length: the length takes over the accumulator, so the number has to be
            // saved first.
            double factor = acc->number;
            *acc = term;
            scale_acc(acc, factor);
        } else {
            acc->number *= term.number;
        }
    }
}

// Each operand takes in its own * and / before it is added, which gives them precedence: 10px + 2
// * 3px adds 10px and 6px to 16px.
int qb_css_calc_sum(const char **cursor, const char *end, qb_css_calc_acc *acc, int depth)
{
    if (!qb_css_calc_term(cursor, end, acc, depth) || !qb_css_calc_product(cursor, end, acc, depth))
        return 0;
    for (;;) {
        skip_ws(cursor, end);
        if (*cursor >= end || (**cursor != '+' && **cursor != '-'))
            return 1;
        double sign = **cursor == '-' ? -1 : 1;
        (*cursor)++;
        qb_css_calc_acc next;
        if (!qb_css_calc_term(cursor, end, &next, depth) ||
            !qb_css_calc_product(cursor, end, &next, depth))
            return 0;
        // A plain number in an addition counts as px, so 5 + 10px is 15px. A single operand never
        // gets here and stays a number, which lets (2) serve as a factor.
        number_to_px(acc);
        number_to_px(&next);
        acc->px += sign * next.px;
        acc->percent += sign * next.percent;
        acc->em += sign * next.em;
        acc->rem += sign * next.rem;
    }
}
