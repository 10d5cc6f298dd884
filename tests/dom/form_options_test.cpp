// Option text, label and value; selected, chosen and submitted options.
#include "form_test_tree.h"
#include "qb_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The ids of the options a select submits, joined by spaces.
std::string submitted_ids(qb_node *select)
{
  // The length is read without a null check, so the call has to return an array even for a null
  // select; the last expectation of SubmittedOptions depends on that.
  GPtrArray *options = qb_select_submitted_options(select);
  std::string ids;
  for (guint i = 0; i < options->len; i++) {
    if (!ids.empty())
      ids += ' ';
    // A missing attribute reads as a null pointer, which cannot be appended to a std::string, so
    // each option in the trees passed in carries an id. The append copies the id, so the result no
    // longer depends on the tree.
    ids += qb_element_get_attr(static_cast<qb_node *>(options->pdata[i]), "id");
  }
  g_ptr_array_unref(options);
  return ids;
}

} // namespace

TEST(Options, TextLabelAndValue)
{
  qb_test_tree tree({
      qbt_el("option", {{"id", "ws"}}, {qbt_text("  A\n    B\t")}),
      qbt_el("option", {{"id", "script"}},
             {qbt_text("x"), qbt_el("SCRIPT", {}, {qbt_text("bad")}), qbt_el("b", {}, {qbt_text("y")})}),
      qbt_el("option", {{"id", "nbsp"}}, {qbt_text(" \xc2\xa0z ")}),
      qbt_el("option", {{"id", "labelled"}, {"label", ""}, {"value", ""}}, {qbt_text("T")}),
      qbt_el("option", {{"id", "plain"}}, {qbt_text(" T ")}),
  });
  // Leading and trailing blanks go and the inner run of newline and spaces becomes one space.
  EXPECT_STREQ(qbt_str(qb_option_text_dup(tree.id("ws"))), "A B");
  // Text under a script element is left out, whatever the case of its name, while text in other
  // nested elements is joined without a separator.
  EXPECT_STREQ(qbt_str(qb_option_text_dup(tree.id("script"))), "xy");
  // The no-break space (bytes C2 A0) does not count as a blank: only the plain spaces around it
  // are stripped.
  EXPECT_STREQ(qbt_str(qb_option_text_dup(tree.id("nbsp"))), "\xc2\xa0z");
  // An attribute that is present but empty still wins over the text "T"; the text is used only
  // when the attribute is absent, as for "plain" below.
  EXPECT_STREQ(qbt_str(qb_option_label_dup(tree.id("labelled"))), "");
  EXPECT_STREQ(qbt_str(qb_option_value_dup(tree.id("labelled"))), "");
  EXPECT_STREQ(qbt_str(qb_option_label_dup(tree.id("plain"))), "T");
  EXPECT_STREQ(qbt_str(qb_option_value_dup(tree.id("plain"))), "T");
  EXPECT_STREQ(qbt_str(qb_option_text_dup(nullptr)), "");
  EXPECT_STREQ(qbt_str(qb_option_label_dup(nullptr)), "");
  EXPECT_STREQ(qbt_str(qb_option_value_dup(nullptr)), "");
}

TEST(Options, TextOfDeepOption)
{
  qb_node *option = qbt_el("option");
  const auto chain = qbt_chain(option, 600);
  // chain[511] already holds chain[512] as its child, so "in" is appended after the whole subtree
  // that contains "deep". In document order the text is therefore "deepin", although "in" is added
  // first.
  qb_node_append_child(chain[511], qbt_text("in"));
  qb_node_append_child(chain[600], qbt_text("deep"));
  EXPECT_STREQ(qbt_str(qb_option_text_dup(option)), "deepin");
  // The option was never put into a qb_test_tree, so the test has to free it itself.
  qb_node_free(option);
}

