// Reflected attributes: string (URLs resolved against the document), integer with
// default and limits, enumerated with missing and invalid defaults, number (clamped
// for meter and progress), the hyperlink parts of a and area, and the members with a
// rule of their own (dir, draggable, tabIndex, translate, htmlFor, encoding, relList,
// position). Every write goes through the attribute notifications.
#include "dom/nodes/attribute_changes.h"
#include "form_natives.h"
#include "graphics/bindings/canvas_js.h"
#include "dom/nodes/token_list.h"

#include "qb_url.h"

#include <cmath>
#include <cstring>

namespace qb::js {

namespace {

// An autonomous custom element reflects only the global attributes; any other member
// of this kind is absent on it.
bool is_custom_element(const qb_node *element)
{
  return element->name && strchr(element->name, '-');
}

bool is_global_attribute(const char *name)
{
  if (strncmp(name, "aria-", 5) == 0 && strlen(name) > 5)
    return true;
  for (const char *global : {"title", "lang", "dir", "spellcheck", "contenteditable", "slot", "is", "role", "nonce",
                             "accesskey", "autocapitalize", "enterkeyhint", "inputmode", "translate"})
    if (strcmp(name, global) == 0)
      return true;
  return false;
}

bool resolves_as_url(const char *attribute)
{
  return strcmp(attribute, "src") == 0 || strcmp(attribute, "action") == 0 || strcmp(attribute, "formaction") == 0;
}

// The attribute resolved against the document URL; "" when missing or empty, the text
// itself when it does not resolve.
std::string resolved_attr(qb_js *page, const qb_node *element, const char *attribute)
{
  const char *value = qb_element_get_attr(element, attribute);
  if (!value || !*value)
    return {};
  if (!page || page->document_url.empty())
    return value;
  char *absolute = qb_url_resolve(page->document_url.c_str(), value);
  std::string result = absolute ? absolute : value;
  g_free(absolute);
  return result;
}

// --- integer kind -------------------------------------------------------------------

struct LongRow {
  const char *attribute;
  int32_t fallback, min, max;
};

constexpr LongRow kMaxLength{"maxlength", -1, INT32_MIN, INT32_MAX};
constexpr LongRow kMinLength{"minlength", -1, INT32_MIN, INT32_MAX};
constexpr LongRow kSize{"size", 0, INT32_MIN, INT32_MAX};
constexpr LongRow kCols{"cols", 20, INT32_MIN, INT32_MAX};
constexpr LongRow kSpan{"span", 1, 1, 1000};
constexpr LongRow kColSpan{"colspan", 1, 1, 1000};
constexpr LongRow kRowSpan{"rowspan", 1, 0, 65534};
constexpr LongRow kStart{"start", 1, INT32_MIN, INT32_MAX};
constexpr LongRow kWidth{"width", 0, INT32_MIN, INT32_MAX};
constexpr LongRow kHeight{"height", 0, INT32_MIN, INT32_MAX};


bool reflect_long(JSContext *cx, unsigned argc, JS::Value *vp, const LongRow &row, bool set)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  if (!set) {
    const char *text = element ? qb_element_get_attr(element, row.attribute) : nullptr;
    args.rval().setInt32(qb_parse_int(text, row.fallback, row.min, row.max));
    return true;
  }
  args.rval().setUndefined();
  int32_t value = 0;
  if (!element || !JS::ToInt32(cx, args.get(0), &value))
    return element == nullptr;
  value = std::clamp(value, row.min, row.max);
  set_attr_notify(current_page(cx), element, row.attribute, std::to_string(value).c_str());
  return true;
}

// A canvas's sizes are its bitmap's (the canvas bindings); other elements reflect.
bool reflect_side(JSContext *cx, unsigned argc, JS::Value *vp, const LongRow &row, JSNative canvas_native, bool set)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (qb_node_is_element_named(this_element_of(cx, args), "canvas"))
    return canvas_native(cx, argc, vp);
  return reflect_long(cx, argc, vp, row, set);
}

