// The CSS math functions calc(), min(), max(), clamp() (CSS Values 4 § 10.2) and
// round(), mod(), rem(), abs() (§ 10.3-10.7), evaluated when the value is parsed.
#include "qb_css_values.h"

#include "calc_internal.h"
#include "values_internal.h"

#include <qb_css.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace qb::css;

namespace {

// Evaluates one CSS math function into a MathResult. eval_math_function picks the function by its
// prefix and takes the text up to the matching bracket. calc() keeps percent, px, em and rem
// apart, while the others bring each argument to px at once through eval_argument. An argument may
// be a sum holding further functions, so control can come back here from qb_css_calc_term; a
// shared nesting counter bounds that recursion.
constexpr int kMaxNesting = 64;
constexpr int kMaxListArguments = 8;
constexpr int kMaxSteppedArguments = 4;

// One counter for the whole process, without locking: evaluation has to stay on one thread at a
// time.
int g_math_nesting = 0;

enum class MathFunction { Calc, Clamp, Min, Max, Round, Mod, Rem, Abs };

struct MathName {
  std::string_view prefix;
  MathFunction function;
};

constexpr MathName kMathNames[] = {
    {"calc(", MathFunction::Calc}, {"clamp(", MathFunction::Clamp}, {"min(", MathFunction::Min},
    {"max(", MathFunction::Max},   {"round(", MathFunction::Round}, {"mod(", MathFunction::Mod},
    {"rem(", MathFunction::Rem},   {"abs(", MathFunction::Abs},
};

// Succeeds only when the sum uses up the whole text, apart from trailing white space.
bool eval_calc(std::string_view inside, MathResult &out)
{
  const char *cursor = inside.data();
  const char *end = cursor + inside.size();
  qb_css_calc_acc acc{};
  if (!qb_css_calc_sum(&cursor, end, &acc, 0))
    return false;
  while (cursor < end && is_ws(*cursor))
    cursor++;
  if (cursor != end)
    return false;
  // A plain number becomes px, so calc(5) gives 5px.
  if (acc.is_number) {
    acc.px = acc.number;
    acc.percent = 0;
  }
  out = MathResult{true, acc.percent, acc.px, acc.em, acc.rem};
  return true;
}

// A length argument as px, its percentage taken of the viewport width. An argument
// is a whole sum, as inside calc(): min(1000px, 100% - 2rem) is how pages commonly
// cap their width.
bool eval_argument(std::string_view text, double *value)
{
  // A simple length is tried first, and the full sum only when that fails. Both em and rem count
  // as 16px here. With a viewport 900 wide, 100% - 2rem is 900 - 32 = 868.
  double px, percent;
  MathResult sum;
  if (qb_css_eval_length_text(text.data(), text.size(), &px, &percent)) {
    *value = px + percent * 0.01 * qb_css_viewport_w();
  } else if (eval_calc(text, sum)) {
    *value = sum.px + (sum.em + sum.rem) * 16 + sum.percent * 0.01 * qb_css_viewport_w();
  } else {
    return false;
  }
  return true;
}

double eval_list(MathFunction f, std::string_view inside)
{
  std::vector<std::string_view> args = split_commas_outside_parens(inside);
  // Arguments beyond the limit are dropped, not rejected.
  if (args.size() > kMaxListArguments)
    args.resize(kMaxListArguments);
  std::vector<double> values;
  for (std::string_view arg : args) {
    double v;
    values.push_back(eval_argument(arg, &v) ? v : 0); // a bad argument counts as 0
  }
  if (f == MathFunction::Min)
    return *std::min_element(values.begin(), values.end());
  if (f == MathFunction::Max)
    return *std::max_element(values.begin(), values.end());
  // From here on it is clamp(). With one argument that value stands, and with two the second has
  // no upper limit.
  if (values.size() == 1)
    return values[0];
  if (values.size() == 2)
    return std::max(values[0], values[1]);
  // The lower limit is applied last and so wins over a smaller upper one: 40, 50, 30 gives max(40,
  // 30) = 40.
  return std::max(values[0], std::min(values[1], values[2]));
}

// Arguments split at top-level commas with the delimiter scan (round, mod, rem, abs).
std::vector<std::string_view> split_stepped_arguments(std::string_view inside)
{
  std::vector<std::string_view> args;
  const char *p = inside.data();
  const char *end = p + inside.size();
  // The list has at least one entry, even for empty text, so args[0] can be read without a check.
  // Text after the fourth argument is ignored.
  while (args.size() < kMaxSteppedArguments) {
    char found;
    const char *stop = qb_css_scan_until(p, end, ",", &found);
    args.push_back(trim_ws(std::string_view(p, stop - p)));
    if (found != ',')
      break;
    p = stop + 1;
  }
  return args;
}

enum class Rounding { Nearest, Up, Down, ToZero };

bool rounding_strategy(std::string_view word, Rounding *out)
{
  struct Named {
    std::string_view name;
    Rounding strategy;
  };
  static constexpr Named kStrategies[] = {
      {"nearest", Rounding::Nearest}, {"up", Rounding::Up}, {"down", Rounding::Down}, {"to-zero", Rounding::ToZero}};
  for (const Named &s : kStrategies) {
    if (equals_ci(word, s.name)) {
      *out = s.strategy;
      return true;
    }
  }
  return false;
}

// Takes an optional strategy word, a value and an optional step, which is 1 when left out.
// round(up, 7px, 5px) divides to 1.4, rounds up to 2 and gives 10px.
bool eval_round(const std::vector<std::string_view> &args, double *out)
{
  Rounding strategy = Rounding::Nearest;
  size_t first = 0;
  if (rounding_strategy(args[0], &strategy)) {
    if (args.size() < 2)
      return false;
    first = 1;
  }
  double value, step = 1;
  if (!eval_argument(args[first], &value))
    return false;
  if (args.size() > first + 1) {
    if (!eval_argument(args[first + 1], &step) || step == 0)
      return false;
    // The sign of the step must not turn the direction of up and down.
    step = std::fabs(step);
  }
  double q = value / step;
  switch (strategy) {
  case Rounding::Nearest:
    q = std::round(q);
    break;
  case Rounding::Up:
    q = std::ceil(q);
    break;
  case Rounding::Down:
    q = std::floor(q);
    break;
  case Rounding::ToZero:
    q = std::trunc(q);
    break;
  }
  *out = step * q;
  return true;
}

bool eval_stepped(MathFunction f, std::string_view inside, double *out)
{
  std::vector<std::string_view> args = split_stepped_arguments(inside);
  if (f == MathFunction::Round)
    return eval_round(args, out);
  if (f == MathFunction::Abs) {
    if (args.size() != 1 || !eval_argument(args[0], out))
      return false;
    *out = std::fabs(*out);
    return true;
  }
  double a, b;
  if (args.size() != 2 || !eval_argument(args[0], &a) || !eval_argument(args[1], &b) || b == 0)
    return false;
  // The two differ when the signs do: for -7px and 5px the quotient is -1.4, so mod takes -2 steps
  // and gives 3px, while rem takes -1 and gives -2px.
  double q = a / b;
  *out = a - b * (f == MathFunction::Mod ? std::floor(q) : std::trunc(q));
  return true;
}

} // namespace

