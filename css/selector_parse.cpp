// Selector parsing (Selectors Level 4 syntax, read leniently): complex selectors of
// compound selectors. Anything unsupported inside a compound marks that compound as
// never matching instead of dropping the selector, so the rest of a list still applies.
#include "selector_internal.h"

#include "qb_css.h"
#include "qb_css_selector.h"

#include <cstring>
#include <string>

namespace {

// A digit is not in the set, so "10" starts no type selector and ends the compound. The backslash
// lets an escaped name through. The parameter must stay unsigned: as a signed char, a non-ASCII
// UTF-8 byte would be negative and fail the 0x80 test.
bool starts_type_selector(unsigned char c)
{
  return g_ascii_isalpha(c) || c == '_' || c == '-' || c == '\\' || c >= 0x80;
}

} // namespace

// Arrays start empty and the other fields zero or NULL. The two GArrays hold plain structs, so
// each needs a clear function to release the strings and lists its elements point to when the
// array is dropped.
qb_css_compound *qb_css_compound_new(void)
{
  auto *c = g_new0(qb_css_compound, 1);
  c->classes = g_ptr_array_new_with_free_func(g_free);
  c->attrs = g_array_new(FALSE, TRUE, sizeof(qb_css_attr_test));
  g_array_set_clear_func(c->attrs, [](gpointer p) {
    auto *t = static_cast<qb_css_attr_test *>(p);
    g_free(t->name);
    g_free(t->value);
  });
  c->pseudo_classes = g_array_new(FALSE, TRUE, sizeof(qb_css_pseudo_class));
  g_array_set_clear_func(c->pseudo_classes, [](gpointer p) {
    auto *pc = static_cast<qb_css_pseudo_class *>(p);
    g_free(pc->argument);
    if (pc->of_list)
      g_ptr_array_unref(pc->of_list);
  });
  return c;
}

