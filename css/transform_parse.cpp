// transform function lists (CSS Transforms 1 § 7, the 2D subset plus the 2D part
// of translate3d() and scale3d()).
#include "qb_css_values.h"

#include "values_internal.h"

#include <qb_css.h>

#include <string>
#include <vector>

using namespace qb::css;

namespace {

constexpr int kMaxOperations = QB_CSS_MAX_TRANSFORM_OPS;
constexpr size_t kMaxArguments = 6;

// A number at the start of an argument, and whether a "%" follows it.
double read_translate_component(std::string_view arg, uint32_t *percent)
{
    double v;
    const char *after;
    const char *end = arg.data() + arg.size();
    if (!read_number(arg.data(), end, &v, &after))
        return 0;
    while (after < end && is_ws(*after))
        after++;
    *percent = after < end && *after == '%';
    return v;
}

double read_factor(std::string_view arg)
{
    double v;
    return read_number(arg.data(), arg.data() + arg.size(), &v, nullptr) ? v : 0;
}

double read_angle(std::string_view arg)
{
    return qb_css_parse_angle(std::string(arg).c_str());
}

// Arguments split at every comma, each trimmed; at most six.
std::vector<std::string_view> split_arguments(std::string_view inside)
{
    std::vector<std::string_view> args;
    size_t start = 0;
    for (size_t i = 0; i <= inside.size() && args.size() < kMaxArguments; i++) {
        if (i == inside.size() || inside[i] == ',') {
            args.push_back(trim_ws(inside.substr(start, i - start)));
            start = i + 1;
        }
    }
    return args;
}

void set_op(qb_css_transform_op *op, qb_css_transform_kind kind, double a, double b)
{
    op->kind = kind;
    op->n[0] = a;
    op->n[1] = b;
}

// One function into op; false when the function is not one that is kept.
bool read_operation(std::string_view name, const std::vector<std::string_view> &args,
                    qb_css_transform_op *op)
{
    size_t n = args.size();
    auto arg = [&](size_t i) { return i < n ? args[i] : std::string_view(); };
    *op = qb_css_transform_op{};
    if (name == "translate" || name == "translatex" || (name == "translate3d" && n >= 2)) {
        op->kind = QB_CSS_TRANSFORM_TRANSLATE;
        op->n[0] = read_translate_component(arg(0), &op->x_percent);
        if (n >= 2 && name != "translatex")
            op->n[1] = read_translate_component(arg(1), &op->y_percent);
    } else if (name == "translatey") {
        op->kind = QB_CSS_TRANSFORM_TRANSLATE;
        op->n[1] = read_translate_component(arg(0), &op->y_percent);
    } else if (name == "rotate" || name == "rotatez") {
        set_op(op, QB_CSS_TRANSFORM_ROTATE, read_angle(arg(0)), 0);
    } else if (name == "scale" || (name == "scale3d" && n >= 2)) {
        double a = read_factor(arg(0));
        set_op(op, QB_CSS_TRANSFORM_SCALE, a, n >= 2 ? read_factor(arg(1)) : a);
    } else if (name == "scalex") {
        set_op(op, QB_CSS_TRANSFORM_SCALE, read_factor(arg(0)), 1);
    } else if (name == "scaley") {
        set_op(op, QB_CSS_TRANSFORM_SCALE, 1, read_factor(arg(0)));
    } else if (name == "skew") {
        set_op(op, QB_CSS_TRANSFORM_SKEW, read_angle(arg(0)), n >= 2 ? read_angle(arg(1)) : 0);
    } else if (name == "skewx") {
        set_op(op, QB_CSS_TRANSFORM_SKEW, read_angle(arg(0)), 0);
    } else if (name == "skewy") {
        set_op(op, QB_CSS_TRANSFORM_SKEW, 0, read_angle(arg(0)));
    } else if (name == "matrix" && n == 6) {
        op->kind = QB_CSS_TRANSFORM_MATRIX;
        for (size_t i = 0; i < 6; i++)
            op->n[i] = read_factor(args[i]);
    } else {
        return false;
    }
    return true;
}

} // namespace

namespace qb::css {

// Reads the functions of a transform list into `list`; false when none is kept.
bool parse_transform_list(std::string_view text, qb_css_transform_list *list)
{
    *list = qb_css_transform_list{};
    std::string_view rest = trim_ws(text);
    if (rest.empty() || starts_with_ci(rest, "none"))
        return 0;
    while (list->count < kMaxOperations) {
        size_t start = rest.find_first_not_of(" \t\n\f\r,");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        size_t open = rest.find('(');
        if (open == std::string_view::npos)
            break;
        size_t close = closing_paren(rest, open);
        if (close == std::string_view::npos)
            break;
        std::string name(trim_ws(rest.substr(0, open)));
        for (char &c : name)
            c = ascii_lower(c);
        std::vector<std::string_view> args = split_arguments(rest.substr(open + 1, close - open - 1));
        if (read_operation(name, args, &list->ops[list->count]))
            list->count++;
        rest.remove_prefix(close + 1);
    }
    return list->count > 0;
}

} // namespace qb::css

qb_css_value *qb_css_parse_transform(const char *text)
{
    qb_css_transform_list list;
    if (!text || !parse_transform_list(text, &list))
        return nullptr;
    qb_css_value *value = qb_css_value_new(QB_CSS_VALUE_TRANSFORM_LIST);
    value->transform = list;
    return value;
}
