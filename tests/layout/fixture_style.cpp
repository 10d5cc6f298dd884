#include "fixture_style.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "../../layout/style_api.h"
#include "qb_css.h"
#include "qb_layout.h"

namespace {

// The tests measure text with their own font set (DejaVu and Liberation).
const int kFontsConfigured = [] {
  setenv("FONTCONFIG_FILE", QB_TEST_SOURCE_DIR "/fonts.conf", 1);
  return 0;
}();

const char *builtin_display(const char *tag) {
  static const char *const blocks[] = {"html", "body", "div", "p", "h1", "h2", "h3", "ul", "ol", "section",
                                       "article", "header", "footer", "nav", "main", "aside", "form",
                                       "blockquote", "pre", "figure", "hr", "dl", "dt", "dd", "details", "summary",
                                       "address", "fieldset"};
  static const char *const hidden[] = {"head", "style", "script", "title", "meta", "link", "template", "noscript"};
  for (const char *b : blocks)
    if (!strcmp(tag, b)) return "block";
  for (const char *h : hidden)
    if (!strcmp(tag, h)) return "none";
  if (!strcmp(tag, "li")) return "list-item";
  if (!strcmp(tag, "table")) return "table";
  return nullptr;
}

void set_value(qb_style *s, int prop, qb_css_value *v) {
  qb_css_value_release(s->values[prop]);
  s->values[prop] = v;
}

qb_style *style_for(qb_node *element, const qb_style *parent) {
  auto *s = g_new0(qb_style, 1);
  if (parent)
    for (int id = 0; id < QB_CSS_PROP_COUNT; id++)
      if (qb_css_prop_inherited(id) && parent->values[id]) s->values[id] = qb_css_value_ref(parent->values[id]);
  if (const char *d = builtin_display(element->name)) set_value(s, QB_CSS_PROP_DISPLAY, qb_css_value_new_keyword(d));
  if (!strcmp(element->name, "pre")) set_value(s, QB_CSS_PROP_WHITE_SPACE, qb_css_value_new_keyword("pre"));
  if (const char *text = qb_element_get_attr(element, "style")) {
    GArray *decls = qb_css_decl_array_new();
    const char *cursor = text;
    qb_css_parse_declarations(&cursor, text + strlen(text), decls, nullptr);
    for (guint i = 0; i < decls->len; i++) {
      auto &d = g_array_index(decls, qb_css_decl, i);
      set_value(s, int(d.prop), qb_css_value_ref(d.value));
    }
    g_array_free(decls, TRUE);
  }
  return s;
}

void style_tree(qb_node *node, const qb_style *parent, GHashTable *out, int depth) {
  if (depth > 600) return;
  for (qb_node *c = node->first_child; c; c = c->next_sibling) {
    if (c->kind != QB_NODE_ELEMENT) continue;
    qb_style *s = style_for(c, parent);
    g_hash_table_insert(out, c, s);
    style_tree(c, s, out, depth + 1);
  }
}

}  // namespace

Fixture::Fixture(const std::string &html) {
  (void)kFontsConfigured;
  doc = qb_html_parse(html.c_str(), gssize(html.size()));
  styles = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr,
                                 [](gpointer s) { qb_style_release(static_cast<qb_style *>(s)); });
  if (doc) style_tree(doc, nullptr, styles, 0);
}

Fixture::~Fixture() {
  qb_box_free(root);
  g_hash_table_destroy(styles);
  qb_node_free(doc);
}

std::string Fixture::layout(double width, double height) {
  qb_box_free(root);
  qb_css_set_viewport(width, height);
  root = qb_layout_build(doc, styles, nullptr, 0, 0, nullptr, width, nullptr);
  GString *dump = qb_box_dump(root);
  std::string text(dump->str, dump->len);
  g_string_free(dump, TRUE);
  return text;
}

qb_node *Fixture::element(const char *id) const { return qb_node_find_by_id(doc, id); }
qb_box *Fixture::box(const char *id) const { return qb_box_find_by_id(root, id); }

std::string read_test_file(const std::string &relative) {
  gchar *contents = nullptr;
  gsize len = 0;
  std::string path = std::string(QB_TEST_SOURCE_DIR) + "/" + relative;
  if (!g_file_get_contents(path.c_str(), &contents, &len, nullptr)) return {};
  std::string text(contents, len);
  g_free(contents);
  return text;
}

// fontconfig keeps its configuration and font caches for the life of the
// process; the leak checker of the sanitizer build is told so.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig\n"; }