namespace {

// A compound marked never_matches counts as non-empty. That way one made up of a single
// unsupported pseudo-class is kept, instead of ending the selector as stray text would.
// Pseudo-elements are stored on the selector, so the caller has to check for them itself.
bool compound_is_empty(const qb_css_compound *c)
{
  return !c->tag && !c->id && c->classes->len == 0 && c->attrs->len == 0 && c->pseudo_classes->len == 0 &&
         !c->is_lists && !c->not_lists && !c->has_lists && !c->never_matches;
}

// Takes over the caller's reference to `list`. Each pseudo-class keeps its own list: merging those
// of ":is(.a, .b):is(.c)" would turn two conditions into one with three alternatives. The outer
// array is created on first use, so NULL means there are none.
void add_list(GPtrArray **lists, GPtrArray *list)
{
  if (!*lists)
    *lists = g_ptr_array_new_with_free_func(reinterpret_cast<GDestroyNotify>(g_ptr_array_unref));
  g_ptr_array_add(*lists, list);
}

void add_specificity(qb_css_selector *sel, const Specificity &s)
{
  sel->spec_a += s.a;
  sel->spec_b += s.b;
  sel->spec_c += s.c;
}

// [name op value flag]
void parse_attribute(const char **cursor, const char *end, qb_css_compound *compound)
{
  const char *p = qb_css_skip_ws(*cursor, end);
  char *name = qb_css_read_ident(&p, end);
  char stop;
  if (!*name) {
    g_free(name);
    p = qb_css_scan_until(p, end, "]", &stop);
    *cursor = p < end ? p + 1 : end;
    return;
  }
  // The name is lower-cased here, so "[TYPE]" and "[type]" give the same test. The value stays
  // NULL for a plain presence test.
  qb_css_attr_test test = {g_ascii_strdown(name, -1), QB_CSS_ATTR_PRESENT, nullptr, 0};
  g_free(name);
  p = qb_css_skip_ws(p, end);
  // The position in this string is added to QB_CSS_ATTR_PREFIX, so the order must match the enum:
  // "^" gives PREFIX + 0, "*" gives PREFIX + 2. The `*p` test below matters because strchr also
  // finds the terminating NUL.
  static const char kOps[] = "^$*~|";
  if (p < end && *p == '=') {
    test.op = QB_CSS_ATTR_EQUALS;
    p++;
  } else if (p + 1 < end && p[1] == '=' && *p && strchr(kOps, *p)) {
    test.op = QB_CSS_ATTR_PREFIX + static_cast<int>(strchr(kOps, *p) - kOps);
    p += 2;
  }
  if (test.op != QB_CSS_ATTR_PRESENT) {
    p = qb_css_skip_ws(p, end);
    // An unquoted value ends at the first byte that cannot be in a name, so "[lang=en i]" yields
    // "en" and leaves the "i" for the flag test below.
    test.value = (p < end && (*p == '"' || *p == '\'')) ? qb_css_read_string(&p, end) : qb_css_read_ident(&p, end);
  }
  p = qb_css_skip_ws(p, end);
  if (p < end && (*p == 'i' || *p == 'I'))
    test.case_insensitive = 1;
  // Whatever is left before the "]" is passed over. With no "]" the cursor goes to the end of the
  // text.
  p = qb_css_scan_until(p, end, "]", &stop);
  *cursor = p < end ? p + 1 : end;
  // The struct is copied into the array, which from here on owns the name and value strings.
  g_array_append_val(compound->attrs, test);
}

// Reads "(argument)" after a functional name; returns false when no "(" follows.
bool read_argument(const char **cursor, const char *end, std::string_view *argument)
{
  // The argument is a view into the source text, not a copy, so it is valid only as long as that
  // text. Nested brackets are balanced by the scan: for "(:not(a), b)" the view is ":not(a), b".
  // An unclosed argument runs to the end.
  const char *p = *cursor;
  if (p >= end || *p != '(')
    return false;
  char stop;
  const char *close = qb_css_scan_until(p + 1, end, ")", &stop);
  *argument = std::string_view(p + 1, static_cast<size_t>(close - (p + 1)));
  *cursor = close < end ? close + 1 : end;
  return true;
}

// :host(S), :host-context(S) and ::slotted(S) take one compound selector.
void parse_host_pseudo(int id, std::string_view arg, bool has_arg, int depth, qb_css_selector *sel,
                       qb_css_compound *compound)
{
  qb_css_pseudo_class pc = {id, 0, 0, nullptr, nullptr, nullptr};
  if (has_arg) {
    GPtrArray *list = qb_css_parse_selector_list_depth(arg.data(), arg.size(), depth + 1);
    // An argument that is a list, has a combinator, carries a pseudo-element or fails to parse
    // makes the compound never match: ":host(a, b)" and ":host(a b)" both end here. An argument
    // nested too deeply does too, because its list comes back empty.
    auto *only = list->len == 1 ? static_cast<qb_css_selector *>(g_ptr_array_index(list, 0)) : nullptr;
    if (!only || only->compounds->len != 1 || only->pseudo_element) {
      g_ptr_array_unref(list);
      compound->never_matches = 1;
      return;
    }
    if (id != QB_PC_HOST_CONTEXT)
      add_specificity(sel, Specificity{only->spec_a, only->spec_b, only->spec_c});
    // The pseudo-class entry now owns the list, and the array's clear function releases it.
    pc.of_list = list;
  }
  g_array_append_val(compound->pseudo_classes, pc);
  // This is for the pseudo-class itself, on top of the argument: ":host(.a.b)" gets 2 from the
  // classes and 1 here, so b grows by 3.
  sel->spec_b += 1;
}

// The pseudo-class of :host, :host(S) and :host-context(S), or -1.
int host_pseudo_id(const char *name, bool has_arg)
{
  if (g_ascii_strcasecmp(name, "host") == 0)
    return QB_PC_HOST;
  // Without an argument ":host-context" is not accepted here, while a bare ":host" is.
  if (has_arg && g_ascii_strcasecmp(name, "host-context") == 0)
    return QB_PC_HOST_CONTEXT;
  return -1;
}

void parse_pseudo_element(const char **cursor, const char *end, int depth, qb_css_selector *sel,
                          qb_css_compound *compound)
{
  char *name = qb_css_read_ident(cursor, end);
  std::string_view arg;
  bool has_arg = read_argument(cursor, end, &arg);
  // "::slotted(S)" is stored as a pseudo-class entry with an argument list, so
  // `sel->pseudo_element` stays as it was.
  if (has_arg && g_ascii_strcasecmp(name, "slotted") == 0) {
    g_free(name);
    parse_host_pseudo(QB_PC_SLOTTED, arg, true, depth, sel, compound);
    return;
  }
  uint32_t id = qb_css_pseudo_element_id(name, false);
  g_free(name);
  if (id == QB_PSEUDO_NONE) {
    compound->never_matches = 1;
    return;
  }
  sel->pseudo_element = id;
  sel->spec_c += 1;
}

// :is(), :where(), :not() and :has(): returns true when the name was one of them.
bool parse_logical(const char *name, std::string_view arg, int depth, qb_css_selector *sel, qb_css_compound *compound)
{
  bool is = g_ascii_strcasecmp(name, "is") == 0;
  bool where = g_ascii_strcasecmp(name, "where") == 0;
  bool is_not = g_ascii_strcasecmp(name, "not") == 0;
  bool has = g_ascii_strcasecmp(name, "has") == 0;
  if (!is && !where && !is_not && !has)
    return false;
  // Each nesting level adds one to the depth, which is what finally stops the mutual recursion
  // with the list parser. The result is never NULL, but it can be empty.
  GPtrArray *list = qb_css_parse_selector_list_depth(arg.data(), arg.size(), depth + 1);
  if (list->len == 0) {
    g_ptr_array_unref(list);
    if (!is_not) // an empty :not() behaves as if it were absent
      compound->never_matches = 1;
    return true;
  }
  // ":is(.a, #b)" adds (1, 0, 0) whichever branch matches, as the largest specificity in the list
  // counts. ":where()" adds nothing.
  if (!where && !has)
    add_specificity(sel, qb_css_max_specificity(list));
  // ":where()" shares the ":is()" lists, since the two differ only in the specificity handled
  // above.
  add_list(is_not ? &compound->not_lists : has ? &compound->has_lists : &compound->is_lists, list);
  return true;
}

void parse_pseudo_class(const char **cursor, const char *end, int depth, qb_css_selector *sel,
                        qb_css_compound *compound)
{
  char *name = qb_css_read_ident(cursor, end);
  std::string_view arg;
  // The argument is consumed before the name is looked up, so the cursor is past it even for an
  // unknown name, and the ".b" in ":foo(x).b" is still read as a class.
  bool has_arg = read_argument(cursor, end, &arg);
  // The one-colon pseudo-elements are tried first: ":before" must set the selector's
  // pseudo-element and count in c, not in b as a pseudo-class would.
  uint32_t legacy = qb_css_pseudo_element_id(name, true);
  if (legacy != QB_PSEUDO_NONE) {
    sel->pseudo_element = legacy;
    sel->spec_c += 1;
  } else if (has_arg && parse_logical(name, arg, depth, sel, compound)) {
    // handled
  } else if (int host = host_pseudo_id(name, has_arg); host >= 0) {
    parse_host_pseudo(host, arg, has_arg, depth, sel, compound);
  } else if (int id = qb_css_simple_pseudo_class_id(name); id >= 0) {
    qb_css_pseudo_class pc = {id, 0, 0, nullptr, nullptr, nullptr};
    g_array_append_val(compound->pseudo_classes, pc);
    sel->spec_b += 1;
  } else if (!(has_arg && qb_css_parse_functional_pseudo(name, arg, depth, sel, compound))) {
    compound->never_matches = 1;
  }
  g_free(name);
}

// One simple selector at the cursor; returns false when none starts there.
bool parse_simple(const char **cursor, const char *end, int depth, qb_css_selector *sel, qb_css_compound *compound)
{
  const char *p = *cursor;
  unsigned char c = static_cast<unsigned char>(*p);
  if (c == '*') {
    g_free(compound->tag);
    // Copied to the heap because the tag is released with g_free, like one read from the text.
    // Specificity is left alone, as "*" has none.
    compound->tag = g_strdup("*");
    *cursor = p + 1;
  } else if (c == '#') {
    *cursor = p + 1;
    g_free(compound->id);
    compound->id = qb_css_read_ident(cursor, end);
    sel->spec_a += 1;
  } else if (c == '.') {
    *cursor = p + 1;
    char *cls = qb_css_read_ident(cursor, end);
    if (*cls) {
      g_ptr_array_add(compound->classes, cls);
      sel->spec_b += 1;
    } else {
      g_free(cls);
    }
  } else if (c == '[') {
    *cursor = p + 1;
    parse_attribute(cursor, end, compound);
    sel->spec_b += 1;
  } else if (c == ':' && p + 1 < end && p[1] == ':') {
    *cursor = p + 2;
    parse_pseudo_element(cursor, end, depth, sel, compound);
  } else if (c == ':') {
    *cursor = p + 1;
    parse_pseudo_class(cursor, end, depth, sel, compound);
  } else if (starts_type_selector(c)) {
    char *tag = qb_css_read_ident(cursor, end);
    // Only the first tag is kept. In "*div" the tag stays "*", and "div" is read past without
    // adding specificity.
    if (!compound->tag) {
      compound->tag = g_ascii_strdown(tag, -1);
      sel->spec_c += 1;
    }
    g_free(tag);
  } else {
    return false;
  }
  return true;
}

// Never returns NULL; the caller owns the result and must check whether it is empty. The
// comparison with `before` ends the loop if a simple selector consumed nothing.
qb_css_compound *parse_compound(const char **cursor, const char *end, int depth, qb_css_selector *sel)
{
  qb_css_compound *compound = qb_css_compound_new();
  while (*cursor < end) {
    const char *before = *cursor;
    if (!parse_simple(cursor, end, depth, sel, compound) || *cursor == before)
      break;
  }
  return compound;
}

} // namespace

