// The qb_url utilities: resolution, normalisation, components, origins, sites, validity
// and the address bar's display text.
#include "qb_url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes a GLib string; "<null>" stands for NULL.
std::string take(char *text)
{
  // Owns and frees its argument, so calls can be nested straight into an EXPECT_EQ. g_free()
  // accepts NULL, and the marker keeps a NULL result distinct from an empty string.
  std::string out = text ? text : "<null>";
  g_free(text);
  return out;
}

struct ResolveCase {
  const char *base;
  const char *reference;
  const char *expected;
};

TEST(UrlResolve, Table)
{
  // In the first row the base's directory is /b/c/, and ".." drops c, which leaves /b/g. An
  // absolute reference needs no base and is still normalised: the host goes to lower case, the
  // default port 443 disappears and /./a/../b shrinks to /b. A relative reference without a usable
  // base gives NULL, as does an empty or null reference.
  const ResolveCase cases[] = {
      {"http://a/b/c/d;p?q", "../g?y#s", "http://a/b/g?y#s"}, // keeps the fragment
      {"https://x/dir/", "data:text/plain,a b", "data:text/plain,a b"},
      {"https://x/dir/", "about:blank#top", "about:blank#top"},
      {"https://x/dir/", "DATA:text/plain,a b", "data:text/plain,a b"}, // only the exact prefix is exempt
      {"", "https://Example.COM:443/./a/../b", "https://example.com/b"},
      {nullptr, "relative/path", "<null>"},
      {"", "relative/path", "<null>"},
      {"not a url", "https://x/", "https://x/"}, // an unparsable base counts as none
      {"not a url", "/rooted", "<null>"},
      {"https://x/", "", "<null>"},
      {"https://x/", nullptr, "<null>"},
      {"https://x/", "http://[::1", "<null>"},
      {"file:///C:/dir/file", "../other", "file:///C:/other"},
  };
  // GoogleTest prints a null C string as "(null)", so rows with a null base or reference can be
  // streamed here.
  for (const ResolveCase &c : cases)
    EXPECT_EQ(take(qb_url_resolve(c.base, c.reference)), c.expected) << c.base << " + " << c.reference;
}

TEST(UrlNormalize, Table)
{
  // Case, default port and dot segments are normalised, but the escape %7e is neither decoded nor
  // changed to upper case.
  EXPECT_EQ(take(qb_url_normalize("HTTP://EXAMPLE.com:80/%7efoo/./x")), "http://example.com/%7efoo/x");
  // Resolution does work out dot segments in file URLs, as the last row of the UrlResolve table
  // shows, so the two functions differ on purpose here.
  EXPECT_EQ(take(qb_url_normalize("file:///a/../b")), "file:///a/../b"); // returned as given
  EXPECT_EQ(take(qb_url_normalize("about:blank")), "about:blank");
  EXPECT_EQ(take(qb_url_normalize("/relative")), "<null>");
  EXPECT_EQ(take(qb_url_normalize("")), "<null>");
  EXPECT_EQ(take(qb_url_normalize(nullptr)), "<null>");
}

TEST(UrlOrigin, Table)
{
  // A default port is left out and any other is kept, so that equal origins compare equal as text.
  // User name and password never become part of it.
  EXPECT_EQ(take(qb_url_origin_from("https://example.com:443/a")), "https://example.com");
  EXPECT_EQ(take(qb_url_origin_from("https://example.com:8443/a")), "https://example.com:8443");
  EXPECT_EQ(take(qb_url_origin_from("http://[::1]:8080/")), "http://[::1]:8080");
  EXPECT_EQ(take(qb_url_origin_from("http://user:secret@h/")), "http://h");
  // Only http and https URLs have an origin here; other schemes give NULL, as does a host that
  // does not parse.
  EXPECT_EQ(take(qb_url_origin_from("ftp://example.com/")), "<null>");
  EXPECT_EQ(take(qb_url_origin_from("file:///etc/hosts")), "<null>");
  EXPECT_EQ(take(qb_url_origin_from("HTTP://example.com/")), "<null>"); // the prefix test is exact
  EXPECT_EQ(take(qb_url_origin_from("http://exa mple.com/")), "<null>");

  EXPECT_TRUE(qb_url_same_origin("https://EXAMPLE.com/a", "https://example.com:443/b"));
  EXPECT_FALSE(qb_url_same_origin("https://example.com/", "http://example.com/"));
  EXPECT_FALSE(qb_url_same_origin("https://example.com/", "https://example.com:444/"));
  // Even two identical file URLs are not same-origin, because neither has an origin; two missing
  // origins must not count as equal. The null pair below follows the same rule.
  EXPECT_FALSE(qb_url_same_origin("file:///a", "file:///a"));
  EXPECT_FALSE(qb_url_same_origin(nullptr, nullptr));
}

