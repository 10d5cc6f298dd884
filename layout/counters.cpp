// The CSS counter pre-pass of one build (CSS Lists 3 § 4 Automatic numbering,
// CSS Generated Content 3 § quotes). Walks the document in tree order, keeps
// the counters in scope as a stack of instances, and resolves the text of every
// ::before and ::after there, where its counters and quote depth are known.
//
// Scoping follows CSS Lists 3 § 4.5: counter-reset (or a counter-increment or
// counter-set of a counter not in scope) instantiates a counter on the element;
// an earlier instance of the same name made by the element itself or a previous
// sibling is replaced. The instance reaches the element's descendants, and also
// its following siblings and their descendants unless the parent already has a
// counter of that name (then the siblings keep inheriting the parent's one).
// An instance made by a pseudo-element is seen by that pseudo-element only.
//
// The instances are kept by name (each name's instances nest, outermost first)
// with the names each scope owner ends, so that a page with thousands of counters
// costs no scan of all of them per element.
#include <string.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "generated_content.h"
#include "layout_internal.h"
#include "qb_list_marker.h"

namespace qb::layout {

struct CounterValue {
  std::string name;
  int value;
};

struct GeneratedEntry {
  std::optional<std::string> text[2]; // ::before, ::after; nullopt: no box
  std::vector<CounterValue> counters; // what the ::before saw, innermost last
};

struct CounterPrepass {
  std::unordered_map<const qb_node *, GeneratedEntry> entries;
};

namespace {

constexpr int kBefore = 0, kAfter = 1;

struct CounterInstance {
  int value;
  const void *origin_parent; // the parent of the element (or pseudo-element) that made it
  const void *owner;         // the instance leaves scope when the owner's scope ends
};
using CounterChain = std::vector<CounterInstance>; // one name's instances in scope, outermost first

// Who applies counter properties: an element (child of `parent`) or one of
// its pseudo-elements (`parent` is then the element).
struct Site {
  const void *parent;
  const void *self;
  bool pseudo;
};

// counter() shows the innermost value, counters() every value in scope,
// outermost first, joined by its separator; a counter not in scope reads as if
// reset to 0 there. The list style none shows nothing.
void append_counter_values(GString *out, const CounterCall &call, const std::vector<int> &values)
{
  const char *style = call.style.empty() ? nullptr : call.style.c_str();
  if (style && !strcmp(style, "none"))
    return;
  char buffer[32];
  if (values.empty()) {
    qb_layout_format_counter(style, 0, buffer);
    g_string_append(out, buffer);
    return;
  }
  for (size_t i = call.all ? 0 : values.size() - 1; i < values.size(); i++) {
    if (call.all && i > 0)
      g_string_append(out, call.separator.c_str());
    qb_layout_format_counter(style, values[i], buffer);
    g_string_append(out, buffer);
  }
}

int wrapping_add(int a, int b)
{
  return int(guint32(a) + guint32(b));
}

bool mentions(const std::vector<CounterOp> &ops, const char *name)
{
  return std::any_of(ops.begin(), ops.end(), [name](const CounterOp &op) { return op.name == name; });
}

bool is_list_container(const qb_node *element)
{
  return tag_is(element, "ol") || tag_is(element, "ul") || tag_is(element, "menu");
}

// Quote pairs of a quotes value: "auto" (or nothing) gives the English pairs,
// "none" none, otherwise the strings in pairs (an odd count reads as auto).
std::vector<std::string> quote_strings(const qb_style *style)
{
  const char *text = qb_style_keyword(style, QB_CSS_PROP_QUOTES);
  if (text && !g_ascii_strcasecmp(text, "none"))
    return {};
  std::vector<std::string> strings = text ? read_css_strings(text) : std::vector<std::string>{};
  if (strings.empty() || strings.size() % 2)
    return {"\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x98", "\xE2\x80\x99"};
  return strings;
}

class CounterWalk final : public ContentResolver {
public:
  CounterWalk(GHashTable *styles, CounterPrepass &out) : styles_(styles), out_(out) {}

  void walk(qb_node *node, int depth);

  void counter(const CounterCall &call, GString *out) override;
  void quote(QuoteKeyword keyword, GString *out) override;

private:
  CounterInstance *innermost(const std::string &name);
  void instantiate(const std::string &name, int value, const Site &site);
  CounterInstance &in_scope(const std::string &name, const Site &site);
  void apply(const qb_style *style, const qb_node *element, const Site &site);
  void leave(const void *owner);
  void pseudo_element(const qb_style *style, const qb_node *element, int slot, GeneratedEntry *&entry);
  std::optional<std::string> resolve(const char *text, const qb_node *element, const qb_style *pseudo);