// --- enumerated kind ----------------------------------------------------------------

struct EnumRow {
  const char *attribute;
  std::initializer_list<const char *> keywords;
  const char *missing; // NULL: null
  const char *invalid;
};

const EnumRow kLoading{"loading", {"lazy", "eager"}, "eager", "eager"};
const EnumRow kDecoding{"decoding", {"sync", "async", "auto"}, "auto", "auto"};
const EnumRow kMethod{"method", {"get", "post", "dialog"}, "get", "get"};
const EnumRow kCrossOrigin{"crossorigin", {"anonymous", "use-credentials"}, nullptr, "anonymous"};
const EnumRow kReferrerPolicy{"referrerpolicy",
                              {"no-referrer", "no-referrer-when-downgrade", "same-origin", "origin", "strict-origin",
                               "origin-when-cross-origin", "strict-origin-when-cross-origin", "unsafe-url"},
                              "",
                              ""};

bool reflect_enum(JSContext *cx, unsigned argc, JS::Value *vp, const EnumRow &row, bool set)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  if (!set) {
    const char *text = element ? qb_element_get_attr(element, row.attribute) : nullptr;
    const char *result = row.missing;
    if (text) {
      result = row.invalid;
      for (const char *keyword : row.keywords)
        if (g_ascii_strcasecmp(text, keyword) == 0) {
          result = keyword;
          break;
        }
    }
    if (!result)
      args.rval().setNull();
    else
      return return_string(cx, args, result);
    return true;
  }
  args.rval().setUndefined();
  if (!element)
    return true;
  if (!row.missing && args.get(0).isNullOrUndefined()) {
    remove_attr_notify(current_page(cx), element, row.attribute);
    return true;
  }
  Utf8Text value;
  if (!value.convert(cx, args.get(0)))
    return false;
  set_attr_notify(current_page(cx), element, row.attribute, value.view());
  return true;
}

// --- number kind (meter and progress) -------------------------------------------------

struct MeterValues {
  double min, max, value, low, high, optimum;
};

double attr_or(const qb_node *element, const char *name, double fallback)
{
  double value = 0;
  return parse_float_attr(element, name, &value) ? value : fallback;
}

MeterValues meter_compute(const qb_node *meter)
{
  MeterValues m{};
  m.min = attr_or(meter, "min", 0);
  m.max = std::max(attr_or(meter, "max", 1), m.min);
  m.value = std::min(std::max(attr_or(meter, "value", 0), m.min), m.max);
  m.low = std::min(std::max(attr_or(meter, "low", m.min), m.min), m.max);
  m.high = std::min(std::max(attr_or(meter, "high", m.max), m.low), m.max);
  m.optimum = std::min(std::max(attr_or(meter, "optimum", m.min + (m.max - m.min) / 2), m.min), m.max);
  return m;
}

double progress_max(const qb_node *progress)
{
  double max = attr_or(progress, "max", 0);
  return max > 0 ? max : 1;
}

enum class NumberAttr { min, max, low, high, optimum };
constexpr const char *kNumberNames[] = {"min", "max", "low", "high", "optimum"};

bool is_named_ci(const qb_node *element, const char *tag)
{
  return element && element->name && g_ascii_strcasecmp(element->name, tag) == 0;
}

bool reflect_number(JSContext *cx, unsigned argc, JS::Value *vp, NumberAttr which, bool set)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  const char *name = kNumberNames[static_cast<int>(which)];
  bool meter = is_named_ci(element, "meter");
  bool progress_max_attr = which == NumberAttr::max && is_named_ci(element, "progress");
  if (!set) {
    if (meter) {
      MeterValues m = meter_compute(element);
      const double values[] = {m.min, m.max, m.low, m.high, m.optimum};
      args.rval().setNumber(values[static_cast<int>(which)]);
    } else if (progress_max_attr) {
      args.rval().setNumber(progress_max(element));
    } else {
      return return_string(cx, args, element ? attr_or_empty(element, name) : "");
    }
    return true;
  }
  args.rval().setUndefined();
  if (!element)
    return true;
  if (meter || progress_max_attr)
    return write_number_attr(cx, element, name, args.get(0));
  Utf8Text value;
  if (!value.convert(cx, args.get(0)))
    return false;
  set_attr_notify(current_page(cx), element, name, value.view());
  return true;
}