qb_css_selector *qb_css_selector_new(void)
{
  // `combinators` runs parallel to `compounds`: entry i says how compound i relates to the one
  // before it. Both arrays must grow together.
  auto *sel = g_new0(qb_css_selector, 1);
  sel->compounds = g_ptr_array_new_with_free_func(reinterpret_cast<GDestroyNotify>(qb_css_compound_free));
  sel->combinators = g_array_new(FALSE, FALSE, sizeof(int));
  return sel;
}

namespace {

// QB_CSS_COMBINATOR_NONE also means "not a combinator", and the caller tests the result as a
// condition, so it has to be zero.
int combinator_code(char c)
{
  switch (c) {
  case '>':
    return QB_CSS_COMBINATOR_CHILD;
  case '+':
    return QB_CSS_COMBINATOR_NEXT_SIBLING;
  case '~':
    return QB_CSS_COMBINATOR_SUBSEQUENT_SIBLING;
  default:
    return QB_CSS_COMBINATOR_NONE;
  }
}

} // namespace

qb_css_selector *qb_css_parse_complex_selector(const char **cursor, const char *end, int depth)
{
  // For "a b > c" the combinators become none, descendant, child. A leading combinator is stored
  // with the first compound, so "> img" records child there. The cursor is left on the byte that
  // stopped parsing, and the caller decides whether that byte is acceptable.
  qb_css_selector *sel = qb_css_selector_new();
  int pending = QB_CSS_COMBINATOR_NONE;
  bool after_combinator = true;
  const char *p = *cursor;
  for (;;) {
    const char *skipped = qb_css_skip_ws(p, end);
    bool had_space = skipped != p;
    p = skipped;
    if (p >= end || *p == ',' || *p == '{')
      break;
    if (int code = combinator_code(*p)) {
      pending = code;
      after_combinator = true;
      p++;
      continue;
    }
    // Space counts as a combinator only directly after a compound. In "a > b" the space after ">"
    // must not replace the pending child combinator.
    if (had_space && !after_combinator)
      pending = QB_CSS_COMBINATOR_DESCENDANT;
    uint32_t pseudo_before = sel->pseudo_element;
    qb_css_compound *compound = parse_compound(&p, end, depth, sel);
    // A compound of a pseudo-element alone ("::before") holds it on the selector.
    if (compound_is_empty(compound) && sel->pseudo_element == pseudo_before) {
      qb_css_compound_free(compound);
      break;
    }
    g_ptr_array_add(sel->compounds, compound);
    g_array_append_val(sel->combinators, pending);
    pending = QB_CSS_COMBINATOR_NONE;
    after_combinator = false;
  }
  *cursor = p;
  if (sel->compounds->len == 0) {
    qb_css_selector_free(sel);
    return nullptr;
  }
  return sel;
}

