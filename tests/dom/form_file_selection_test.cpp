// The chosen file of a file input: native state of the element that shows by its
// base name and never appears in the element's attributes or serialisations.
#include "dom_test_util.h"
#include "qb_form.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

using namespace qb::test;

namespace {

qb_node *first_input(qb_node *doc)
{
  return qb_node_find_by_id(doc, "f");
}

} // namespace

TEST(FileSelection, DisplayNameIsTheBaseName)
{
  struct Case {
    const char *path, *name;
  } cases[] = {
      {"/home/u/a.txt", "a.txt"},
      {"a.txt", "a.txt"},
      {"/home/u/dir/", ""},
      {"/x", "x"},
      {"C:\\fake\\b.txt", "C:\\fake\\b.txt"},
  };
  NodePtr doc = parse("<input type=file id=f>");
  qb_node *input = first_input(doc.get());
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(qb_form_file_selection_path(input), nullptr);
  EXPECT_EQ(qb_form_file_display_name(input), nullptr);
  for (const Case &c : cases) {
    qb_form_set_file_selection(input, c.path);
    EXPECT_STREQ(qb_form_file_selection_path(input), c.path);
    EXPECT_STREQ(qb_form_file_display_name(input), c.name) << c.path;
  }
  for (const char *cleared : {static_cast<const char *>(nullptr), ""}) {
    qb_form_set_file_selection(input, "/tmp/x");
    qb_form_set_file_selection(input, cleared);
    EXPECT_EQ(qb_form_file_selection_path(input), nullptr);
    EXPECT_EQ(qb_form_file_display_name(input), nullptr);
  }
}

TEST(FileSelection, PathIsInNoAttributeOrSerialisation)
{
  const char *path = "/home/secret-user/private/tax.pdf";
  NodePtr doc = parse("<form><input type=file id=f name=upload></form>");
  qb_node *input = first_input(doc.get());
  qb_form_set_file_selection(input, path);
  for (const qb_attr *a = input->attrs; a; a = a->next)
    EXPECT_EQ(strstr(a->value, "secret-user"), nullptr) << a->name;
  EXPECT_EQ(qb_element_get_attr(input, "data-qb-file-path"), nullptr);
  std::string html = take(qb_node_outer_html(doc.get()));
  EXPECT_EQ(html.find("secret-user"), std::string::npos) << html;
  EXPECT_EQ(dump(doc.get()).find("secret-user"), std::string::npos);
  // the copy a clone makes is a new control without a chosen file
  NodePtr clone(qb_node_clone(input, TRUE));
  EXPECT_EQ(qb_form_file_selection_path(clone.get()), nullptr);
  EXPECT_STREQ(qb_form_file_selection_path(input), path);
}

TEST(FileSelection, OnlyElementsHoldOne)
{
  NodePtr text(qb_node_new_text(g_strdup("t")));
  qb_form_set_file_selection(text.get(), "/a");
  EXPECT_EQ(qb_form_file_selection_path(text.get()), nullptr);
  qb_form_set_file_selection(nullptr, "/a");
  EXPECT_EQ(qb_form_file_selection_path(nullptr), nullptr);
  // a freed element takes its selection with it; a new element starts without one
  qb_node *input = element("input");
  qb_form_set_file_selection(input, "/a");
  qb_node_free(input);
  NodePtr fresh(element("input"));
  EXPECT_EQ(qb_form_file_selection_path(fresh.get()), nullptr);
}