// --- hyperlink parts of a and area ----------------------------------------------------

bool is_hyperlink(const qb_node *element)
{
  return qb_node_is_element_named(element, "a") || qb_node_is_element_named(element, "area");
}

// The href of a hyperlink parsed against the document URL; NULL without an href or when
// it does not parse.
qb_url_object *hyperlink_url(qb_js *page, const qb_node *element)
{
  const char *href = qb_element_get_attr(element, "href");
  if (!href || !*href)
    return nullptr;
  const std::string base = page ? page->document_url : std::string();
  return qb_url_object_new(href, strlen(href), base.empty() ? nullptr : base.c_str(), base.size());
}

bool url_part_get(JSContext *cx, unsigned argc, JS::Value *vp, qb_url_component part)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  if (!is_hyperlink(element)) {
    args.rval().setUndefined();
    return true;
  }
  qb_url_object *url = hyperlink_url(current_page(cx), element);
  if (!url)
    return return_string(cx, args, "");
  char *text = qb_url_object_get(url, part);
  bool ok = return_string(cx, args, text ? text : "");
  g_free(text);
  qb_url_object_free(url);
  return ok;
}

// A part set on a hyperlink changes its href the way the URL object's setter changes
// a URL; an element that is no hyperlink has no such member and keeps the value as an
// own property.
bool url_part_set(JSContext *cx, unsigned argc, JS::Value *vp, qb_url_component part, const char *name)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_element_of(cx, args);
  if (!element)
    return true;
  if (!is_hyperlink(element))
    return define_own_on_this(cx, args, name, args.get(0));
  Utf8Text value;
  if (!value.convert(cx, args.get(0)))
    return false;
  qb_url_object *url = hyperlink_url(current_page(cx), element);
  if (!url)
    return true;
  qb_url_object_set(url, part, value.c_str(), value.size());
  char *href = qb_url_object_get(url, QB_URL_HREF);
  if (href)
    set_attr_notify(current_page(cx), element, "href", href);
  g_free(href);
  qb_url_object_free(url);
  return true;
}

// A boolean member kept in an attribute as one of two words.
bool reflect_boolean_as_word(JSContext *cx, unsigned argc, JS::Value *vp, const char *attribute,
                             const char *when_true, const char *when_false)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (qb_node *element = this_element_of(cx, args))
    set_attr_notify(current_page(cx), element, attribute, JS::ToBoolean(args.get(0)) ? when_true : when_false);
  return true;
}

} // namespace

double meter_clamped_value(const qb_node *meter)
{
  return meter_compute(meter).value;
}

double progress_value(const qb_node *progress)
{
  if (!qb_element_get_attr(progress, "value"))
    return 0;
  return std::min(std::max(attr_or(progress, "value", 0), 0.0), progress_max(progress));
}

bool reflect_string_row(JSContext *cx, unsigned argc, JS::Value *vp, const char *attribute, bool set)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  bool absent = element && is_custom_element(element) && !is_global_attribute(attribute);
  if (!set) {
    if (absent)
      args.rval().setUndefined();
    else if (element && resolves_as_url(attribute))
      return return_string(cx, args, resolved_attr(current_page(cx), element, attribute));
    else
      return return_string(cx, args, element ? attr_or_empty(element, attribute) : "");
    return true;
  }
  args.rval().setUndefined();
  if (absent)
    return define_own_on_this(cx, args, attribute, args.get(0));
  Utf8Text value;
  if (!value.convert(cx, args.get(0)))
    return false;
  if (element)
    set_attr_notify(current_page(cx), element, attribute, value.view());
  return true;
}

