// Decoding of response bodies to UTF-8: byte-order marks, declared charsets
// (Content-Type, then <meta>), valid UTF-8, detection and the Latin-1 fallback.
#include "dom_test_util.h"

#include <gtest/gtest.h>

using namespace qb::test;

namespace {

// Checks that response bodies in many encodings come out as the expected UTF-8 bytes. The helper
// passes the bytes with their length, so NUL bytes reach the decoder too, and a null charset
// stands for a response that declares none. The table compares exact output for the ways an
// encoding gets chosen, and the later tests cover detection from the bytes alone and hold odd
// input to valid UTF-8 without NUL.
std::string decode(const std::string &bytes, const char *content_type_charset = nullptr)
{
  return take(qb_html_decode_body_charset(bytes.data(), bytes.size(), content_type_charset));
}

// The tag is plain ASCII and comes through decoding unchanged, so a row can use the same call in
// its input and its expected text.
std::string meta(const std::string &attrs)
{
  return "<html><head><meta " + attrs + "></head>";
}

// Some rows tell the chosen encoding by one byte: F0 becomes D0 9F under KOI8-R but C3 B0 under
// the Latin-1 fallback, so the row with 1100 leading spaces shows that its meta tag was not used.
TEST(DecodeBody, Table)
{
  struct Case {
    const char *what;
    // Rows with NUL bytes state their length, since a bare literal would end at the first NUL.
    std::string bytes;
    const char *charset;
    std::string expected;
  } cases[] = {
      {"empty", "", nullptr, ""},
      {"valid UTF-8 unchanged", "h\xC3\xA9 \xE2\x82\xAC", nullptr, "h\xC3\xA9 \xE2\x82\xAC"},
      {"UTF-8 with NUL stays UTF-8", std::string("\xC3\xA9\0x", 4), nullptr, "\xC3\xA9\xEF\xBF\xBDx"},
      {"UTF-8 BOM stripped", "\xEF\xBB\xBFok", nullptr, "ok"},
      {"BOM beats Content-Type", "\xEF\xBB\xBF\xC3\xA9", "windows-1251", "\xC3\xA9"},
      {"UTF-16LE BOM", std::string("\xFF\xFEh\0i\0", 6), nullptr, "hi"},
      {"UTF-16BE BOM", std::string("\xFE\xFF\0h\0i", 6), nullptr, "hi"},
      {"meta charset", meta("charset=windows-1251") + "\xCF\xF0\xE8", nullptr,
       meta("charset=windows-1251") + "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"meta http-equiv", meta("http-equiv=Content-Type content='text/html; charset=KOI8-R'") + "\xF0", nullptr,
       meta("http-equiv=Content-Type content='text/html; charset=KOI8-R'") + "\xD0\x9F"},
      {"meta content without http-equiv ignored", meta("content='charset=koi8-r'") + "\xF0", nullptr,
       meta("content='charset=koi8-r'") + "\xC3\xB0"},
      {"meta after a comment", "<!-- <meta charset=koi8-r> --><meta charset=windows-1251>\xCF", nullptr,
       "<!-- <meta charset=koi8-r> --><meta charset=windows-1251>\xD0\x9F"},
      {"meta beyond 1024 bytes ignored", std::string(1100, ' ') + "<meta charset=koi8-r>\xF0", nullptr,
       std::string(1100, ' ') + "<meta charset=koi8-r>\xC3\xB0"},
      {"unknown meta label ignored", meta("charset=no-such") + "\xE9", nullptr, meta("charset=no-such") + "\xC3\xA9"},
      {"meta utf-16 read as UTF-8", meta("charset=utf-16") + "\xC3\xA9", nullptr, meta("charset=utf-16") + "\xC3\xA9"},
      {"Content-Type beats meta", meta("charset=koi8-r") + "\x82\xA0", "Shift_JIS",
       meta("charset=koi8-r") + "\xE3\x81\x82"},
      {"unknown Content-Type falls to meta", meta("charset=koi8-r") + "\xF0", "bogus",
       meta("charset=koi8-r") + "\xD0\x9F"},
      {"declared UTF-8 repairs bytes", "a\xFF", "utf-8", "a\xEF\xBF\xBD"},
      {"EUC-KR as CP949", "\x81\x41", "euc-kr", "\xEA\xB0\x82"},
      {"Big5 as BIG5-HKSCS", "\xA4\xA4", "big5", "\xE4\xB8\xAD"},
      {"GBK as gb18030", "\xD6\xD0", "gbk", "\xE4\xB8\xAD"},
      {"ISO-2022-JP", "\x1B$B$\"\x1B(B", "iso-2022-jp", "\xE3\x81\x82"},
      {"iso-8859-1 label means windows-1252", "\x80", "iso-8859-1", "\xE2\x82\xAC"},
      {"windows-1252 unassigned byte", "\x81", "windows-1252", "\xC2\x81"},
      {"windows-1253 unassigned byte", "\xAA", "windows-1253", "\xEF\xBF\xBD"},
      {"x-user-defined", "a\x80\xFF", "x-user-defined", "a\xEF\x9E\x80\xEF\x9F\xBF"},
      {"x-user-defined meta means windows-1252", meta("charset=x-user-defined") + "\x80", nullptr,
       meta("charset=x-user-defined") + "\xE2\x82\xAC"},
      {"replacement encoding", "anything", "iso-2022-kr", "\xEF\xBF\xBD"},
      {"declared multi-byte with a broken sequence", "\x82", "shift_jis", "\xEF\xBF\xBD"},
      {"Latin-1 fallback", "caf\xE9", nullptr, "caf\xC3\xA9"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(decode(c.bytes, c.charset), c.expected) << c.what;
}

TEST(DecodeBody, NullAndDetection)
{
  // A null body gives an empty string even with a length of 5.
  EXPECT_EQ(take(qb_html_decode_body(nullptr, 5)), "");
  // A longer Cyrillic text without a declaration is detected.
  std::string cp1251;
  // CF opens a two-byte UTF-8 sequence that F0 cannot continue, so this text is not valid UTF-8
  // and has to be detected. The repeats give the detector more to judge by.
  for (int i = 0; i < 40; ++i)
    cp1251 += "\xCF\xF0\xE8\xE2\xE5\xF2, \xEA\xE0\xEA \xE4\xE5\xEB\xE0? ";
  std::string text = take(qb_html_decode_body(cp1251.data(), cp1251.size()));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", 0), 0u) << text.substr(0, 40);
  EXPECT_TRUE(g_utf8_validate(text.c_str(), -1, nullptr));
}

TEST(DecodeBody, OutputIsAlwaysValidUtf8)
{
  // The last input is a UTF-16LE mark followed by the unit D800, half of a surrogate pair, which
  // has no UTF-8 form.
  const std::string inputs[] = {std::string("\0\0\0", 3), "\xFF\xFE\x00", "\xFE", std::string("\xFF\xFE\0\xD8", 4)};
  for (const std::string &in : inputs) {
    std::string text = decode(in);
    // Given a length, g_utf8_validate also fails on a NUL inside the text.
    EXPECT_TRUE(g_utf8_validate(text.data(), text.size(), nullptr));
    EXPECT_EQ(text.find('\0'), std::string::npos);
  }
}

} // namespace
