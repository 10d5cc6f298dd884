// U+0000 in tree strings: its stored form, the way back, the drawn copy, and what the
// serialiser and the tree dump make of it.
#include "dom_test_util.h"
#include "qb_dom_text.h"
#include "qb_form_data.h"

#include <gtest/gtest.h>

using namespace qb::test;

namespace {

std::string stored(std::string_view bytes)
{
  return take(qb_dom_text_store(bytes.data(), bytes.size()));
}

std::string unstored(std::string text)
{
  text.resize(qb_dom_text_unstore(text.data(), text.size()));
  return text;
}

TEST(TextNul, StoredFormRoundTrips)
{
  using namespace std::string_literals;
  struct Case {
    std::string bytes, form;
  };
  const Case cases[] = {
      {"", ""},
      {"plain \xC3\xA9", "plain \xC3\xA9"},
      {"a\0b"s, "a\xC0\x80" "b"},
      {"\0\0"s, "\xC0\x80\xC0\x80"},
      {"\0\xE2\x82\xAC\0"s, "\xC0\x80\xE2\x82\xAC\xC0\x80"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(stored(c.bytes), c.form);
    EXPECT_EQ(unstored(c.form), c.bytes);
    EXPECT_EQ(qb_dom_text_has_stored_nul(c.form.c_str()), c.bytes.find('\0') != std::string::npos);
  }
  // A lone C0 byte (never made by the tree) is left alone; storing is idempotent.
  EXPECT_EQ(unstored("x\xC0"), "x\xC0");
  EXPECT_EQ(stored("a\xC0\x80"), "a\xC0\x80");
  EXPECT_EQ(take(qb_dom_text_store(nullptr, 0)), "");
}

TEST(TextNul, DrawnCopyKeepsTheByteOffsets)
{
  EXPECT_EQ(qb_dom_text_drawn_dup("no nul"), nullptr);
  EXPECT_EQ(qb_dom_text_drawn_dup(nullptr), nullptr);
  std::string drawn = take(qb_dom_text_drawn_dup("a\xC0\x80" "b\xC0\x80"));
  EXPECT_EQ(drawn, "a\xCD\x8F" "b\xCD\x8F");
  EXPECT_TRUE(g_utf8_validate(drawn.c_str(), -1, nullptr));
}

TEST(TextNul, SerialisedAsItIsAndDumpedEscaped)
{
  NodePtr p(element("p"));
  qb_element_set_attr(p.get(), "title", "a\xC0\x80" "b");
  qb_node_append_child(p.get(), qb_node_new_text(g_strdup("c\xC0\x80" "d")));
  EXPECT_EQ(take(qb_node_outer_html(p.get())), "<p title=\"a\xC0\x80" "b\">c\xC0\x80" "d</p>");
  EXPECT_EQ(dump(p.get()), "<p title=\"a\\x00b\">\n  \"c\\x00d\"\n");
}

TEST(TextNul, FormBodiesCarryTheCharacter)
{
  NodePtr doc(qb_node_new_document());
  qb_node *form = element("form");
  qb_node *input = element("input");
  qb_element_set_attr(input, "name", "n");
  qb_element_set_attr(input, "value", "a\xC0\x80" "b");
  qb_node_append_child(doc.get(), form);
  qb_node_append_child(form, input);
  GString *body = g_string_new(nullptr);
  int first = 1;
  qb_form_collect_inputs(form, doc.get(), doc.get(), body, &first, nullptr);
  EXPECT_STREQ(body->str, "n=a%00b");
  g_string_truncate(body, 0);
  qb_form_collect_multipart(form, doc.get(), doc.get(), body, "B", nullptr);
  EXPECT_NE(std::string(body->str, body->len).find(std::string("\r\n\r\na\0b\r\n", 9)), std::string::npos);
  g_string_free(body, TRUE);
}

} // namespace
