// The form, text and image-map rules on a parsed page, whose names, texts and
// attribute values are borrowed from the parser's document.
#include "form_test_tree.h"
#include "qb_form.h"
#include "qb_image_map.h"
#include "qb_text.h"

#include <gtest/gtest.h>

namespace {

const char page[] = R"(<!doctype html>
<title>Form <script>x</script>page</title>
<form id=f>
  <select id=s><option id=a>A<option id=b selected>  B  b </select>
  <input id=cb type=checkbox checked defaultchecked>
  <fieldset disabled><legend><input id=in-legend></legend><input id=in-body></fieldset>
</form>
<div id=host contenteditable><p id=para class=k>one</p><b>two</b></div>
<img usemap=#m><map name=m><area shape=circle coords="10,10,5" href=/hit target=_top></map>
)";

} // namespace

TEST(FormParsedPage, RulesOnBorrowedTree)
{
  std::unique_ptr<qb_node, qbt_node_deleter> doc(qb_html_parse(page, -1));
  ASSERT_NE(doc, nullptr);
  qb_node *root = doc.get();
  // The indexes are built once the tree is complete and before the first lookup by id.
  qb_doc_id_index_build(root);
  qb_doc_class_index_build(root);
  qb_doc_tag_index_build(root);
  const auto id = [&](const char *name) { return qb_node_find_by_id(root, name); };

  // A title holds text only, so the parser keeps the script tags as characters and nothing is
  // skipped.
  EXPECT_STREQ(qbt_str(qb_node_collect_text(qb_node_find_first_element(root, "title"))), "Form <script>x</script>page");
  // The second option tag ends the first option, so a and b are siblings.
  EXPECT_EQ(qb_select_chosen_option(id("s")), id("b"));
  EXPECT_STREQ(qbt_str(qb_option_value_dup(id("b"))), "B b");
  // The fieldset is disabled, but a control in its legend is exempt.
  EXPECT_FALSE(qb_element_effectively_disabled(id("in-legend")));
  EXPECT_TRUE(qb_element_effectively_disabled(id("in-body")));

  qb_form_reset_owned_controls(id("f"), root, root);
  // No option records a default, so b stays selected, while cb stays checked through
  // defaultchecked.
  EXPECT_EQ(qb_select_chosen_option(id("s")), id("b"));
  EXPECT_STREQ(qb_element_get_attr(id("cb"), "checked"), "");

  qb_node *host = id("host");
  qb_node_flatten_editable(host);
  EXPECT_STREQ(qb_node_editable_value(host), "onetwo");
  // Flattening replaced the child elements by plain text, and the id lookup must not return the
  // removed paragraph.
  EXPECT_EQ(id("para"), nullptr);
  qb_node_set_editable_value(host, "typed");
  EXPECT_STREQ(qb_node_editable_value(host), "typed");

  const char *target = nullptr;
  // The point is 2 right of and 1 above the centre (10,10): 4 + 1 = 5 is below the squared radius
  // 25, so the circle is hit.
  EXPECT_STREQ(qbt_str(qb_image_map_resolve(root, "#m", &target, 12, 9, 40, 40)), "/hit");
  EXPECT_STREQ(target, "_top");
}
