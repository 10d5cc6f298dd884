// List-item ordinals, the counter style of a list item, the text of a
// ::marker's content and the marker text of inside markers.
#include <string.h>

#include <unordered_map>

#include "generated_content.h"
#include "layout_internal.h"
#include "qb_inline_text.h"
#include "qb_list_marker.h"

namespace {

constexpr const char *kCounterStyles[] = {"decimal",     "decimal-leading-zero", "upper-alpha",
                                          "lower-alpha", "upper-latin",          "lower-latin",
                                          "upper-roman", "lower-roman",          "lower-greek"};

bool is_li(const qb_node *n)
{
  return qb_node_is_element_named(n, "li");
}
bool has_name(const qb_node *n)
{
  return n && n->kind == QB_NODE_ELEMENT && n->name;
}

bool is_counter_style(const char *type)
{
  for (const char *name : kCounterStyles)
    if (type && !strcmp(type, name))
      return true;
  return false;
}

// A ::marker knows the list-item counter only: the item's ordinal in the
// given style, else the list's style.
class MarkerResolver final : public qb::layout::ContentResolver {
public:
  MarkerResolver(const qb_node *li, const char *type) : li_(li), type_(type) {}
  void counter(const qb::layout::CounterCall &call, GString *out) override
  {
    if (g_ascii_strcasecmp(call.name.c_str(), "list-item"))
      return;
    char buffer[32];
    qb_paint_format_counter(call.style.empty() ? qb_paint_list_style_type_for(li_, type_) : call.style.c_str(),
                            qb_paint_li_ordinal(li_), buffer);
    g_string_append(out, buffer);
  }
  void quote(qb::layout::QuoteKeyword keyword, GString *out) override { qb::layout::append_outer_quote(keyword, out); }

private:
  const qb_node *li_;
  const char *type_;
};

} // namespace

namespace {

// The ordinals of every li child of one list, numbered in one pass over the
// children; a node that is no li child reads the value after the last item.
struct ListOrdinals {
  const qb_node *list = nullptr;
  guint64 serial = 0; // the list's change serial when numbered
  std::unordered_map<const qb_node *, int> by_item;
  int after_last = 1;

  void number(const qb_node *of_list)
  {
    list = of_list;
    by_item.clear();
    const char *start = qb_element_get_attr(list, "start");
    bool reversed = qb_element_get_attr(list, "reversed") != nullptr;
    int counter = 1;
    if (start) {
      counter = qb_parse_int(start, 1, -1000000, 1000000);
    } else if (reversed) {
      counter = 0;
      for (const qb_node *c = list->first_child; c; c = c->next_sibling)
        counter += is_li(c);
    }
    for (const qb_node *c = list->first_child; c; c = c->next_sibling) {
      if (!is_li(c))
        continue;
      if (const char *value = qb_element_get_attr(c, "value"))
        counter = qb_parse_int(value, counter, -1000000, 1000000);
      by_item[c] = counter;
      counter += reversed ? -1 : 1;
    }
    after_last = counter;
  }
};

} // namespace

// Layout and paint ask for every item of a list in turn: the last list's
// numbering is kept while its change serial says it is unchanged, so a long list
// costs one pass, not one pass per item.
int qb_paint_li_ordinal(const qb_node *li)
{
  if (!li || !has_name(li->parent))
    return 1;
  const qb_node *list = li->parent;
  static ListOrdinals cache;
  guint64 serial = qb_node_serial(const_cast<qb_node *>(list));
  if (cache.list != list || cache.serial != serial) {
    cache.number(list);
    cache.serial = serial;
  }
  auto found = cache.by_item.find(li);
  return found != cache.by_item.end() ? found->second : cache.after_last;
}

const char *qb_paint_list_style_type_for(const qb_node *li, const char *keyword)
{
  if (is_counter_style(keyword))
    return keyword;
  if (li && qb_node_is_element_named(li->parent, "ol")) {
    const char *type = qb_element_get_attr(li->parent, "type");
    if (!type || !*type)
      return nullptr;
    switch (type[0]) {
    case 'A':
      return "upper-alpha";
    case 'a':
      return "lower-alpha";
    case 'I':
      return "upper-roman";
    case 'i':
      return "lower-roman";
    default:
      return "decimal";
    }
  }
  return keyword;
}

char *qb_paint_content_text(const qb_node *li, const qb_style *style, const char *type, int *suppress)
{
  const qb_style *marker = style ? style->pseudo[QB_STYLE_SLOT_MARKER] : nullptr;
  if (!marker)
    return nullptr;
  if (qb::layout::keyword_is(marker, QB_CSS_PROP_DISPLAY, "none")) {
    if (suppress)
      *suppress = 1;
    return nullptr;
  }
  const char *text = qb_style_keyword(marker, QB_CSS_PROP_CONTENT);
  if (!text || !strcmp(text, "normal"))
    return nullptr;
  if (!strcmp(text, "none") || !strcmp(text, "no-open-quote") || !strcmp(text, "no-close-quote")) {
    if (suppress)
      *suppress = 1;
    return nullptr;
  }
  MarkerResolver resolver(li, type);
  GString *out = g_string_new(nullptr);
  qb::layout::append_content_text(out, text, li, resolver);
  return g_string_free(out, FALSE);
}

namespace {

// Copies at most size - 1 bytes, never cutting a UTF-8 sequence.
void copy_utf8(char *buffer, gsize size, const char *text)
{
  const char *end = text;
  while (*end && gsize(g_utf8_next_char(end) - text) < size)
    end = g_utf8_next_char(end);
  memcpy(buffer, text, gsize(end - text));
  buffer[end - text] = 0;
}

} // namespace

int qb_paint_li_marker_text(const qb_node *li, const qb_style *style, char *buffer, gsize size)
{
  if (!is_li(li) || size <= 7 || !has_name(li->parent))
    return 0;
  const char *type = qb_style_keyword(style, QB_CSS_PROP_LIST_STYLE_TYPE);
  int suppress = 0;
  if (char *content = qb_paint_content_text(li, style, type, &suppress)) {
    copy_utf8(buffer, size, content);
    g_free(content);
    return 1;
  }
  if (suppress || (type && !strcmp(type, "none"))) {
    buffer[0] = 0;
    return 1;
  }
  if (strcmp(li->parent->name, "ol") && !is_counter_style(type)) {
    const char *bullet = type && !strcmp(type, "square")   ? "\xE2\x96\xAA"
                         : type && !strcmp(type, "circle") ? "\xE2\x97\x8B"
                                                           : "\xE2\x80\xA2";
    g_snprintf(buffer, size, "%s ", bullet);
    return 1;
  }
  char counter[32];
  qb_paint_format_counter(qb_paint_list_style_type_for(li, type), qb_paint_li_ordinal(li), counter);
  g_snprintf(buffer, size, "%s. ", counter);
  return 1;
}