namespace qb::css {

// Entering and leaving are tied to the object's lifetime, so an early return cannot leave the
// counter raised.
MathNesting::MathNesting()
{
  g_math_nesting++;
}

MathNesting::~MathNesting()
{
  g_math_nesting--;
}

bool MathNesting::allowed()
{
  // Asked before a new level is entered, so the counter can reach one more than the limit.
  return g_math_nesting <= kMaxNesting;
}

bool eval_math_function(std::string_view text, MathResult &out)
{
  while (!text.empty() && is_ws(text.front()))
    text.remove_prefix(1);
  if (text.find('(') == std::string_view::npos)
    return false;
  for (const MathName &name : kMathNames) {
    if (!starts_with_ci(text, name.prefix))
      continue;
    // The prefix ends with the bracket, so its last character is where the match for the closing
    // one starts.
    size_t open = name.prefix.size() - 1;
    size_t close = closing_paren(text, open);
    if (close == std::string_view::npos)
      return false;
    std::string_view inside = text.substr(open + 1, close - open - 1);
    switch (name.function) {
    case MathFunction::Calc:
      return eval_calc(inside, out);
    case MathFunction::Clamp:
    case MathFunction::Min:
    case MathFunction::Max:
      // The result is already px, so the flag is false and the relative parts stay 0.
      out = MathResult{false, 0, eval_list(name.function, inside), 0, 0};
      return true;
    case MathFunction::Round:
    case MathFunction::Mod:
    case MathFunction::Rem:
    case MathFunction::Abs:
      out = MathResult{};
      return eval_stepped(name.function, inside, &out.px);
    }
  }
  return false;
}

} // namespace qb::css

// Returns a new value, or NULL when the text is no valid math function. A result already in px
// becomes an ordinary length; calc() keeps its four parts in the value, even when only px is set.
qb_css_value *qb_css_parse_calc(const char *text)
{
  MathResult r;
  if (!text || !eval_math_function(text, r))
    return nullptr;
  if (!r.is_calc)
    return qb_css_value_new_length(r.px, QB_CSS_UNIT_PX);
  qb_css_value *value = qb_css_value_new(QB_CSS_VALUE_CALC);
  value->calc.percent = r.percent;
  value->calc.px = r.px;
  value->calc.em = r.em;
  value->calc.rem = r.rem;
  return value;
}
