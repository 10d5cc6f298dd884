// Request-body encoders, byte for byte.
#include "qb_body_encode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Append = void (*)(GString *, const char *);

std::string encode(Append append, const char *text)
{
  GString *out = g_string_new("prefix:");
  append(out, text);
  std::string result(out->str, out->len);
  g_string_free(out, TRUE);
  return result;
}

TEST(BodyEncoders, UrlencodedKeepsOnlyTheUnreservedSet)
{
  EXPECT_EQ(encode(qb_form_urlencoded_append, "aZ09*-._"), "prefix:aZ09*-._");
  EXPECT_EQ(encode(qb_form_urlencoded_append, " &=/\xC3\xA9~+%"), "prefix:+%26%3D%2F%C3%A9%7E%2B%25");
  EXPECT_EQ(encode(qb_form_urlencoded_append, "\x01\x7F\xFF"), "prefix:%01%7F%FF");
  // A form value that holds U+0000 in the tree's stored form.
  EXPECT_EQ(encode(qb_form_urlencoded_append, "a\xC0\x80" "b\xC0"), "prefix:a%00b%C0");
  EXPECT_EQ(encode(qb_form_urlencoded_append, nullptr), "prefix:");
}

TEST(BodyEncoders, MultipartQuotingEscapesOnlyQuoteCrAndLf)
{
  EXPECT_EQ(encode(qb_multipart_quote_field, "my \"file\"\r\n.txt"), "prefix:my %22file%22%0D%0A.txt");
  EXPECT_EQ(encode(qb_multipart_quote_field, "back\\slash \xC3\xA9 %22"), "prefix:back\\slash \xC3\xA9 %22");
  EXPECT_EQ(encode(qb_multipart_quote_field, nullptr), "prefix:");
  qb_multipart_quote_field(nullptr, "x");
  qb_form_urlencoded_append(nullptr, "x");
}

TEST(BodyEncoders, PairsAreJoinedWithoutLeadingAmpersand)
{
  GString *out = g_string_new(nullptr);
  int first = 1;
  qb_form_urlencoded_append_pair(out, &first, "q", "a b");
  EXPECT_EQ(first, 0);
  qb_form_urlencoded_append_pair(out, &first, "empty", nullptr);
  qb_form_urlencoded_append_pair(out, &first, "k&y", "v=1");
  qb_form_urlencoded_append_pair(out, nullptr, "ignored", "x");
  qb_form_urlencoded_append_pair(out, &first, nullptr, "ignored");
  EXPECT_STREQ(out->str, "q=a+b&empty=&k%26y=v%3D1");
  g_string_free(out, TRUE);
}

TEST(BodyEncoders, BoundariesAreFreshAndWellFormed)
{
  char *a = qb_multipart_boundary();
  char *b = qb_multipart_boundary();
  const std::string prefix = "----QuillembrookFormBoundary";
  for (const char *boundary : {a, b}) {
    std::string text(boundary);
    ASSERT_EQ(text.size(), 60u);
    EXPECT_EQ(text.substr(0, prefix.size()), prefix);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef", prefix.size()), std::string::npos) << text;
  }
  EXPECT_STRNE(a, b);
  g_free(a);
  g_free(b);
}

} // namespace
