// Address text, Refresh values, download names, raw tag attributes, titles and
// screenshot names.
#include "window/window_internal.h"

#include <gtest/gtest.h>

namespace {

// Takes over the text and frees it with g_free, so a call can stand inside an expectation without
// leaking. A null result becomes the word "(null)", which lets the tables below list "no result"
// as plain text.
std::string owned(char *text)
{
  std::string value = text ? text : "(null)";
  g_free(text);
  return value;
}

struct AddressCase {
  const char *typed;
  const char *url;
};

TEST(AddressText, TypedTextBecomesAUrl)
{
  // A space decides by its place: after the slash it stays in the address, while "example.com is"
  // becomes a search. With a port, localhost and the loopback addresses get http and example.com
  // gets https; "1.2.3:80" has only three parts, so it is no IPv4 address and gets https too.
  // Search words are escaped byte by byte, so the two UTF-8 bytes C3 A9 give %C3%A9.
  const AddressCase cases[] = {
      {"  example.com  ", "https://example.com"},
      {"example.com/a path", "https://example.com/a path"},
      {"/etc/hosts", "https:///etc/hosts"},
      {"localhost:8080", "http://localhost:8080"},
      {"localhost:8080/x?y", "http://localhost:8080/x?y"},
      {"127.0.0.1:8123/form.html", "http://127.0.0.1:8123/form.html"},
      {"[::1]:8080", "http://[::1]:8080"},
      {"example.com:8443/x", "https://example.com:8443/x"},
      {"1.2.3:80", "https://1.2.3:80"},
      {"file:///tmp/a.html", "file:///tmp/a.html"},
      {"about:blank", "about:blank"},
      {"HTTP://Example.com/", "HTTP://Example.com/"},
      {"exa\nmple.com", "https://example.com"},
      {"words", "https://duckduckgo.com/html/?q=words"},
      {"what is example.com", "https://duckduckgo.com/html/?q=what%20is%20example.com"},
      {"example.com is", "https://duckduckgo.com/html/?q=example.com%20is"},
      {"a&b \xC3\xA9", "https://duckduckgo.com/html/?q=a%26b%20%C3%A9"},
      {"host:port", "https://duckduckgo.com/html/?q=host%3Aport"},
      {"mailto:x", "https://duckduckgo.com/html/?q=mailto%3Ax"},
      {" \t ", "(null)"},
  };
  for (const AddressCase &c : cases)
    EXPECT_EQ(owned(qb_window_url_from_input(c.typed)), c.url) << c.typed;
  EXPECT_EQ(owned(qb_window_url_from_input(nullptr)), "(null)");
}

struct RefreshCase {
  const char *content;
  bool refresh;
  int delay;
  const char *target;
};

TEST(MetaRefresh, ParsesDelayAndTarget)
{
  // A fraction is cut, not rounded (1.5 gives 1), and a long delay is held to 600. An unclosed
  // quote runs to the end of the text, and "urlx" without an equals sign is itself the target.
  const RefreshCase cases[] = {
      {"5", true, 5, "(null)"},
      {"0; url='next.html'", true, 0, "next.html"},
      {" 0 , URL = \"/a b\" ", true, 0, "/a b"},
      {"1.5", true, 1, "(null)"},
      {".5;url=x", true, 0, "x"},
      {"99999", true, 600, "(null)"},
      {"3;url=", true, 3, "(null)"},
      {"3; https://example.com/  ", true, 3, "https://example.com/"},
      {"2;urlx", true, 2, "urlx"},
      {"3;url='unclosed", true, 3, "unclosed"},
      {"now", false, 0, "(null)"},
      {"", false, 0, "(null)"},
  };
  for (const RefreshCase &c : cases) {
    // No row expects -1, so a parse that reports a refresh without setting the delay fails the
    // comparison. The null target is what "(null)" stands for.
    int delay = -1;
    char *target = nullptr;
    EXPECT_EQ(qb_meta_refresh_parse(c.content, &delay, &target), c.refresh) << c.content;
    // The delay counts only for a refresh; the target is compared, and freed, for the refused
    // values too.
    if (c.refresh) {
      EXPECT_EQ(delay, c.delay) << c.content;
    }
    EXPECT_EQ(owned(target), c.target) << c.content;
  }
}

struct NameCase {
  const char *disposition;
  const char *url;
  const char *name;
};

TEST(DownloadNames, AreDecodedAndSafe)
{
  // Separators become underscores and then leading dots go: "../../etc/passwd" turns into
  // ".._.._etc_passwd" and ends as "_.._etc_passwd". Percent escapes are decoded before that, so
  // %2F is replaced like a plain slash. When the header leaves no name, as with "...", the last
  // part of the URL path is used, and "download" when that is empty too.
  const NameCase cases[] = {
      {"attachment; filename*=UTF-8''na%C3%AFve%20file.txt", "https://h/x", "na\xC3\xAFve file.txt"},
      {"attachment; filename=\"a/b\\\\c.txt\"", "https://h/x", "a_b__c.txt"},
      {"attachment; filename=plain.txt ; size=3", "https://h/x", "plain.txt"},
      {"attachment; filename=\"../../etc/passwd\"", "https://h/x", "_.._etc_passwd"},
      {"attachment; filename*=UTF-8''..%2F..%2Fescape", "https://h/x", "_.._escape"},
      {"attachment; filename=\".hidden\"", "https://h/x", "hidden"},
      {"attachment; filename=\"...\"", "https://h/file.bin?x=1#f", "file.bin"},
      {nullptr, "https://h/dir/report%20v2.pdf?dl=1", "report v2.pdf"},
      {nullptr, "https://h/a/%2E%2E%2Fup", "_up"},
      {nullptr, "https://h/dir/", "download"},
      {"attachment", nullptr, "download"},
  };
  for (const NameCase &c : cases)
    EXPECT_EQ(owned(qb_download_file_name(c.disposition, c.url)), c.name) << (c.disposition ? c.disposition : c.url);
}

std::string attr(const char *tag, const char *name)
{
  // The end pointer bounds the search, so the terminating zero is not part of the tag text.
  return owned(qb_raw_html_attr_value(tag, tag + strlen(tag), name));
}

TEST(RawAttributes, ReadValuesToTheirRealEnd)
{
  EXPECT_EQ(attr(" rel=stylesheet href=/css/site.css>", "href"), "/css/site.css");
  EXPECT_EQ(attr(" HREF = 'a b.css' rel=x", "href"), "a b.css");
  EXPECT_EQ(attr(" href=\"unclosed", "href"), "unclosed");
  EXPECT_EQ(attr(" data-href=x href=y", "href"), "x"); // a longer name ending in it matches first
  // The value of the next attribute must not be taken for the missing one.
  EXPECT_EQ(attr(" href rel=x", "href"), "(null)");
  EXPECT_EQ(attr(" href=", "href"), "(null)");
  // An empty quoted value is a value, unlike the bare "href=" above, which gives null.
  EXPECT_EQ(attr(" integrity=\"\"", "integrity"), "");
}

TEST(WindowTitle, CollapsesWhiteSpace)
{
  EXPECT_EQ(qb_window_collapse_title("\n  Two \t\f words  \r\n"), "Two words");
  EXPECT_EQ(qb_window_collapse_title(""), "");
  EXPECT_EQ(qb_window_collapse_title(nullptr), "");
}

TEST(ScreenshotNames, NumberBeforeTheExtension)
{
  // The number is padded to three digits, the pattern BrowserSession::wait_for_screenshot looks
  // for. A numbered name without an extension gains ".png"; without numbering the path stays as
  // given and the 3 is ignored.
  EXPECT_EQ(qb_screenshot_file_name("/tmp/shot.png", true, 0), "/tmp/shot-000.png");
  EXPECT_EQ(qb_screenshot_file_name("/tmp/shot.png", true, 59), "/tmp/shot-059.png");
  EXPECT_EQ(qb_screenshot_file_name("/tmp/shot", true, 0), "/tmp/shot-000.png");
  EXPECT_EQ(qb_screenshot_file_name("/tmp/shot", false, 3), "/tmp/shot");
}

} // namespace
