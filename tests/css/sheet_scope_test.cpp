// Style sheets of shadow roots and frames stay inside their host.
#include "match_fixture.h"
#include "qb_css_match.h"
#include "qb_dom_state.h"
#include "qb_style.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// A host with a shadow root (holding the sheet under test), a light child, and
// elements around it, one of which carries a forged host mark.
const char *kPage = R"(<body id=body>
<div id=before><p id=bp><span id=bs></span></p></div>
<div id=fake data-qb-host="1"><p id=fp></p></div>
<div id=host class=dark><template shadowrootmode=open><style id=sheet>%CSS%</style><p id=ip class=x><span id=is></span></p>
</template><span id=slot></span></div>
<p id=after><span id=as></span></p>
</body>)";

// The ids of the elements whose background the sheet makes rgb(1, 2, 3).
std::set<std::string> coloured(const std::string &css)
{
  // Works on a copy, so each call fills the placeholder of a fresh page. The 5 below is the length
  // of "%CSS%".
  std::string html = kPage;
  html.replace(html.find("%CSS%"), 5, css);
  DocPtr doc = parse_html(html.c_str());
  qb_css_stylesheet *sheet = qb_css_stylesheet_from_style_element(by_id(doc, "sheet"));
  // The compute call takes an array of sheets, here the address of a single pointer. If the style
  // element gave no sheet, a count of 0 keeps the null from being used.
  GHashTable *styles = qb_css_compute(doc.get(), &sheet, sheet ? 1 : 0);
  std::set<std::string> ids;
  GHashTableIter it;
  gpointer element, style;
  g_hash_table_iter_init(&it, styles);
  while (g_hash_table_iter_next(&it, &element, &style)) {
    const qb_css_value *c = static_cast<qb_style *>(style)->values[QB_CSS_PROP_BACKGROUND_COLOR];
    // The kind is tested before the channels, because other kinds keep different data in the
    // value.
    if (c && c->kind == QB_CSS_VALUE_COLOR && c->color.r == 1 && c->color.g == 2 && c->color.b == 3) {
      const char *id = qb_element_get_attr(static_cast<qb_node *>(element), "id");
      bool root = qb_node_is_shadow_root(static_cast<qb_node *>(element));
      ids.insert(id ? id : root ? "(root)" : "(other)");
    }
  }
  g_hash_table_destroy(styles);
  qb_css_stylesheet_free(sheet);
  return ids;
}

// The selector is pasted in unchanged, so a test can also pass text with braces that ends the rule
// early and starts another.
std::string rule(const std::string &selector)
{
  return selector + " { background-color: rgb(1, 2, 3) }";
}

using Ids = std::set<std::string>;

TEST(SheetScope, SelectorsOfAShadowRoot)
{
  // The expected set is exact, so anything coloured outside the host fails the row. "p" must give
  // ip but not bp, fp or after. "span" also gives slot, the host's light child, as the scope
  // covers everything under the host and not only the shadow root.
  struct {
    const char *css;
    Ids expected;
  } cases[] = {
      {"p", {"ip"}},
      {"span", {"is", "slot"}},
      {":host", {"host"}},
      {":HOST(.dark)", {"host"}},
      {":host(.light)", {}},
      {":host(.dark) span", {"is", "slot"}},
      {"::slotted(span)", {"slot"}},
      {":host-context(.x) p", {"ip"}},
      {":host > span", {"slot"}},
      {"p, span", {"ip", "is", "slot"}},
      {"@media all { p .x span, p { } p { background-color: rgb(1, 2, 3) } }", {"ip"}},
      {"@layer a { :host p { background-color: rgb(1, 2, 3) } }", {"ip"}},
      {"div p", {"ip"}}, // the shadow root's own element is a div inside the host
      {":not(:host) p", {}},
      {":is(:host) p, p span", {"is"}},
      {":host + p", {}},
      {"::slotted(span) p", {}},
      {"#host p", {}}, // the host is no descendant of itself
  };
  for (const auto &c : cases) {
    // Entries starting with "@" are complete sheets and are used as they are. The rest are bare
    // selectors that need a declaration block.
    std::string css = c.css[0] == '@' ? c.css : rule(c.css);
    EXPECT_EQ(coloured(css), c.expected) << c.css;
  }
}

bool inside_host(const std::string &id)
{
  // Has to follow kPage: an element added inside the host needs its id here, or the test below
  // reports it as outside.
  return id == "host" || id == "sheet" || id == "ip" || id == "is" || id == "slot" || id == "(root)" || id == "(other)";
}

