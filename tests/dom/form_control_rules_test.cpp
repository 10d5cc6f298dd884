// Which rules apply to which control, editable values and the numeric filter.
#include "form_test_tree.h"
#include "qb_form.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One input per row, by its `type` (nullptr: no attribute).
struct input_rules {
  // Null and "" are separate rows because the loop leaves the attribute off only for null; with ""
  // the input carries an empty `type`. Both rows expect the same answers as "TEXT".
  const char *type;
  // The flags are filled by position, so their order here has to match the columns of the table. A
  // flag inserted in the middle would shift the meaning of the later columns in each row.
  bool text_input, editable, length_limits, required, numeric, readonly_applies;
};

// "TEXT" and "Number" show that letter case does not matter. A number input counts as text input
// and is editable, yet length limits do not apply to it. "date" differs from "checkbox" only in
// the last column: readonly counts for the first, not for the second.
const input_rules input_table[] = {
    {nullptr, true, true, true, true, false, true},       {"", true, true, true, true, false, true},
    {"TEXT", true, true, true, true, false, true},        {"password", true, true, true, true, false, true},
    {"number", true, true, false, true, true, true},      {"Number", true, true, false, true, true, true},
    {"date", false, false, false, true, false, true},     {"checkbox", false, false, false, true, false, false},
    {"radio", false, false, false, true, false, false},   {"file", false, false, false, true, false, false},
    {"hidden", false, false, false, false, false, false}, {"color", false, false, false, false, false, false},
    {"range", false, false, false, false, false, false},  {"submit", false, false, false, false, false, false},
    {"fancy", false, false, false, true, false, false}, // unrecognised: not text
};

} // namespace

TEST(FormControlRules, InputTypeTable)
{
  for (const auto &row : input_table) {
    // The readonly attribute is on each input so that the last column can tell whether it has an
    // effect for that type. It also shows that editable ignores readonly: a text input with the
    // attribute is still expected to be editable.
    qb_node *input = qbt_el("input", {{"readonly", ""}});
    if (row.type)
      qb_element_set_attr(input, "type", row.type);
    // A separate label for null keeps a failure in that row apart from one in the row with the
    // empty type.
    const char *label = row.type ? row.type : "(no type)";
    // Comparing with 0 first turns any nonzero answer into true, so the checks do not depend on
    // the predicates returning exactly 1.
    EXPECT_EQ(qb_node_is_text_input(input) != 0, row.text_input) << label;
    EXPECT_EQ(qb_node_is_editable(input) != 0, row.editable) << label;
    EXPECT_EQ(qb_form_control_length_limits_apply(input) != 0, row.length_limits) << label;
    EXPECT_EQ(qb_form_control_supports_required(input) != 0, row.required) << label;
    EXPECT_EQ(qb_node_is_numeric_input(input) != 0, row.numeric) << label;
    EXPECT_EQ(qb_form_control_readonly_bars_validation(input) != 0, row.readonly_applies) << label;
    qb_node_free(input);
  }
}

TEST(FormControlRules, TypePredicates)
{
  EXPECT_FALSE(qb_input_type_has_number_value(nullptr));
  // The whole name has to match, in any letter case: "datetime" is refused although
  // "datetime-local" begins with it.
  EXPECT_TRUE(qb_input_type_has_number_value("DateTime-Local"));
  EXPECT_FALSE(qb_input_type_has_number_value("datetime"));
  EXPECT_TRUE(qb_input_type_supports_readonly(nullptr));
  EXPECT_TRUE(qb_input_type_supports_readonly("week"));
  EXPECT_FALSE(qb_input_type_supports_readonly("range"));
  EXPECT_TRUE(qb_input_type_supports_text_constraints(""));
  EXPECT_FALSE(qb_input_type_supports_text_constraints("number"));
  // Here an empty value and a missing one differ, unlike with input types: "" switches editing on,
  // null does not.
  EXPECT_TRUE(qb_ce_attr_enables(""));
  EXPECT_TRUE(qb_ce_attr_enables("TRUE"));
  EXPECT_TRUE(qb_ce_attr_enables("PLAINTEXT-ONLY"));
  EXPECT_FALSE(qb_ce_attr_enables("false"));
  EXPECT_FALSE(qb_ce_attr_enables(nullptr));
}

TEST(FormControlRules, OtherElements)
{
  qb_test_tree tree({
      qbt_el("textarea", {{"id", "ta"}, {"readonly", ""}}),
      qbt_el("select", {{"id", "sel"}}),
      qbt_el("button", {{"id", "btn"}}),
      qbt_el("div", {{"id", "host"}, {"contenteditable", "PLAINTEXT-ONLY"}}, {qbt_el("div", {{"id", "inner"}})}),
      qbt_el("div", {{"id", "off"}, {"contenteditable", "false"}}),
      qbt_el("input", {{"id", "ce-input"}, {"type", "checkbox"}, {"contenteditable", ""}}),
  });
  qb_node *ta = tree.id("ta");
  EXPECT_TRUE(qb_node_is_text_input(ta));
  EXPECT_TRUE(qb_form_control_length_limits_apply(ta));
  EXPECT_TRUE(qb_form_control_readonly_bars_validation(ta));
  EXPECT_TRUE(qb_form_control_supports_required(tree.id("sel")));
  EXPECT_FALSE(qb_form_control_supports_required(tree.id("btn")));
  EXPECT_TRUE(qb_node_is_contenteditable_host(tree.id("host")));
  // Editable covers more than text controls: a div that is a contenteditable host qualifies as
  // well.
  EXPECT_TRUE(qb_node_is_editable(tree.id("host")));
  EXPECT_FALSE(qb_node_is_contenteditable_host(tree.id("inner"))); // not inherited
  EXPECT_FALSE(qb_node_is_contenteditable_host(tree.id("off")));
  // The empty attribute value would enable editing on a div, but an input never becomes a host
  // through it.
  EXPECT_FALSE(qb_node_is_contenteditable_host(tree.id("ce-input")));
  EXPECT_FALSE(qb_node_is_editable(tree.doc()));
  EXPECT_FALSE(qb_node_is_text_input(nullptr));
}

