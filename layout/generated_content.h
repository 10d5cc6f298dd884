// Generated content and CSS counters inside the layout module: the content
// text reader shared by ::before/::after, ::marker and button labels, and the
// counter pre-pass of one build.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>
#include <vector>

#include "qb_dom.h"
#include "style_api.h"

namespace qb::layout {

// One counter() or counters() call of a content value.
struct CounterCall {
  std::string name;
  std::string style;     // the list style, empty for decimal
  std::string separator; // counters() only
  bool all = false;      // counters(): every instance in scope, outermost first
};

// One entry of a counter-reset, counter-increment or counter-set list.
struct CounterOp {
  std::string name;
  int number;
};

enum class QuoteKeyword { Open, Close, NoOpen, NoClose };

// What a content text's counters and quote keywords turn into.
class ContentResolver {
public:
  virtual void counter(const CounterCall &call, GString *out) = 0;
  virtual void quote(QuoteKeyword keyword, GString *out) = 0;

protected:
  ~ContentResolver() = default;
};

// Appends the text of a content value (strings, attr(), counter(), counters(),
// quote keywords, other words as written).
void append_content_text(GString *out, const char *text, const qb_node *element, ContentResolver &resolver);
// The quoted strings of a text such as a quotes value, unescaped, in order.
std::vector<std::string> read_css_strings(const char *text);
// The quote keyword a whole content text is, if it is one.
bool parse_quote_keyword(std::string_view text, QuoteKeyword *out);
// The outermost quotation marks for open-quote and close-quote (no depth known).
void append_outer_quote(QuoteKeyword keyword, GString *out);
// Whether a content value makes a box: a keyword value other than none and normal.
const char *generating_content(const qb_style *pseudo);

// Parses one counter list; `default_number` is 0 for reset and set, 1 for increment.
std::vector<CounterOp> qb_layout_counters_parse(const char *text, int default_number);

// The counter pre-pass of one build: resolves the text of every ::before and
// ::after in document order (counters in scope, quote depth). Stored in the
// layout context until qb_layout_counters_clear.
void qb_layout_counters_prepass(qb_node *root, GHashTable *styles);
void qb_layout_counters_clear();
// The text the pre-pass resolved for a pseudo-element style of `element`:
// true with *text set (borrowed, valid during the build) when it makes a box;
// false when it makes none. *known is false when the pre-pass has no entry.
bool prepass_generated_text(const qb_style *pseudo, const qb_node *element, const char **text, bool *known);
// Counter values the element's ::before saw, for qb_layout_content_text.
void prepass_counter_text(const qb_node *element, const CounterCall &call, GString *out);

// The generated text of a pseudo-element style, or NULL when it makes no box.
char *generated_text(const qb_style *pseudo, const qb_node *element);
// Appends the text of the element's ::before or ::after (a QB_STYLE_SLOT_*)
// to inline text; nothing without a style or a pseudo-element.
void append_generated_text(GString *text, const qb_style *style, const qb_node *element, int slot);
// The runs of a pseudo-element's own colour, background and font over
// [start, start + length) of an inline text (added even when it is empty).
void add_pseudo_runs(GArray *runs, const qb_style *pseudo, guint64 start, guint64 length);

} // namespace qb::layout