#define QB_LONG(getter, setter, row)                                                                                  \
  bool getter(JSContext *cx, unsigned argc, JS::Value *vp) { return reflect_long(cx, argc, vp, row, false); }      \
  bool setter(JSContext *cx, unsigned argc, JS::Value *vp) { return reflect_long(cx, argc, vp, row, true); }
QB_LONG(get_max_length, set_max_length, kMaxLength)
QB_LONG(get_min_length, set_min_length, kMinLength)
QB_LONG(get_size, set_size, kSize)
QB_LONG(get_cols, set_cols, kCols)
QB_LONG(get_span, set_span, kSpan)
QB_LONG(get_col_span, set_col_span, kColSpan)
QB_LONG(get_row_span, set_row_span, kRowSpan)
QB_LONG(get_start, set_start, kStart)
#undef QB_LONG

bool get_width(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_side(cx, argc, vp, kWidth, canvas_js::get_width, false);
}

bool set_width(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_side(cx, argc, vp, kWidth, canvas_js::set_width, true);
}

bool get_height(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_side(cx, argc, vp, kHeight, canvas_js::get_height, false);
}

bool set_height(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_side(cx, argc, vp, kHeight, canvas_js::set_height, true);
}

#define QB_ENUM(getter, setter, row)                                                                                  \
  bool getter(JSContext *cx, unsigned argc, JS::Value *vp) { return reflect_enum(cx, argc, vp, row, false); }      \
  bool setter(JSContext *cx, unsigned argc, JS::Value *vp) { return reflect_enum(cx, argc, vp, row, true); }
QB_ENUM(get_loading, set_loading, kLoading)
QB_ENUM(get_decoding, set_decoding, kDecoding)
QB_ENUM(get_method, set_method, kMethod)
QB_ENUM(get_cross_origin, set_cross_origin, kCrossOrigin)
QB_ENUM(get_referrer_policy, set_referrer_policy, kReferrerPolicy)
#undef QB_ENUM

#define QB_NUMBER(getter, setter, which)                                                                              \
  bool getter(JSContext *cx, unsigned argc, JS::Value *vp) { return reflect_number(cx, argc, vp, which, false); }  \
  bool setter(JSContext *cx, unsigned argc, JS::Value *vp) { return reflect_number(cx, argc, vp, which, true); }
QB_NUMBER(get_min, set_min, NumberAttr::min)
QB_NUMBER(get_max, set_max, NumberAttr::max)
QB_NUMBER(get_low, set_low, NumberAttr::low)
QB_NUMBER(get_high, set_high, NumberAttr::high)
QB_NUMBER(get_optimum, set_optimum, NumberAttr::optimum)
#undef QB_NUMBER

#define QB_URL_PART(getter, setter, part, name)                                                                       \
  bool getter(JSContext *cx, unsigned argc, JS::Value *vp) { return url_part_get(cx, argc, vp, part); }            \
  bool setter(JSContext *cx, unsigned argc, JS::Value *vp) { return url_part_set(cx, argc, vp, part, name); }
QB_URL_PART(get_protocol, set_protocol, QB_URL_PROTOCOL, "protocol")
QB_URL_PART(get_host, set_host, QB_URL_HOST, "host")
QB_URL_PART(get_hostname, set_hostname, QB_URL_HOSTNAME, "hostname")
QB_URL_PART(get_port, set_port, QB_URL_PORT, "port")
QB_URL_PART(get_pathname, set_pathname, QB_URL_PATHNAME, "pathname")
QB_URL_PART(get_search, set_search, QB_URL_SEARCH, "search")
QB_URL_PART(get_hash, set_hash, QB_URL_HASH, "hash")
#undef QB_URL_PART

bool get_origin(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return url_part_get(cx, argc, vp, QB_URL_ORIGIN);
}