// Whatever the selector, nothing outside the host is coloured; a forged host mark
// written by the page does nothing.
TEST(SheetScope, HostileSelectorsStayInsideTheHost)
{
  // Several rows hide brackets, commas or escaped quotes in attribute strings. In "[title='x\']
  // p'] , html body p" the escaped quote does not end the string, so the attribute closes at the
  // second bracket and "html body p" is a separate item that must be confined too. Others use
  // sibling combinators to step from the host to what follows it.
  const char *hostile[] = {
      ":not(:host-x) p",
      ":host-x p, p",
      "*",
      "body p",
      "[data-qb-host=\"1\"] p",
      "[title=\"]\"], body, #after",
      "[title='x\\'] p'] , html body p",
      "p[title=\"a\\\"] , #before p\"]",
      ":host ~ p",
      ":host ~ * span",
      "::slotted(span) + p",
      "::slotted(:host) span",
      ":host(:not(.x)) ~ div",
      ":host-context(body) ~ p",
      ":has(:host) p",
      ":where(:host, body) p",
      ":nth-child(1 of :host) p",
      "p:host ~ p",
      "#host ~ p",
      "} p { background-color: rgb(1, 2, 3) } a",
  };
  // A selector that matches nothing passes as well, since only ids outside the host count as
  // failures.
  for (const char *selector : hostile) {
    Ids ids = coloured(rule(selector));
    for (const std::string &id : ids)
      EXPECT_TRUE(inside_host(id)) << selector << " coloured " << id;
  }
  // #fake carries the mark as a page attribute and contains fp. An empty set shows that neither it
  // nor the real host can be reached through that attribute.
  EXPECT_EQ(coloured(rule("[data-qb-host] p")), Ids{});
}

TEST(SheetScope, FrameSheetsStayInTheFrame)
{
  DocPtr doc = parse_html("<p id=out></p><iframe id=frame></iframe>");
  qb_node *frame = by_id(doc, "frame");
  // The frame's content is built by hand as children of the iframe element, with the sheet text in
  // a text node under the style element.
  qb_node *inner = qb_node_new_element(g_strdup("p"));
  qb_node *style = qb_node_new_element(g_strdup("style"));
  qb_node_append_child(style, qb_node_new_text(g_strdup("p, :host { background-color: rgb(1, 2, 3) }")));
  qb_node_append_child(frame, style);
  qb_node_append_child(frame, inner);
  // For content of a frame the host is the iframe element itself, which is why :host colours it
  // below.
  EXPECT_EQ(qb_css_scope_host_of(inner), frame);
  qb_css_stylesheet *sheet = qb_css_stylesheet_from_style_element(style);
  GHashTable *styles = qb_css_compute(doc.get(), &sheet, 1);
  // Gives the red channel, or -1 when there is no colour value. The node must be in the table,
  // because the lookup result is used without a null test.
  auto colour_of = [&](qb_node *n) {
    const qb_css_value *c = static_cast<qb_style *>(g_hash_table_lookup(styles, n))->values[QB_CSS_PROP_BACKGROUND_COLOR];
    return c && c->kind == QB_CSS_VALUE_COLOR ? c->color.r : -1;
  };
  EXPECT_EQ(colour_of(inner), 1);
  EXPECT_EQ(colour_of(frame), 1);
  // Compared with NE because the outer paragraph may have no colour value or some other one; only
  // the sheet's red of 1 would mean a leak.
  EXPECT_NE(colour_of(by_id(doc, "out")), 1);
  g_hash_table_destroy(styles);
  qb_css_stylesheet_free(sheet);
}

// Outside every shadow root and frame a sheet is the page's own; :host matches nothing.
TEST(SheetScope, PageSheetsAreNotScoped)
{
  DocPtr doc = parse_html("<style id=s>p, :host { color: red }</style><p id=p></p>");
  qb_node *style = by_id(doc, "s");
  EXPECT_EQ(qb_css_scope_host_of(style), nullptr);
  qb_css_stylesheet *sheet = qb_css_stylesheet_from_style_element(style);
  ASSERT_TRUE(sheet);
  auto *r = static_cast<qb_css_rule *>(g_ptr_array_index(sheet->rules, 0));
  // The unmatched :host item stays in the list instead of being dropped, so the index 1 used below
  // is valid.
  EXPECT_EQ(r->selectors->len, 2u);
  EXPECT_TRUE(qb_css_selector_matches(static_cast<qb_css_selector *>(g_ptr_array_index(r->selectors, 0)),
                                      by_id(doc, "p")));
  // Two steps up from the paragraph, past body, is the outermost element, the nearest thing a
  // plain page has to a host.
  EXPECT_FALSE(qb_css_selector_matches(static_cast<qb_css_selector *>(g_ptr_array_index(r->selectors, 1)),
                                       by_id(doc, "p")->parent->parent)); // html
  qb_css_stylesheet_free(sheet);
}

} // namespace