TEST(Select, SelectedAndChosenCandidates)
{
  qb_test_tree tree({
      qbt_el("select", {{"id", "grouped"}},
             {qbt_el("option", {{"id", "g1"}}),
              qbt_el("optgroup", {}, {qbt_el("option", {{"id", "g2"}, {"selected", ""}})})}),
      qbt_el("select", {{"id", "none"}}, {qbt_el("option", {{"id", "n1"}}), qbt_el("option", {{"id", "n2"}})}),
      qbt_el(
          "select", {{"id", "wrapped"}},
          {qbt_el("div", {}, {qbt_el("option", {{"id", "w1"}, {"selected", ""}})}), qbt_el("option", {{"id", "w2"}})}),
      qbt_el("select", {{"id", "empty"}}),
  });
  EXPECT_EQ(qb_select_first_selected_option(tree.id("grouped")), tree.id("g2"));
  // An option inside an optgroup is a candidate too, and its selected attribute beats the earlier
  // but unselected g1.
  EXPECT_EQ(qb_select_chosen_option(tree.id("grouped")), tree.id("g2"));
  EXPECT_EQ(qb_select_first_selected_option(tree.id("none")), nullptr);
  // Without a selected option the two calls differ: the first reports none, the second falls back
  // to the first candidate.
  EXPECT_EQ(qb_select_chosen_option(tree.id("none")), tree.id("n1"));
  EXPECT_EQ(qb_select_first_selected_option(tree.id("wrapped")), nullptr); // never a candidate
  EXPECT_EQ(qb_select_chosen_option(tree.id("wrapped")), tree.id("w2"));
  EXPECT_EQ(qb_select_chosen_option(tree.id("empty")), nullptr);
  EXPECT_EQ(qb_select_chosen_option(nullptr), nullptr);
}

TEST(Select, SubmittedOptions)
{
  qb_test_tree tree({
      qbt_el("select", {{"id", "single-disabled"}},
             {qbt_el("option", {{"id", "a"}, {"disabled", ""}}), qbt_el("option", {{"id", "b"}})}),
      qbt_el("select", {{"id", "single-first"}}, {qbt_el("option", {{"id", "c"}}), qbt_el("option", {{"id", "d"}})}),
      qbt_el("select", {{"id", "multi"}, {"multiple", ""}},
             {qbt_el("option", {{"id", "m1"}, {"selected", ""}}), qbt_el("option", {{"id", "m2"}}),
              qbt_el("option", {{"id", "m3"}, {"selected", ""}, {"disabled", ""}}),
              qbt_el("optgroup", {{"disabled", ""}}, {qbt_el("option", {{"id", "m4"}, {"selected", ""}})}),
              qbt_el("optgroup", {}, {qbt_el("option", {{"id", "m5"}, {"selected", ""}})})}),
      qbt_el("select", {{"id", "multi-none"}, {"multiple", ""}}, {qbt_el("option", {{"id", "x"}})}),
      qbt_el("select", {{"id", "single-group"}},
             {qbt_el("optgroup", {{"disabled", ""}}, {qbt_el("option", {{"id", "dg"}, {"selected", ""}})})}),
  });
  EXPECT_EQ(submitted_ids(tree.id("single-disabled")), ""); // the chosen one is disabled
  // Neither option is selected, so the single select submits its fallback choice, the first one.
  EXPECT_EQ(submitted_ids(tree.id("single-first")), "c");
  // m2 is not selected, m3 is disabled itself and m4 is disabled through its optgroup, which
  // leaves m1 and m5.
  EXPECT_EQ(submitted_ids(tree.id("multi")), "m1 m5");
  // The fallback to the first option does not apply to a select with the multiple attribute.
  EXPECT_EQ(submitted_ids(tree.id("multi-none")), "");
  // dg is selected and has no disabled attribute of its own, but its group's attribute keeps it
  // out.
  EXPECT_EQ(submitted_ids(tree.id("single-group")), "");
  EXPECT_EQ(submitted_ids(nullptr), "");
}
