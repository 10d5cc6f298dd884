/*
 * Turns a page into text that tests can compare: the HTML is parsed, its style elements become
 * sheets, the cascade runs over both, and chosen properties are printed for the elements that have
 * an id. The style table is keyed by node pointer, so the document has to outlive the lookups.
 * Everything built on the way is freed before the text is returned. Gathering the sheets is a
 * separate function, for callers that run the cascade themselves.
 */
#include "computed_dump.h"

#include "qb_dom.h"
#include "qb_style.h"
#include "qb_text.h"
#include "qb_tree_walk.h"

#include <sstream>

void collect_style_element_sheets(qb_node *node, std::vector<qb_css_stylesheet *> &sheets)
{
  qb::walk_subtree(node, qb::kUnlimitedDepth, [&](qb_node *n, int) {
    if (qb_node_is_element_named(n, "style")) {
      // Joins all text children, as the text may be split over several nodes. A style element
      // without text still adds a sheet, so there is one per element.
      GString *text = g_string_new(nullptr);
      for (qb_node *k = n->first_child; k; k = k->next_sibling)
        if (k->kind == QB_NODE_TEXT && k->text)
          g_string_append(text, k->text);
      sheets.push_back(qb_css_stylesheet_parse(text->str, -1));
      g_string_free(text, TRUE);
    }
    return true;
  });
}

namespace {

void dump_style(std::ostringstream &out, const std::string &label, const qb_style *style,
                const std::vector<std::string> &props)
{
  out << label << ":";
  for (const std::string &name : props) {
    int id = qb_css_prop_id(name.c_str());
    out << " " << name << "=";
    // Custom properties have no numeric id; their text is in the style's own table, which may be
    // null.
    if (name.rfind("--", 0) == 0) {
      const char *v =
          style->custom ? static_cast<const char *>(g_hash_table_lookup(style->custom, name.c_str())) : nullptr;
      out << (v ? v : "-");
      continue;
    }
    // The id test must come first, since a negative id would index before the array.
    if (id < 0 || !style->values[id]) {
      out << "-";
      continue;
    }
    char *text = qb_css_value_serialize(style->values[id]);
    out << text;
    g_free(text);
  }
  out << "\n";
}

// Indexed by pseudo-element slot, so order and length must agree with the slots of qb_style.
const char *const kSlotNames[] = {"before",      "after",     "first-letter", "first-line",
                                  "placeholder", "selection", "marker",       "backdrop"};

} // namespace

std::string computed_style_dump(const std::string &html, const std::vector<std::string> &props)
{
  qb_node *doc = qb_html_parse(html.c_str(), -1);
  std::vector<qb_css_stylesheet *> sheets;
  collect_style_element_sheets(doc, sheets);
  GHashTable *styles = qb_css_compute(doc, sheets.data(), static_cast<int>(sheets.size()));
  std::ostringstream out;
  for (qb_node *n = doc; n;) {
    const char *id = n->kind == QB_NODE_ELEMENT ? qb_element_get_attr(n, "id") : nullptr;
    if (id && *id) {
      auto *style = static_cast<qb_style *>(g_hash_table_lookup(styles, n));
      if (!style) {
        out << "#" << id << ": (no style)\n";
      } else {
        dump_style(out, std::string("#") + id, style, props);
        for (int slot = 0; slot < QB_STYLE_PSEUDO_SLOTS; slot++)
          if (style->pseudo[slot])
            dump_style(out, std::string("#") + id + "::" + kSlotNames[slot], style->pseudo[slot], props);
      }
    }
    if (n->first_child) {
      n = n->first_child;
      continue;
    }
    // Climbs until an ancestor has a next sibling, and stops at the document so that the walk ends
    // there.
    while (n && n != doc && !n->next_sibling)
      n = n->parent;
    n = n && n != doc ? n->next_sibling : nullptr;
  }
  g_hash_table_destroy(styles);
  for (qb_css_stylesheet *s : sheets)
    qb_css_stylesheet_free(s);
  qb_node_free(doc);
  return out.str();
}

std::vector<std::string> dump_props_of(const std::string &html)
{
  std::vector<std::string> props;
  size_t start = html.find("<!-- props:");
  if (start == std::string::npos)
    return props;
  size_t end = html.find("-->", start);
  // 11 is the length of "<!-- props:". Without a closing "-->" the count runs past the end, and
  // substr then takes the rest of the page.
  std::istringstream words(html.substr(start + 11, end - start - 11));
  for (std::string w; words >> w;)
    props.push_back(w);
  return props;
}