namespace {

// One item of a selector list: the complex selector at the cursor when it fills the
// item up to the next top-level comma or the end; otherwise NULL. The cursor is left
// on that comma (or at the end).
qb_css_selector *parse_list_item(const char **cursor, const char *end, int depth)
{
  const char *p = qb_css_skip_ws(*cursor, end);
  qb_css_selector *sel = qb_css_parse_complex_selector(&p, end, depth);
  p = qb_css_skip_ws(p, end);
  // In "a % b, c" parsing stops at "%", so the partial selector "a" is discarded rather than left
  // to match more than was written. The scan then moves to the comma, ignoring commas inside
  // brackets.
  if (p < end && *p != ',') {
    qb_css_selector_free(sel);
    sel = nullptr;
    char stop;
    p = qb_css_scan_until(p, end, ",", &stop);
  }
  *cursor = p;
  return sel;
}

// Calls item(selector or NULL) for each item of the list; stops when it returns false.
template <typename Item> void for_each_list_item(const char *text, size_t length, int depth, Item &&item)
{
  const char *p = text;
  const char *end = text + length;
  // The callback runs at least once, with NULL for empty text, and owns the selector it is given.
  // "a," gives two calls, the second with NULL, because the text after the comma is an item too.
  for (;;) {
    if (!item(parse_list_item(&p, end, depth)) || p >= end)
      return;
    p++; // the comma
  }
}

} // namespace

