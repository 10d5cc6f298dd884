// Form owner and form reset.
#include "form_test_tree.h"
#include "qb_form.h"

#include <gtest/gtest.h>

// A form attribute settles the owner even when it names no form: "to-div" and "empty-attr" sit
// inside f1 and still have no owner. Only a control without the attribute takes the form around
// it.
TEST(FormOwner, AttributeDecidesAloneElseNearestForm)
{
  qb_test_tree tree({
      qbt_el("form", {{"id", "f1"}},
             {qbt_el("div", {}, {qbt_el("input", {{"id", "nested"}})}),
              qbt_el("input", {{"id", "to-div"}, {"form", "d"}}), qbt_el("input", {{"id", "empty-attr"}, {"form", ""}}),
              qbt_el("input", {{"id", "to-f2"}, {"form", "f2"}})}),
      qbt_el("div", {{"id", "d"}}),
      qbt_el("form", {{"id", "f2"}}),
      qbt_el("input", {{"id", "outside"}, {"form", "f1"}}),
      qbt_el("input", {{"id", "orphan"}}),
  });
  struct {
    const char *control;
    const char *owner; // nullptr: none
  } cases[] = {
      {"nested", "f1"}, {"to-div", nullptr}, {"empty-attr", nullptr},
      {"to-f2", "f2"},  {"outside", "f1"},   {"orphan", nullptr},
  };
  for (const auto &c : cases) {
    qb_node *expected = c.owner ? tree.id(c.owner) : nullptr;
    // With a null root the lookup still reaches f2 from inside f1, so it is not limited to the
    // form around the control. The result has to equal the one with the document given.
    EXPECT_EQ(qb_form_owner(tree.id(c.control), nullptr), expected) << c.control;
    EXPECT_EQ(qb_form_owner(tree.id(c.control), tree.doc()), expected) << c.control;
  }
  // Looked up from the form alone, an id elsewhere in the document is not found.
  EXPECT_EQ(qb_form_owner(tree.id("to-f2"), tree.id("f1")), nullptr);
  EXPECT_EQ(qb_form_owner(nullptr, nullptr), nullptr);
  // The document node is no control and has no form above it.
  EXPECT_EQ(qb_form_owner(tree.doc(), nullptr), nullptr);
}

TEST(FormReset, CheckablesFollowDefaultChecked)
{
  qb_test_tree tree({
      qbt_el("form", {{"id", "f"}},
             {qbt_el("input", {{"id", "cb"}, {"type", "checkbox"}, {"checked", ""}}),
              qbt_el("input", {{"id", "radio"}, {"type", "RADIO"}, {"defaultchecked", ""}}),
              qbt_el("input", {{"id", "text"}, {"value", "typed"}})}),
      qbt_el("input", {{"id", "outside"}, {"type", "checkbox"}, {"form", "f"}, {"checked", ""}}),
      qbt_el("input", {{"id", "other"}, {"type", "checkbox"}, {"checked", ""}}),
  });
  // Passing the document for both roots lets the reset reach "outside", which is not below the
  // form but names it.
  qb_form_reset_owned_controls(tree.id("f"), tree.doc(), tree.doc());
  // cb has no defaultchecked, so its current checked state is dropped.
  EXPECT_EQ(qb_element_get_attr(tree.id("cb"), "checked"), nullptr);
  // defaultchecked brings checked back as an empty attribute, and the type is matched without
  // regard to case.
  EXPECT_STREQ(qb_element_get_attr(tree.id("radio"), "checked"), "");
  // A text input keeps its value attribute through the reset.
  EXPECT_STREQ(qb_element_get_attr(tree.id("text"), "value"), "typed");
  EXPECT_EQ(qb_element_get_attr(tree.id("outside"), "checked"), nullptr); // named by `form`
  EXPECT_STREQ(qb_element_get_attr(tree.id("other"), "checked"), "");     // not owned
}

TEST(FormReset, DefaultRootsAreTheForm)
{
  qb_test_tree tree({
      qbt_el("form", {{"id", "f"}}, {qbt_el("input", {{"id", "in"}, {"type", "checkbox"}, {"checked", ""}})}),
      qbt_el("input", {{"id", "outside"}, {"type", "checkbox"}, {"form", "f"}, {"checked", ""}}),
  });
  qb_form_reset_owned_controls(tree.id("f"), nullptr, nullptr);
  EXPECT_EQ(qb_element_get_attr(tree.id("in"), "checked"), nullptr);
  // Null roots limit the work to the form's own subtree, so this checkbox stays checked although
  // its form attribute names f.
  EXPECT_STREQ(qb_element_get_attr(tree.id("outside"), "checked"), "");
  qb_form_reset_owned_controls(nullptr, tree.doc(), tree.doc()); // no form: nothing
}

TEST(FormReset, SelectKeepsMarkupSelectionAndRestoresRecordedDefaults)
{
  qb_test_tree tree({
      qbt_el("select", {{"id", "markup"}},
             {qbt_el("option", {{"id", "m1"}}), qbt_el("option", {{"id", "m2"}, {"selected", ""}}),
              qbt_el("optgroup", {}, {qbt_el("option", {{"id", "m3"}, {"selected", ""}})})}),
      qbt_el("select", {{"id", "recorded"}},
             {qbt_el("option", {{"id", "r1"}, {"selected", ""}}),
              qbt_el("optgroup", {}, {qbt_el("option", {{"id", "r2"}, {"defaultSelected", ""}})})}),
  });
  qb_form_control_reset(tree.id("markup"));
  // No option of this select records a default, so the markup's selected attributes are taken as
  // the defaults and both stay, even in a select without multiple.
  EXPECT_STREQ(qb_element_get_attr(tree.id("m2"), "selected"), "");
  EXPECT_STREQ(qb_element_get_attr(tree.id("m3"), "selected"), "");
  // Of the two selected options the first in document order is the chosen one.
  EXPECT_EQ(qb_select_chosen_option(tree.id("markup")), tree.id("m2"));

  qb_form_control_reset(tree.id("recorded"));
  // One recorded default in the select, r2's, is enough to switch the rule: r1 has none and loses
  // its selection. The default counts although it sits in an optgroup and is spelled in mixed
  // case.
  EXPECT_EQ(qb_element_get_attr(tree.id("r1"), "selected"), nullptr);
  EXPECT_STREQ(qb_element_get_attr(tree.id("r2"), "selected"), "");
  EXPECT_EQ(qb_select_chosen_option(tree.id("recorded")), tree.id("r2"));
}

TEST(FormReset, ControlsAtAnyDepthAreReset)
{
  qb_node *form = qbt_el("form");
  const auto chain = qbt_chain(form, 600);
  // chain[600] is the innermost span and has no other child, so its last child is the new
  // checkbox, 601 levels below the form.
  qb_node *deep = qbt_adopt(chain[600], {qbt_el("input", {{"type", "checkbox"}, {"checked", ""}})})->last_child;
  qb_form_reset_owned_controls(form, nullptr, nullptr);
  EXPECT_EQ(qb_element_get_attr(deep, "checked"), nullptr);
  // The form stands outside any qb_test_tree, so the test frees it, and only after the last read
  // of deep.
  qb_node_free(form);
}
