/*
 * Takes a test page from HTML to a box tree in three stages: parsing into nodes, computing a style
 * table, and laying out boxes, which are returned as a text dump. Each stage reads the result of
 * the one before, so styles must be computed before layout is called. The fixture owns all three
 * results; element lookups search the nodes, while box lookups search the tree of the latest
 * layout.
 */
#include "fixture_style.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "qb_css_sheet.h"
#include "qb_style.h"
#include "qb_css.h"
#include "qb_layout.h"

namespace {

// The tests measure text with their own font set (DejaVu and Liberation).
const int kFontsConfigured = [] {
  // Runs while the constant is initialised, before a test builds its fixture. The last argument
  // replaces a value already in the environment.
  setenv("FONTCONFIG_FILE", QB_TEST_SOURCE_DIR "/fonts.conf", 1);
  return 0;
}();

// The page's style elements, parsed in document order.
std::vector<qb_css_stylesheet *> style_sheets(qb_node *doc)
{
  std::vector<qb_css_stylesheet *> sheets;
  std::vector<qb_node *> stack{doc};
  while (!stack.empty()) {
    qb_node *n = stack.back();
    stack.pop_back();
    if (n->kind == QB_NODE_ELEMENT && n->name && !strcmp(n->name, "style")) {
      GString *text = g_string_new(nullptr);
      for (qb_node *c = n->first_child; c; c = c->next_sibling)
        if (c->kind == QB_NODE_TEXT && c->text)
          g_string_append(text, c->text);
      sheets.push_back(qb_css_stylesheet_parse(text->str, gssize(text->len)));
      g_string_free(text, TRUE);
    }
    std::vector<qb_node *> kids;
    for (qb_node *c = n->first_child; c; c = c->next_sibling)
      kids.push_back(c);
    // Pushed in reverse so that the first child is popped first. This keeps the sheets in document
    // order, on which the cascade depends when rules are otherwise equal.
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return sheets;
}

} // namespace

Fixture::Fixture(const std::string &html, bool defer_styles)
{
  (void)kFontsConfigured;
  doc = qb_html_parse(html.c_str(), gssize(html.size()));
  if (!defer_styles)
    compute_styles();
}

// May be called again after the nodes change, but an existing box tree is not rebuilt until the
// next layout call.
void Fixture::compute_styles()
{
  if (styles)
    g_hash_table_destroy(styles);
  std::vector<qb_css_stylesheet *> sheets;
  if (doc)
    sheets = style_sheets(doc);
  styles = qb_css_compute(doc, sheets.data(), int(sheets.size()));
  // The sheets go as soon as the table is built, so the table must not point into them.
  for (qb_css_stylesheet *sheet : sheets)
    qb_css_stylesheet_free(sheet);
}

// Boxes refer to their nodes, so the box tree is freed first and the document last.
Fixture::~Fixture()
{
  qb_box_free(root);
  if (styles)
    g_hash_table_destroy(styles);
  qb_node_free(doc);
}

std::string Fixture::layout(double width, double height)
{
  // Boxes obtained from an earlier layout are invalid from here on and must be looked up again.
  qb_box_free(root);
  qb_css_set_viewport(width, height);
  root = qb_layout_build(doc, styles, nullptr, 0, 0, nullptr, width, nullptr);
  GString *dump = qb_box_dump(root);
  std::string text(dump->str, dump->len);
  g_string_free(dump, TRUE);
  return text;
}

qb_node *Fixture::element(const char *id) const
{
  return qb_node_find_by_id(doc, id);
}
qb_box *Fixture::box(const char *id) const
{
  return qb_box_find_by_id(root, id);
}

// An unreadable file and an empty one give the same result, so callers that need content have to
// check for it.
std::string read_test_file(const std::string &relative)
{
  gchar *contents = nullptr;
  gsize len = 0;
  std::string path = std::string(QB_TEST_SOURCE_DIR) + "/" + relative;
  if (!g_file_get_contents(path.c_str(), &contents, &len, nullptr))
    return {};
  std::string text(contents, len);
  g_free(contents);
  return text;
}

// fontconfig keeps its configuration and font caches for the life of the
// process; the leak checker of the sanitizer build is told so.
extern "C" const char *__lsan_default_suppressions()
{
  return "leak:libfontconfig\n";
}