TEST(EditableValue, ReadsFirstTextChildOrValueAttribute)
{
  qb_test_tree tree({
      qbt_el("textarea", {{"id", "ta"}}, {qb_node_new_comment(g_strdup("c")), qbt_text("abc"), qbt_text("def")}),
      qbt_el("input", {{"id", "bare"}}),
      qbt_el("input", {{"id", "valued"}, {"value", "v"}}),
      qbt_el("textarea", {{"id", "empty"}}),
  });
  // The comment node ahead of the text is skipped and reading stops after one text node, so the
  // result is "abc" and not "abcdef".
  EXPECT_STREQ(qb_node_editable_value(tree.id("ta")), "abc");
  // A missing attribute, a textarea without children and a null node each give an empty string.
  // EXPECT_STREQ tells that apart from a null pointer, so callers may read the result without a
  // check.
  EXPECT_STREQ(qb_node_editable_value(tree.id("bare")), "");
  EXPECT_STREQ(qb_node_editable_value(tree.id("valued")), "v");
  EXPECT_STREQ(qb_node_editable_value(tree.id("empty")), "");
  EXPECT_STREQ(qb_node_editable_value(nullptr), "");
}

TEST(EditableValue, SettingReplacesChildrenWithOneOwnedText)
{
  qb_test_tree tree(
      {qbt_el("div", {{"id", "host"}, {"contenteditable", ""}},
              {qbt_text("a"), qbt_el("b", {{"id", "bold"}, {"class", "k"}}, {qbt_text("x")}), qbt_text("c")}),
       qbt_el("input", {{"id", "in"}}), qbt_el("textarea", {{"id", "ta"}}, {qbt_text("old")})});
  qb_node *doc = tree.doc();
  // The indexes are built before the edit so that the bold element is listed by id, class and tag
  // when the setter removes it.
  qb_doc_id_index_build(doc);
  qb_doc_class_index_build(doc);
  qb_doc_tag_index_build(doc);
  qb_node *host = tree.id("host");

  qb_node_set_editable_value(host, "new");
  // This has to be an ASSERT, since the lines below read through first_child.
  ASSERT_NE(host->first_child, nullptr);
  EXPECT_EQ(host->first_child, host->last_child);
  EXPECT_EQ(host->first_child->kind, static_cast<guint32>(QB_NODE_TEXT));
  EXPECT_STREQ(host->first_child->text, "new");
  EXPECT_TRUE(host->first_child->flags & QB_NODE_TEXT_OWNED);
  // The removed bold element left every index (the sanitizer build would catch a
  // freed element reached through them).
  const auto indexed_count = [](GPtrArray *list) { return list ? list->len : 0u; };
  EXPECT_EQ(qb_node_find_by_id(doc, "bold"), nullptr);
  // The helper counts a missing list as 0, so the index may either drop a list that became empty
  // or keep it.
  EXPECT_EQ(indexed_count(qb_doc_class_index_lookup(doc, "k")), 0u);
  EXPECT_EQ(indexed_count(qb_doc_tag_index_lookup(doc, "b")), 0u);
  // The host is the one div of the tree and stays indexed, because only its children were
  // replaced.
  EXPECT_EQ(indexed_count(qb_doc_tag_index_lookup(doc, "div")), 1u);

  // Null is stored as an empty text node; the textarea is not left without a child.
  qb_node_set_editable_value(tree.id("ta"), nullptr);
  EXPECT_STREQ(tree.id("ta")->first_child->text, "");
  EXPECT_EQ(tree.id("ta")->first_child, tree.id("ta")->last_child);

  qb_node_set_editable_value(tree.id("in"), "typed");
  EXPECT_STREQ(qb_element_get_attr(tree.id("in"), "value"), "typed");

  qb_node *text = qbt_text("t");
  // A bare text node is neither a control nor a host, so the setter leaves it alone. It was never
  // put into the tree and is freed by hand.
  qb_node_set_editable_value(text, "ignored");
  EXPECT_STREQ(text->text, "t");
  qb_node_free(text);
}

TEST(EditableValue, NumericFilter)
{
  struct {
    const char *text;
    size_t length;
    const char *kept;
  } cases[] = {
      {"1,5e-3x", 7, "15e-3"}, {"+1.2E5", 6, "+1.2E5"}, {"12345", 3, "123"},
      {"abc", 3, ""},          {nullptr, 4, ""},        {"12", 0, ""},
  };
  for (const auto &c : cases) {
    // No row expects a length of 99, so a call that leaves the output unset fails the check below,
    // even where the kept text is empty.
    size_t length = 99;
    // For "1,5e-3x" the comma and the x are dropped, leaving "15e-3" with length 5. The input
    // length bounds the reading: 3 bytes of "12345" give "123". Null text gives an empty string
    // even with a length of 4.
    qbt_str kept(qb_numeric_filter_insert(c.text, c.length, &length));
    EXPECT_STREQ(kept, c.kept);
    EXPECT_EQ(length, strlen(c.kept));
  }
}
