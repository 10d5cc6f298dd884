// Pieces of the math-function evaluator shared between its files.
#pragma once

#include <string_view>

namespace qb::css {

// What one math function evaluates to: calc() keeps its four parts; the other
// functions collapse to px.
struct MathResult {
    bool is_calc = false;
    double percent = 0, px = 0, em = 0, rem = 0;
};

// Evaluates one math function written at the start of the text (after leading
// whitespace); false when the text is none of them or does not evaluate.
bool eval_math_function(std::string_view text, MathResult &out);

// The style engine's count of open math-function evaluations. An evaluation
// starts only while it is at most the limit; the guard raises it for its scope.
class MathNesting {
public:
    MathNesting();
    ~MathNesting();
    MathNesting(const MathNesting &) = delete;
    MathNesting &operator=(const MathNesting &) = delete;
    static bool allowed();
};

// Converts a length in a viewport or container unit (given by its unit code)
// to px with the current viewport; false for other units.
bool viewport_unit_to_px(unsigned unit, double number, double *px);

} // namespace qb::css