// href: the resolved URL on a and area (the text itself when it does not parse), the
// attribute as written on other elements (link, base).
bool get_href(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  if (!element)
    return return_string(cx, args, "");
  if (!is_hyperlink(element))
    return return_string(cx, args, attr_or_empty(element, "href"));
  qb_url_object *url = hyperlink_url(current_page(cx), element);
  if (!url)
    return return_string(cx, args, attr_or_empty(element, "href"));
  char *text = qb_url_object_get(url, QB_URL_HREF);
  bool ok = return_string(cx, args, text ? text : "");
  g_free(text);
  qb_url_object_free(url);
  return ok;
}

bool set_href(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_string(cx, argc, vp, "href", true);
}

bool get_dir(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const char *dir = attr_or_empty(this_element_of(cx, args), "dir");
  for (const char *keyword : {"ltr", "rtl", "auto"})
    if (g_ascii_strcasecmp(dir, keyword) == 0)
      return return_string(cx, args, keyword);
  return return_string(cx, args, "");
}

bool set_dir(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_string(cx, argc, vp, "dir", true);
}

bool get_draggable(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  const char *value = attr_or_empty(element, "draggable");
  bool draggable = false;
  if (g_ascii_strcasecmp(value, "true") == 0)
    draggable = true;
  else if (g_ascii_strcasecmp(value, "false") != 0)
    draggable = qb_node_is_element_named(element, "img") ||
                (qb_node_is_element_named(element, "a") && *attr_or_empty(element, "href"));
  args.rval().setBoolean(draggable);
  return true;
}

bool set_draggable(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_boolean_as_word(cx, argc, vp, "draggable", "true", "false");
}

bool get_tab_index(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  const char *text = element ? qb_element_get_attr(element, "tabindex") : nullptr;
  if (text) {
    args.rval().setInt32(qb_parse_int(text, 0, INT32_MIN, INT32_MAX));
    return true;
  }
  int32_t fallback = -1;
  for (const char *tag : {"a", "area", "button", "input", "select", "textarea"})
    if (is_named_ci(element, tag))
      fallback = 0;
  args.rval().setInt32(fallback);
  return true;
}

bool set_tab_index(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_element_of(cx, args);
  int32_t value = 0;
  if (!element)
    return true;
  if (!JS::ToInt32(cx, args.get(0), &value))
    return false;
  set_attr_notify(current_page(cx), element, "tabindex", std::to_string(value).c_str());
  return true;
}

// The nearest "yes", "" or "no" among the element and its ancestors decides.
bool get_translate(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  bool translate = true;
  for (qb_node *node = this_element_of(cx, args); node; node = node->parent) {
    const char *value = node->kind == QB_NODE_ELEMENT ? qb_element_get_attr(node, "translate") : nullptr;
    if (!value)
      continue;
    if (g_ascii_strcasecmp(value, "no") == 0) {
      translate = false;
      break;
    }
    if (!*value || g_ascii_strcasecmp(value, "yes") == 0)
      break;
  }
  args.rval().setBoolean(translate);
  return true;
}

bool set_translate(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_boolean_as_word(cx, argc, vp, "translate", "yes", "no");
}

bool get_html_for(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_string(cx, argc, vp, "for", false);
}

bool set_html_for(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_string(cx, argc, vp, "for", true);
}

bool get_encoding(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return reflect_string(cx, argc, vp, "enctype", false);
}

bool get_rel_list(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return return_token_list(cx, JS::CallArgsFromVp(argc, vp), TokenAttribute::rel);
}

// A progress element's position: -1 while indeterminate (no value), else value / max.
bool get_position(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *element = this_element_of(cx, args);
  if (!qb_node_is_element_named(element, "progress")) {
    args.rval().setUndefined();
    return true;
  }
  if (!qb_element_get_attr(element, "value")) {
    args.rval().setInt32(-1);
    return true;
  }
  args.rval().setNumber(progress_value(element) / progress_max(element));
  return true;
}

} // namespace qb::js
