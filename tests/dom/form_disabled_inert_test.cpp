// Disabled controls and inert elements.
#include "form_test_tree.h"
#include "qb_form.h"

#include <gtest/gtest.h>

TEST(Disabled, OwnAttributeOptgroupAndFieldsetLegends)
{
  // "in-legend1" is exempt because it sits in the first legend of the outer fieldset.
  // "inner-fieldset" is in that legend too, but a second disabled fieldset without a legend lies
  // between, so it is disabled. A second legend gives no exemption.
  qb_test_tree tree({
      qbt_el("fieldset", {{"id", "outer"}, {"disabled", ""}},
             {qbt_el("legend", {},
                     {qbt_el("input", {{"id", "in-legend1"}}),
                      qbt_el("fieldset", {{"disabled", ""}}, {qbt_el("input", {{"id", "inner-fieldset"}})})}),
              qbt_el("legend", {}, {qbt_el("input", {{"id", "in-legend2"}})}), qbt_el("input", {{"id", "in-body"}}),
              qbt_el("optgroup", {{"id", "group"}}), qbt_el("div", {{"id", "plain-div"}})}),
      qbt_el("fieldset", {{"disabled", ""}}, {qbt_el("div", {}, {qbt_el("button", {{"id", "no-legend"}})})}),
      qbt_el("fieldset", {{"disabled", ""}}, {qbt_el("legend", {}, {qbt_el("input", {{"id", "legend-of-inner"}})})}),
      qbt_el("select", {}, {qbt_el("optgroup", {{"disabled", ""}}, {qbt_el("option", {{"id", "opt"}})})}),
      qbt_el("input", {{"id", "self"}, {"disabled", ""}}),
      qbt_el("input", {{"id", "free"}}),
      qbt_el("div", {{"id", "div-disabled"}, {"disabled", ""}}),
  });
  // The two divs stay enabled, one inside a disabled fieldset and one with the attribute itself,
  // because a div does not support being disabled. "opt" takes its state from its optgroup.
  struct {
    const char *id;
    bool disabled;
  } cases[] = {
      {"in-legend1", false}, {"inner-fieldset", true}, {"in-legend2", true}, {"in-body", true},
      {"group", true},       {"plain-div", false},     {"no-legend", true},  {"legend-of-inner", false},
      {"opt", true},         {"self", true},           {"free", false},      {"div-disabled", false},
      {"outer", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(qb_element_effectively_disabled(tree.id(c.id)) != 0, c.disabled) << c.id;
  EXPECT_FALSE(qb_element_effectively_disabled(nullptr));
  EXPECT_FALSE(qb_element_supports_disabled(tree.id("plain-div")));
  EXPECT_TRUE(qb_element_supports_disabled(tree.id("group")));
}

TEST(Disabled, LegendExemptionGoesOnToHigherFieldsets)
{
  qb_test_tree tree({qbt_el(
      "fieldset", {{"disabled", ""}},
      {qbt_el("div", {},
              {qbt_el("fieldset", {{"disabled", ""}}, {qbt_el("legend", {}, {qbt_el("input", {{"id", "i"}})})})})})});
  // The first legend exempts the input from the inner fieldset only. The search has to go on
  // upwards, where the outer fieldset holds it through a plain div.
  EXPECT_TRUE(qb_element_effectively_disabled(tree.id("i")));
}

TEST(Inert, AttributeAndActiveModal)
{
  qb_test_tree tree({
      qbt_el("div", {{"inert", ""}}, {qbt_el("p", {{"id", "under-inert"}})}),
      qbt_el("dialog", {{"id", "dialog"}}, {qbt_el("button", {{"id", "in-dialog"}})}),
      qbt_el("p", {{"id", "outside"}}),
  });
  EXPECT_TRUE(qb_element_effectively_inert(tree.id("under-inert")));
  EXPECT_FALSE(qb_element_effectively_inert(tree.id("outside")));
  EXPECT_FALSE(qb_element_effectively_inert(tree.doc()));
  EXPECT_FALSE(qb_element_effectively_inert(nullptr));

  // A modal dialog of another document changes nothing here (each tab its own).
  qb_test_tree other({qbt_el("dialog", {{"id", "other"}}), qbt_el("p", {{"id", "p"}})});
  // The modal is kept per document: "p" turns inert, while "outside" in the first tree does not.
  qb_document_set_active_modal(other.doc(), other.id("other"));
  EXPECT_TRUE(qb_element_effectively_inert(other.id("p")));
  EXPECT_FALSE(qb_element_effectively_inert(tree.id("outside")));
  EXPECT_EQ(qb_document_active_modal(tree.doc()), nullptr);

  qb_document_set_active_modal(tree.doc(), tree.id("dialog"));
  EXPECT_EQ(qb_document_active_modal(tree.doc()), tree.id("dialog"));
  // The dialog and what it contains stay usable; the rest of its document is inert.
  EXPECT_FALSE(qb_element_effectively_inert(tree.id("dialog")));
  EXPECT_FALSE(qb_element_effectively_inert(tree.id("in-dialog")));
  EXPECT_TRUE(qb_element_effectively_inert(tree.id("outside")));

  // A dialog outside the document is refused; NULL clears.
  qb_document_set_active_modal(tree.doc(), other.id("other"));
  // The first dialog was active before the refused call, so a refusal also ends the earlier modal
  // state and does not leave it in place.
  EXPECT_FALSE(qb_element_effectively_inert(tree.id("outside")));
  qb_document_set_active_modal(tree.doc(), tree.id("dialog"));
  qb_document_set_active_modal(tree.doc(), nullptr);
  EXPECT_EQ(qb_document_active_modal(tree.doc()), nullptr);
  EXPECT_FALSE(qb_element_effectively_inert(tree.id("outside")));

  // The modal dialog leaving the tree ends the inert state once the document is asked.
  qb_document_set_active_modal(tree.doc(), tree.id("dialog"));
  // The pointer is fetched before the removal, since a lookup by id in the tree could not find the
  // dialog afterwards.
  qb_node *dialog = tree.id("dialog");
  qb_node_remove(dialog);
  // This query comes ahead of the inert check because asking for the modal is what drops a dialog
  // that has left the tree.
  EXPECT_EQ(qb_document_active_modal(tree.doc()), nullptr);
  EXPECT_FALSE(qb_element_effectively_inert(tree.id("outside")));
  // Removal only unlinks the node, so the test owns it now and frees it after the last check.
  qb_node_free(dialog);
}