TEST(UrlHost, Table)
{
  EXPECT_EQ(take(qb_url_host_from("https://Bücher.example/x")), "xn--bcher-kva.example");
  // Host numbers may be hexadecimal and shortened: 0x7f is 127, and the last part fills the
  // remaining three bytes, giving 127.0.0.1.
  EXPECT_EQ(take(qb_url_host_from("http://0x7f.1/")), "127.0.0.1");
  // Lower-casing applies to the hosts of special schemes such as https; under an unknown scheme
  // the host is opaque and keeps its case.
  EXPECT_EQ(take(qb_url_host_from("foo://Opaque.Host/")), "Opaque.Host");
  // An empty host, as in a file URL, is reported as NULL just like the absent one of mailto.
  EXPECT_EQ(take(qb_url_host_from("file:///etc/hosts")), "<null>");
  EXPECT_EQ(take(qb_url_host_from("mailto:a@b")), "<null>");
  EXPECT_EQ(take(qb_url_host_from(nullptr)), "<null>");
}

struct PartsCase {
  const char *url;
  std::vector<std::string> fields; // in the record's order
};

// The order must match the expected lists in the table below, since the vectors are compared
// position by position.
std::vector<std::string> fields_of(const qb_url_parts *p)
{
  return {p->href,     p->protocol, p->origin, p->host,     p->hostname, p->port,
          p->pathname, p->search,   p->hash,   p->username, p->password};
}

TEST(UrlParts, Table)
{
  const PartsCase cases[] = {
      {"https://u%20s:p@EXAMPLE.com:8080/a/b?q=1#frag",
       {"https://u%20s:p@example.com:8080/a/b?q=1#frag", "https:", "https://example.com:8080", "example.com:8080",
        "example.com", "8080", "/a/b", "?q=1", "#frag", "u%20s", "p"}},
      {"http://h/p?#", {"http://h/p?#", "http:", "http://h", "h", "h", "", "/p", "", "", "", ""}},
      {"file:///tmp/x", {"file:///tmp/x", "file:", "", "", "", "", "/tmp/x", "", "", "", ""}},
      // Unlike the script-visible origin, the field exists for any scheme with a host.
      {"ws://[::1]:81/s", {"ws://[::1]:81/s", "ws:", "ws://[::1]:81", "[::1]:81", "[::1]", "81", "/s", "", "", "", ""}},
      {"mailto:someone@example.com",
       {"mailto:someone@example.com", "mailto:", "", "", "", "", "someone@example.com", "", "", "", ""}},
  };
  for (const PartsCase &c : cases) {
    qb_url_parts *parts = qb_url_parts_new(c.url);
    // An ASSERT, because fields_of() would dereference a null record.
    ASSERT_NE(parts, nullptr) << c.url;
    EXPECT_EQ(fields_of(parts), c.fields) << c.url;
    qb_url_parts_free(parts);
  }
  EXPECT_EQ(qb_url_parts_new("no scheme"), nullptr);
  EXPECT_EQ(qb_url_parts_new(nullptr), nullptr);
  // Freeing null has to be a harmless no-op.
  qb_url_parts_free(nullptr);
}

TEST(UrlSite, Table)
{
  // A site is the public suffix plus one label: the suffix here is co.uk, so a.b.example.co.uk
  // reduces to example.co.uk.
  EXPECT_EQ(take(qb_url_site_from("https://a.b.example.co.uk/x")), "https:://example.co.uk");
  EXPECT_EQ(take(qb_url_site_from("https://WWW.Example.com/")), "https:://example.com");
  // A port other than the default stays part of the site, which is why the 8443 comparison further
  // down is false.
  EXPECT_EQ(take(qb_url_site_from("http://example.com:8080/")), "http:://example.com:8080");
  // IP addresses are their own site; the suffix list would cut them at a dot.
  EXPECT_EQ(take(qb_url_site_from("http://192.168.0.1/")), "http:://192.168.0.1");
  EXPECT_EQ(take(qb_url_site_from("http://[2001:db8::1]/")), "http:://[2001:db8::1]");
  // A name with a single label has nothing to cut and stands for itself.
  EXPECT_EQ(take(qb_url_site_from("http://localhost/")), "http:://localhost");
  EXPECT_EQ(take(qb_url_site_from("file:///etc/hosts")), "file:://");
  EXPECT_EQ(take(qb_url_site_from("")), "<null>");

  EXPECT_TRUE(qb_url_same_site("https://a.example.com/", "https://b.EXAMPLE.com/x"));
  EXPECT_FALSE(qb_url_same_site("https://example.com/", "https://example.com:8443/"));
  EXPECT_FALSE(qb_url_same_site("http://192.168.0.1/", "http://10.0.0.1/"));
  // github.io is itself on the public suffix list, so each name directly below it is a site of its
  // own.
  EXPECT_FALSE(qb_url_same_site("https://a.github.io/", "https://b.github.io/"));
  // A URL that does not parse has no site and therefore matches nothing.
  EXPECT_FALSE(qb_url_same_site("https://example.com/", "not a url"));
}