GPtrArray *qb_css_parse_selector_list_depth(const char *text, size_t length, int depth)
{
  GPtrArray *list = qb_css_selector_list_new();
  // Too deep a nesting gives an empty list, not NULL, so callers need only check the length.
  if (depth > QB_CSS_SELECTOR_MAX_DEPTH || !text)
    return list;
  for_each_list_item(text, length, depth, [list](qb_css_selector *sel) {
    if (sel)
      g_ptr_array_add(list, sel);
    return true;
  });
  return list;
}

// Strict counterpart of the depth version: "a, %" returns NULL here but a list holding "a" there.
// Selectors with a never-matching compound still count as valid. A list that is returned holds at
// least one selector.
GPtrArray *qb_css_parse_rule_selectors(const char *text, size_t length)
{
  GPtrArray *list = qb_css_selector_list_new();
  bool valid = true;
  for_each_list_item(text, length, 0, [&](qb_css_selector *sel) {
    valid = sel != nullptr;
    if (sel)
      g_ptr_array_add(list, sel);
    return valid;
  });
  if (!valid) {
    g_ptr_array_unref(list);
    return nullptr;
  }
  return list;
}

GPtrArray *qb_css_parse_selector_list(const char *text)
{
  // Unlike the two list parsers above, this one keeps the part before a stray byte: "a % b, c"
  // returns just "a", as parsing cannot get past the "%".
  GPtrArray *list = qb_css_selector_list_new();
  if (!text)
    return list;
  const char *p = text;
  const char *end = text + strlen(text);
  for (;;) {
    while (p < end && qb_css_is_ws(*p))
      p++;
    if (p >= end)
      break;
    // Remembered to detect a round that consumed nothing, which would otherwise repeat forever.
    const char *start = p;
    if (qb_css_selector *sel = qb_css_parse_complex_selector(&p, end, 0))
      g_ptr_array_add(list, sel);
    while (p < end && qb_css_is_ws(*p))
      p++;
    if (p < end && *p == ',')
      p++;
    else if (p == start || p >= end)
      break;
  }
  return list;
}

GPtrArray *qb_css_selector_list_new(void)
{
  return g_ptr_array_new_with_free_func(reinterpret_cast<GDestroyNotify>(qb_css_selector_free));
}

void qb_css_compound_free(qb_css_compound *compound)
{
  if (!compound)
    return;
  g_free(compound->tag);
  g_free(compound->id);
  // Dropping these arrays also releases their contents. Argument lists hold selectors, so freeing
  // recurses through nested pseudo-classes.
  g_ptr_array_unref(compound->classes);
  g_array_unref(compound->attrs);
  g_array_unref(compound->pseudo_classes);
  for (GPtrArray *lists : {compound->is_lists, compound->not_lists, compound->has_lists})
    if (lists)
      g_ptr_array_unref(lists);
  g_free(compound);
}

void qb_css_selector_free(qb_css_selector *selector)
{
  // NULL must stay allowed: parse_list_item passes it on when no selector was parsed.
  if (!selector)
    return;
  g_ptr_array_unref(selector->compounds);
  g_array_unref(selector->combinators);
  g_free(selector);
}