  GHashTable *styles_;
  CounterPrepass &out_;
  std::unordered_map<std::string, CounterChain> scopes_;
  std::unordered_map<const void *, std::vector<std::string>> owned_; // names whose instances each owner ends
  int quote_depth_ = 0;
  std::vector<std::string> quotes_;
};

CounterInstance *CounterWalk::innermost(const std::string &name)
{
  auto found = scopes_.find(name);
  return found == scopes_.end() || found->second.empty() ? nullptr : &found->second.back();
}

// CSS Lists 3 § 4.5 "instantiate a counter".
void CounterWalk::instantiate(const std::string &name, int value, const Site &site)
{
  CounterChain &chain = scopes_[name];
  if (!chain.empty() && chain.back().origin_parent == site.parent)
    chain.pop_back();
  bool parent_has_one = std::any_of(chain.begin(), chain.end(),
                                    [&](const CounterInstance &c) { return c.origin_parent != site.parent; });
  const void *owner = site.pseudo || parent_has_one ? site.self : site.parent;
  chain.push_back({value, site.parent, owner});
  owned_[owner].push_back(name);
}

CounterInstance &CounterWalk::in_scope(const std::string &name, const Site &site)
{
  if (!innermost(name))
    instantiate(name, 0, site);
  return *innermost(name);
}

// counter-reset, then counter-increment, then counter-set; list items also
// count in list-item unless their own properties name it (HTML lists: ol, ul
// and menu start their own list-item counter, an li takes the ordinal its
// marker shows, another display: list-item element adds 1).
void CounterWalk::apply(const qb_style *style, const qb_node *element, const Site &site)
{
  std::vector<CounterOp> resets = qb_layout_counters_parse(qb_style_keyword(style, QB_CSS_PROP_COUNTER_RESET), 0);
  std::vector<CounterOp> increments =
      qb_layout_counters_parse(qb_style_keyword(style, QB_CSS_PROP_COUNTER_INCREMENT), 1);
  std::vector<CounterOp> sets = qb_layout_counters_parse(qb_style_keyword(style, QB_CSS_PROP_COUNTER_SET), 0);
  if (!site.pseudo && is_list_container(element) && !mentions(resets, "list-item"))
    instantiate("list-item", 0, site);
  for (const CounterOp &op : resets)
    instantiate(op.name, op.number, site);
  for (const CounterOp &op : increments) {
    CounterInstance &c = in_scope(op.name, site);
    c.value = wrapping_add(c.value, op.number);
  }
  for (const CounterOp &op : sets)
    in_scope(op.name, site).value = op.number;
  if (site.pseudo || mentions(increments, "list-item") || mentions(sets, "list-item"))
    return;
  if (tag_is(element, "li") && is_element(element->parent)) {
    in_scope("list-item", site).value = qb_paint_li_ordinal(element);
  } else if (keyword_is(style, QB_CSS_PROP_DISPLAY, "list-item")) {
    CounterInstance &c = in_scope("list-item", site);
    c.value = wrapping_add(c.value, 1);
  }
}

void CounterWalk::leave(const void *owner)
{
  auto found = owned_.find(owner);
  if (found == owned_.end())
    return;
  for (const std::string &name : found->second)
    if (auto chain = scopes_.find(name); chain != scopes_.end())
      std::erase_if(chain->second, [owner](const CounterInstance &c) { return c.owner == owner; });
  owned_.erase(found);
}

void CounterWalk::counter(const CounterCall &call, GString *out)
{
  std::vector<int> values;
  if (auto chain = scopes_.find(call.name); chain != scopes_.end())
    for (const CounterInstance &c : chain->second)
      values.push_back(c.value);
  append_counter_values(out, call, values);
}

// CSS Generated Content 3 § quotes: the depth rises after an open quote and
// falls before a close quote; a close quote at depth 0 does nothing.
void CounterWalk::quote(QuoteKeyword keyword, GString *out)
{
  bool open = keyword == QuoteKeyword::Open || keyword == QuoteKeyword::NoOpen;
  if (!open) {
    if (quote_depth_ == 0)
      return;
    quote_depth_--;
  }
  size_t pairs = quotes_.size() / 2;
  if ((keyword == QuoteKeyword::Open || keyword == QuoteKeyword::Close) && pairs > 0) {
    size_t pair = std::min(size_t(quote_depth_), pairs - 1);
    g_string_append(out, quotes_[pair * 2 + (open ? 0 : 1)].c_str());
  }
  if (open && quote_depth_ < G_MAXINT)
    quote_depth_++;
}

std::optional<std::string> CounterWalk::resolve(const char *text, const qb_node *element, const qb_style *pseudo)
{
  quotes_ = quote_strings(pseudo);
  GString *out = g_string_new(nullptr);
  append_content_text(out, text, element, *this);
  QuoteKeyword keyword;
  bool bare_no_quote =
      parse_quote_keyword(text, &keyword) && (keyword == QuoteKeyword::NoOpen || keyword == QuoteKeyword::NoClose);
  std::optional<std::string> result;
  if (!bare_no_quote)
    result.emplace(out->str, out->len);
  g_string_free(out, TRUE);
  return result;
}

void CounterWalk::pseudo_element(const qb_style *style, const qb_node *element, int slot, GeneratedEntry *&entry)
{
  const qb_style *pseudo = style->pseudo[slot == kBefore ? QB_STYLE_SLOT_BEFORE : QB_STYLE_SLOT_AFTER];
  const char *text = generating_content(pseudo);
  if (!text || keyword_is(pseudo, QB_CSS_PROP_DISPLAY, "none"))
    return;
  if (!entry)
    entry = &out_.entries[element];
  Site site{element, pseudo, true};
  apply(pseudo, element, site);
  entry->text[slot] = resolve(text, element, pseudo);
  if (strstr(text, "counter") && entry->counters.empty())
    for (const auto &[name, chain] : scopes_)
      for (const CounterInstance &c : chain)
        entry->counters.push_back({name, c.value});
  leave(pseudo);
}

void CounterWalk::walk(qb_node *node, int depth)
{
  if (!node || depth >= kMaxTreeDepth)
    return;
  const qb_style *style = is_element(node) ? style_of(styles_, node) : nullptr;
  // An element that makes no box touches no counter (CSS Lists 3 § 4).
  if (style && keyword_is(style, QB_CSS_PROP_DISPLAY, "none"))
    return;
  GeneratedEntry *entry = nullptr;
  if (style) {
    apply(style, node, Site{node->parent, node, false});
    pseudo_element(style, node, kBefore, entry);
  }
  for (qb_node *c = node->first_child; c; c = c->next_sibling)
    walk(c, depth + 1);
  if (style)
    pseudo_element(style, node, kAfter, entry);
  leave(node);
}

} // namespace

// One counter-reset (default 0), counter-increment (default 1) or counter-set
// (default 0) list: names each followed by an optional integer; "none" ends it.
std::vector<CounterOp> qb_layout_counters_parse(const char *text, int default_number)
{
  std::vector<CounterOp> ops;
  const char *p = text ? text : "";
  for (;;) {
    while (g_ascii_isspace(*p))
      p++;
    if (!*p)
      break;
    const char *start = p;
    while (*p && !g_ascii_isspace(*p))
      p++;
    std::string name(start, p);
    if (name == "none")
      break;
    while (g_ascii_isspace(*p))
      p++;
    int number = default_number;
    if (*p == '-' || *p == '+' || g_ascii_isdigit(*p)) {
      char *end = nullptr;
      gint64 n = g_ascii_strtoll(p, &end, 10);
      if (end != p) {
        number = int(CLAMP(n, G_MININT32, G_MAXINT32));
        p = end;
      }
    }
    ops.push_back({std::move(name), number});
  }
  return ops;
}

// The pre-pass result of the running build; the context borrows it.
std::unique_ptr<CounterPrepass> &prepass_owner()
{
  static std::unique_ptr<CounterPrepass> owner;
  return owner;
}

namespace {

// Only ::before and ::after read the pre-pass: a page without them needs no walk.
bool any_before_or_after(GHashTable *styles)
{
  GHashTableIter it;
  gpointer value;
  g_hash_table_iter_init(&it, styles);
  while (g_hash_table_iter_next(&it, nullptr, &value)) {
    auto *style = static_cast<const qb_style *>(value);
    if (style && (style->pseudo[QB_STYLE_SLOT_BEFORE] || style->pseudo[QB_STYLE_SLOT_AFTER]))
      return true;
  }
  return false;
}

} // namespace

void qb_layout_counters_prepass(qb_node *root, GHashTable *styles)
{
  qb_layout_counters_clear();
  if (!styles || !any_before_or_after(styles))
    return;
  prepass_owner() = std::make_unique<CounterPrepass>();
  CounterWalk(styles, *prepass_owner()).walk(root, 0);
  context().counters = prepass_owner().get();
}

void qb_layout_counters_clear()
{
  context().counters = nullptr;
  prepass_owner().reset();
}

bool prepass_generated_text(const qb_style *pseudo, const qb_node *element, const char **text, bool *known)
{
  *known = false;
  const CounterPrepass *prepass = context().counters;
  const qb_style *style = style_of(context().styles, element);
  if (!prepass || !style || !pseudo)
    return false;
  int slot = pseudo == style->pseudo[QB_STYLE_SLOT_BEFORE]  ? kBefore
             : pseudo == style->pseudo[QB_STYLE_SLOT_AFTER] ? kAfter
                                                            : -1;
  auto it = prepass->entries.find(element);
  if (slot < 0 || it == prepass->entries.end())
    return false;
  *known = true;
  const std::optional<std::string> &t = it->second.text[slot];
  if (!t)
    return false;
  *text = t->c_str();
  return true;
}

void prepass_counter_text(const qb_node *element, const CounterCall &call, GString *out)
{
  std::vector<int> values;
  if (const CounterPrepass *prepass = context().counters) {
    auto it = prepass->entries.find(element);
    if (it != prepass->entries.end())
      for (const CounterValue &c : it->second.counters)
        if (c.name == call.name)
          values.push_back(c.value);
  }
  append_counter_values(out, call, values);
}

} // namespace qb::layout
