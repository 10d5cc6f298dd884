// The rule-list parser (CSS Syntax 3 § consume a list of rules, read leniently): style
// rules and at-rules of a flattened sheet. @media and @supports are decided here;
// @container, @scope and @layer stay on the rules they contain.
#include "block_range.h"
#include "selector_text.h"
#include "sheet_internal.h"

#include "qb_css.h"
#include "qb_css_media.h"

#include <cstring>
#include <string>

namespace {

// Blocks being parsed on this thread; bounds the recursion into nested blocks.
thread_local int block_depth = 0;

// Counts nested blocks (not the top level) while a block is parsed.
struct DepthGuard {
  explicit DepthGuard(bool block) : counted(block) { block_depth += counted; }
  ~DepthGuard() { block_depth -= counted; }
  int counted;
};

struct Context {
  qb_css_stylesheet *sheet;
  int *order;
  const char *layer;
  GPtrArray *scopes;
  const char *end;
};

// After an at-rule prelude ends at `stop`: a ";" is passed, a "{" skips its block, a "}"
// (or the end) stays for the enclosing block.
const char *skip_rest(const char *delim, char stop, const char *end)
{
  if (stop == ';')
    return delim + 1;
  if (stop == '{')
    return qb_css_skip_block(delim, end);
  return delim;
}

const char *parse_block(const Context &ctx, const char *open, const char *layer, GPtrArray *scopes)
{
  const char *cursor = open + 1;
  qb_css_parse_rules(&cursor, ctx.end, ctx.sheet, ctx.order, QB_CSS_RULES_BLOCK, layer, scopes);
  return cursor;
}

void add_container_condition(qb_css_stylesheet *sheet, guint first_rule, const std::string &prelude)
{
  for (guint i = first_rule; i < sheet->rules->len; i++) {
    auto *rule = static_cast<qb_css_rule *>(g_ptr_array_index(sheet->rules, i));
    char *condition = rule->container_condition
                          ? g_strdup_printf("%s and %s", prelude.c_str(), rule->container_condition)
                          : g_strdup(prelude.c_str());
    g_free(rule->container_condition);
    rule->container_condition = condition;
  }
}

void register_layer_statement(const Context &ctx, const char *start, const char *end)
{
  selector_for_each_part(std::string_view(start, static_cast<size_t>(end - start)), [&](std::string_view name) {
    sheet_register_layer(ctx.sheet, sheet_join_layer(ctx.layer, name).c_str());
  });
}

const char *parse_at_rule(const Context &ctx, const char *at)
{
  const char *after_name = at + 1;
  char *name_text = qb_css_read_ident(&after_name, ctx.end);
  std::string name(name_text);
  g_free(name_text);
  auto is = [&](const char *n) { return g_ascii_strcasecmp(name.c_str(), n) == 0; };
  char stop;
  const char *delim = qb_css_scan_until(after_name, ctx.end, "{;}", &stop);
  std::string prelude = sheet_trim(after_name, delim);

  if (is("import")) {
    if (stop == ';')
      qb_css_parse_import_prelude(ctx.sheet, ctx.layer, after_name, delim);
  } else if (is("supports") && stop == '{') {
    const char *cursor = prelude.c_str();
    if (qb_css_supports_evaluate(&cursor, prelude.c_str() + prelude.size()))
      return parse_block(ctx, delim, ctx.layer, ctx.scopes);
  } else if (is("font-face") && stop == '{') {
    CssBlock block = css_block_at(delim, ctx.end);
    sheet_read_font_face(ctx.sheet, block.start, block.end);
    return block.after;
  } else if ((is("keyframes") || is("-webkit-keyframes")) && stop == '{') {
    return sheet_read_keyframes(ctx.sheet, prelude, delim, ctx.end);
  } else if (is("media") && stop == '{') {
    if (prelude.empty() || qb_css_media_list_matches(prelude.c_str()))
      return parse_block(ctx, delim, ctx.layer, ctx.scopes);
  } else if (is("container") && stop == '{') {
    guint first = ctx.sheet->rules->len;
    const char *next = parse_block(ctx, delim, ctx.layer, ctx.scopes);
    ctx.sheet->has_container_rules = 1;
    add_container_condition(ctx.sheet, first, prelude);
    return next;
  } else if (is("scope") && stop == '{') {
    if (qb_css_scope_prelude *scope = qb_css_parse_scope_prelude(after_name, delim)) {
      g_ptr_array_add(ctx.scopes, scope);
      const char *next = parse_block(ctx, delim, ctx.layer, ctx.scopes);
      g_ptr_array_remove_index(ctx.scopes, ctx.scopes->len - 1);
      return next;
    }
  } else if (is("layer") && (stop == '{' || stop == ';')) {
    if (stop == ';') {
      register_layer_statement(ctx, after_name, delim);
      return delim + 1;
    }
    char *layer = qb_css_layer_block_name(ctx.sheet, ctx.layer, after_name, delim);
    const char *next = parse_block(ctx, delim, layer, ctx.scopes);
    g_free(layer);
    return next;
  } else if (is("property") && stop == '{') {
    if (prelude.size() >= 3 && prelude.compare(0, 2, "--") == 0) {
      CssBlock block = css_block_at(delim, ctx.end);
      sheet_read_property(ctx.sheet, prelude, block.start, block.end);
      return block.after;
    }
  } else if (!is("import") && !is("supports") && !is("font-face") && !is("keyframes") && !is("-webkit-keyframes") &&
             !is("media") && !is("container") && !is("scope") && !is("layer") && !is("property")) {
    // Unknown at-rules (@charset, @namespace, @page, ...) leave no trace.
    delim = qb_css_scan_until(at, ctx.end, "{;}", &stop);
  }
  return skip_rest(delim, stop, ctx.end);
}

// Scope limits of a rule inside @scope blocks; false when a boundary does not parse.
bool build_scope_limits(qb_css_rule *rule, GPtrArray *scopes)
{
  rule->scope_limits = sheet_scope_limits_new();
  for (guint i = 0; i < scopes->len; i++) {
    auto *prelude = static_cast<qb_css_scope_prelude *>(g_ptr_array_index(scopes, i));
    auto *limit = g_new0(qb_css_scope_limit, 1);
    g_ptr_array_add(rule->scope_limits, limit);
    const char *start = prelude->start ? prelude->start : ":root";
    limit->start = qb_css_parse_selector_list_depth(start, strlen(start), 0);
    if (prelude->end)
      limit->end = qb_css_parse_selector_list_depth(prelude->end, strlen(prelude->end), 0);
    for (GPtrArray *list : {limit->start, limit->end}) {
      if (!list)
        continue;
      if (list->len == 0)
        return false;
      for (guint s = 0; s < list->len; s++)
        if (static_cast<qb_css_selector *>(g_ptr_array_index(list, s))->pseudo_element)
          return false;
    }
  }
  return true;
}

// Inside @scope, a selector without "&" or ":scope" selects descendants of the root.
std::string scoped_prelude(std::string_view prelude)
{
  std::string result;
  selector_for_each_part(prelude, [&](std::string_view part) {
    std::string rewritten;
    if (selector_mentions_scope(part))
      selector_replace_ampersand(rewritten, part, ":scope");
    else
      rewritten = ":where(:scope) " + std::string(part);
    if (!result.empty())
      result += ", ";
    result += rewritten;
  });
  return result;
}

// The rule's selectors; false when the prelude is not a selector list (then the
// whole rule is dropped, so a broken prelude never leaves a broader selector behind).
bool parse_selectors(qb_css_rule *rule, const char *p, const char *end)
{
  GPtrArray *list = qb_css_parse_rule_selectors(p, static_cast<size_t>(end - p));
  if (!list)
    return false;
  g_ptr_array_unref(rule->selectors);
  rule->selectors = list;
  return true;
}

qb_css_rule *rule_new(const Context &ctx)
{
  auto *rule = g_new0(qb_css_rule, 1);
  rule->selectors = qb_css_selector_list_new();
  rule->declarations = qb_css_decl_array_new();
  rule->layer = g_strdup(ctx.layer);
  rule->order = (*ctx.order)++;
  return rule;
}

const char *parse_style_rule(const Context &ctx, const char *start)
{
  qb_css_rule *rule = rule_new(ctx);
  // The prelude runs to the rule's "{": a ";" belongs to it (and makes it invalid); a
  // "}" first leaves the rule without a block.
  char stop;
  const char *brace = qb_css_scan_until(start, ctx.end, "{}", &stop);
  bool scoped = ctx.scopes->len > 0;
  if ((scoped && !build_scope_limits(rule, ctx.scopes)) || stop != '{') {
    qb_css_rule_free(rule);
    return skip_rest(brace, stop, ctx.end);
  }
  bool valid;
  if (scoped) {
    std::string prelude = scoped_prelude(std::string_view(start, static_cast<size_t>(brace - start)));
    valid = parse_selectors(rule, prelude.c_str(), prelude.c_str() + prelude.size());
  } else {
    valid = parse_selectors(rule, start, brace);
  }
  if (!valid || rule->selectors->len == 0) {
    qb_css_rule_free(rule);
    return qb_css_skip_block(brace, ctx.end);
  }
  const char *cursor = brace + 1;
  qb_css_parse_declarations(&cursor, ctx.end, rule->declarations, &rule->extras);
  g_ptr_array_add(ctx.sheet->rules, rule);
  return cursor;
}

} // namespace

void qb_css_parse_rules(const char **cursor, const char *end, qb_css_stylesheet *sheet, int *order,
                        qb_css_rules_mode mode, const char *layer, GPtrArray *scope_stack)
{
  bool block = mode == QB_CSS_RULES_BLOCK;
  if (block && block_depth >= QB_CSS_MAX_BLOCK_DEPTH) {
    char stop;
    const char *close = qb_css_scan_until(*cursor, end, "}", &stop);
    *cursor = close < end ? close + 1 : end;
    return;
  }
  DepthGuard guard(block);
  Context ctx{sheet, order, layer, scope_stack, end};
  const char *p = *cursor;
  for (;;) {
    p = qb_css_skip_ws(p, end);
    if (p >= end)
      break;
    if (*p == '}') {
      p++;
      if (block)
        break;
    } else if (!block && end - p >= 4 && strncmp(p, "<!--", 4) == 0) {
      p += 4;
    } else if (!block && end - p >= 3 && strncmp(p, "-->", 3) == 0) {
      p += 3;
    } else if (*p == '@') {
      p = parse_at_rule(ctx, p);
    } else {
      p = parse_style_rule(ctx, p);
    }
  }
  *cursor = p;
}