TEST(UrlValidity, Table)
{
  // Any scheme will do; the check is not limited to web addresses.
  EXPECT_TRUE(qb_url_is_valid_absolute("foo:bar"));
  EXPECT_TRUE(qb_url_is_valid_absolute("https://example.com/"));
  EXPECT_TRUE(qb_url_is_valid_absolute("a:\x01")); // other controls do not disqualify
  EXPECT_FALSE(qb_url_is_valid_absolute("relative/path"));
  EXPECT_FALSE(qb_url_is_valid_absolute("https://exa mple.com/"));
  // URL parsers commonly strip a trailing tab, so parsing alone would accept this; tabs and spaces
  // have to be ruled out separately.
  EXPECT_FALSE(qb_url_is_valid_absolute("https://example.com/\t"));
  EXPECT_FALSE(qb_url_is_valid_absolute(""));
  EXPECT_FALSE(qb_url_is_valid_absolute(nullptr));

  EXPECT_TRUE(qb_url_is_http_or_https("http://x"));
  EXPECT_TRUE(qb_url_is_http_or_https("https://"));
  EXPECT_FALSE(qb_url_is_http_or_https("http:/"));
  EXPECT_FALSE(qb_url_is_http_or_https("HTTPS://x"));
  EXPECT_FALSE(qb_url_is_http_or_https(nullptr));
}

TEST(UrlDisplay, Table)
{
  // One script per label: shown in Unicode.
  EXPECT_EQ(take(qb_url_to_display("https://xn--e1afmkfd.xn--p1ai/path")), "https://пример.рф/path");
  // Digits and hyphens belong to no particular script, so they do not make a label mixed. The host
  // is also lower-cased.
  EXPECT_EQ(take(qb_url_to_display("https://МОСКВА-1.ru/")), "https://москва-1.ru/");
  // Latin + Han + Kana is allowed.
  EXPECT_EQ(take(qb_url_to_display("https://日本語テストabc.jp/")), "https://日本語テストabc.jp/");
  // Cyrillic "а" among Latin letters, and Greek with Cyrillic: Punycode.
  EXPECT_EQ(take(qb_url_to_display("https://p\xD0\xB0ypal.com/")), "https://xn--pypal-4ve.com/");
  // Byte escapes keep look-alike letters visible in the source. A hex escape runs on as long as
  // hex digits follow, so the character after it must not be one; here the dot ends it.
  EXPECT_EQ(take(qb_url_to_display("https://\xCE\xB1\xD0\xB1.com/")), "https://xn--mxa0x.com/");
  // Hangul with Kana is not a permitted combination.
  EXPECT_EQ(take(qb_url_to_display("https://\xED\x95\x9C\xE3\x81\x82.kr/")), "https://xn--l8jy580c.kr/");
  EXPECT_EQ(take(qb_url_to_display("file:///tmp/ä")), "file:///tmp/ä");
  EXPECT_EQ(take(qb_url_to_display("https://[::1]/")), "https://[::1]/");
  // Text that does not parse is returned unchanged, so the address bar still has something to
  // show; only empty or null input gives NULL.
  EXPECT_EQ(take(qb_url_to_display("https://exa mple.com/")), "https://exa mple.com/");
  EXPECT_EQ(take(qb_url_to_display("")), "<null>");
  EXPECT_EQ(take(qb_url_to_display(nullptr)), "<null>");
}

// Every thread has its own parser: concurrent calls give the same answers, and ending
// threads release their parser state (checked under the sanitizer build).
TEST(UrlThreads, ConcurrentCallsAgree)
{
  // Runs on the worker threads, which report through their return value: 1 at the first wrong
  // answer, 0 after all rounds. The checks themselves stay on the test's thread.
  auto work = [](gpointer) -> gpointer {
    for (int i = 0; i < 2000; ++i) {
      // The host cycles through h0 to h6, so a result leaking over from another call or thread
      // would show up as a wrong number. The base path /a/../b reduces to /b, so "c/./d" resolves
      // in the root to /c/d.
      std::string url = "https://h" + std::to_string(i % 7) + ".Example.com/a/../b?x#y";
      std::string resolved = take(qb_url_resolve(url.c_str(), "c/./d"));
      std::string display = take(qb_url_to_display("https://xn--e1afmkfd.xn--p1ai/"));
      if (resolved != "https://h" + std::to_string(i % 7) + ".example.com/c/d" || display != "https://пример.рф/")
        return GINT_TO_POINTER(1);
    }
    return GINT_TO_POINTER(0);
  };
  // All four threads are started before the first join, so that their calls can overlap.
  std::vector<GThread *> threads;
  for (int i = 0; i < 4; ++i)
    threads.push_back(g_thread_new("url-test", work, nullptr));
  for (GThread *thread : threads)
    EXPECT_EQ(g_thread_join(thread), GINT_TO_POINTER(0));
}

} // namespace
