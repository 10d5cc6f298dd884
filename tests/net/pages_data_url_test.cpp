// data: URL decoding: media types, percent and Base64 data, malformed input, the cap.
#include "qb_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Decoded {
  int ok = 0;
  std::string bytes;
  bool has_media_type = false;
  std::string media_type;
  int over_cap = -1;
};

Decoded decode(const char *url, uint64_t cap = 1 << 20)
{
  Decoded result;
  GByteArray *bytes = g_byte_array_new();
  char *media_type = nullptr;
  result.ok = qb_data_url_decode(url, bytes, cap, &media_type, &result.over_cap);
  result.bytes.assign(reinterpret_cast<const char *>(bytes->data), bytes->len);
  result.has_media_type = media_type != nullptr;
  if (media_type)
    result.media_type = media_type;
  g_free(media_type);
  g_byte_array_unref(bytes);
  return result;
}

struct Case {
  const char *url;
  int ok;
  const char *bytes;      // expected on success
  const char *media_type; // nullptr: none reported
};

const Case kCases[] = {
    {"data:,Hello%2C%20World", 1, "Hello, World", "text/plain;charset=UTF-8"},
    {"data:text/html,<b>a+b</b>", 1, "<b>a+b</b>", "text/html"},
    {"data:text/plain;charset=utf-8 \t,x", 1, "x", "text/plain;charset=utf-8"},
    {"data:a%20b", 0, nullptr, nullptr},         // no comma: not a data: URL
    {"DATA:,x", 0, nullptr, nullptr},            // the scheme is compared case-sensitively
    {"data:", 0, nullptr, nullptr},
    {"data:,a%20b", 1, "a b", "text/plain;charset=UTF-8"},
    {"data:,ab%2", 0, nullptr, "text/plain;charset=UTF-8"},  // "%" and one digit
    {"data:,%zz", 0, nullptr, "text/plain;charset=UTF-8"},
    {"data:,", 1, "", "text/plain;charset=UTF-8"},
    {"data:;base64,SGVsbG8=", 1, "Hello", "text/plain;charset=UTF-8"},
    {"data:image/png;BASE64,SGk=", 1, "Hi", "image/png"},
    {"data:text/plain;base64,SG Vs\nbG8\r\n=", 1, "Hello", "text/plain"},
    {"data:;base64,SGVsbG8gV29y bGQh", 1, "Hello World!", "text/plain;charset=UTF-8"},
    {"data:;base64,SGVsbG8gV29ybGQ=", 1, "Hello World", "text/plain;charset=UTF-8"},
    {"data:;base64,SGVsbA", 1, "Hell", "text/plain;charset=UTF-8"},   // final group of 2, unpadded
    {"data:;base64,SGVsbG8", 1, "Hello", "text/plain;charset=UTF-8"}, // final group of 3, unpadded
    {"data:;base64,SGVs*bG8=", 0, nullptr, "text/plain;charset=UTF-8"},
    {"data:;base64,SGVsb", 0, nullptr, "text/plain;charset=UTF-8"},   // final single symbol
    {"data:;base64,SG=x", 0, nullptr, "text/plain;charset=UTF-8"},    // "=" third needs "=" fourth
    {"data:;base64,S===", 0, nullptr, "text/plain;charset=UTF-8"},    // "=" in the second place
    {"data:;base64,SGk=SGk=", 0, nullptr, "text/plain;charset=UTF-8"}, // data after padding
    {"data:;base64,SGk= \n", 1, "Hi", "text/plain;charset=UTF-8"},    // white space after padding
    {"data:;base64,SGVsbG8=SGk=", 0, nullptr, "text/plain;charset=UTF-8"},
    {"data:base64,SGk=", 1, "SGk=", "base64"}, // no ";": not a Base64 marker
};

TEST(DataUrl, DecodesTableOfCases)
{
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.url);
    Decoded d = decode(c.url);
    EXPECT_EQ(d.ok, c.ok);
    EXPECT_EQ(d.has_media_type, c.media_type != nullptr);
    if (c.media_type) {
      EXPECT_EQ(d.media_type, c.media_type);
    }
    if (c.ok) {
      EXPECT_EQ(d.bytes, c.bytes);
    }
    EXPECT_EQ(d.over_cap, 0);
  }
}

TEST(DataUrl, CapStopsDecodingAndSetsFlag)
{
  std::string url = "data:," + std::string(20000, 'a');
  Decoded over = decode(url.c_str(), 19999);
  EXPECT_EQ(over.ok, 0);
  EXPECT_EQ(over.over_cap, 1);
  EXPECT_EQ(over.media_type, "text/plain;charset=UTF-8");

  Decoded exact = decode(url.c_str(), 20000);
  EXPECT_EQ(exact.ok, 1);
  EXPECT_EQ(exact.over_cap, 0);
  EXPECT_EQ(exact.bytes.size(), 20000u);

  Decoded base64_over = decode("data:;base64,SGVsbG8=", 4);
  EXPECT_EQ(base64_over.ok, 0);
  EXPECT_EQ(base64_over.over_cap, 1);
}

TEST(DataUrl, AppendsToExistingBytesAndAcceptsNullOutputs)
{
  GByteArray *bytes = g_byte_array_new();
  g_byte_array_append(bytes, reinterpret_cast<const guint8 *>("ab"), 2);
  EXPECT_EQ(qb_data_url_decode("data:,cd", bytes, 2, nullptr, nullptr), 1); // the cap counts new bytes only
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes->data), bytes->len), "abcd");
  EXPECT_EQ(qb_data_url_decode(nullptr, bytes, 2, nullptr, nullptr), 0);
  g_byte_array_unref(bytes);
}

} // namespace
