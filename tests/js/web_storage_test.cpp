// localStorage and sessionStorage: items through the methods and as properties, the
// quota, the key file each origin's items persist in, and the tables that follow the
// document's origin and partition.
#include "script_test_env.h"

#include "dom/document/storage.h"
#include "host/host.h"

#include <glib/gstdio.h>
#include <sys/stat.h>

namespace qb::test {

namespace {

using WebStorage = ScriptTest;

TEST_F(WebStorage, ItemsThroughMethodsAndProperties)
{
  load("<p>x</p>", "http://storage.test/");
  struct Case {
    const char *source;
    const char *result;
  };
  const Case cases[] = {
      {"localStorage.setItem('b', 1); localStorage.a = 'x'; localStorage.setItem('B', null);"
       " [localStorage.length, localStorage.key(0), localStorage.key(1), localStorage.key(2),"
       " localStorage.key(3), localStorage.key(-1)].join()",
       "3,B,a,b,,"},
      {"[localStorage.getItem('b'), localStorage.a, localStorage.getItem('none'), localStorage.getItem()].join()",
       "1,x,,"},
      {"Object.keys(localStorage).join()", "B,a,b"},
      {"['a' in localStorage, 'zz' in localStorage, 'getItem' in localStorage].join()", "true,false,true"},
      // Member names store items when assigned but still read as members.
      {"localStorage.length = 5; [localStorage.length, localStorage.getItem('length')].join()", "4,5"},
      {"delete localStorage.nothing; delete localStorage.a; localStorage.removeItem('b');"
       " [Object.keys(localStorage), localStorage.length].join()",
       "B,2"},
      {"localStorage.setItem('k'); localStorage.getItem('k')", "null"},
      {"localStorage.setItem('nul', 'ab\\0cd'); localStorage.getItem('nul')", "ab"},
      {"localStorage.clear(); localStorage.length", "0"},
      {"Object.prototype.toString.call(localStorage)", "[object Storage]"},
      {"localStorage.setItem({toString() { throw new Error('no') }}, 1)", "error: Error: no"},
      {"sessionStorage.s = 1; [sessionStorage.length, localStorage.length].join()", "1,0"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(eval(c.source), c.result) << c.source;
}

TEST_F(WebStorage, QuotaCountsKeysAndValuesInBytes)
{
  load("<p>x</p>", "http://quota.test/");
  const char *cases[][2] = {
      {"sessionStorage.setItem('k', 'v'.repeat(5242879)); sessionStorage.getItem('k').length", "5242879"},
      // At the quota a shorter value still fits, a longer one does not.
      {"sessionStorage.setItem('k', 'v'); sessionStorage.setItem('k', 'v'.repeat(5242879)); 'ok'", "ok"},
      {"try { sessionStorage.x = '' } catch (e) { [e.name, e.message, e.code, e instanceof Error].join() }",
       "QuotaExceededError,Storage quota exceeded,22,true"},
      {"sessionStorage.clear(); try { sessionStorage.setItem('k', 'v'.repeat(5242880)) } catch (e) { e.name }",
       "QuotaExceededError"},
      // Multi-byte text counts in UTF-8 bytes.
      {"try { sessionStorage.setItem('k', '\\u00e9'.repeat(2621440)) } catch (e) { e.name }", "QuotaExceededError"},
      {"sessionStorage.length", "0"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(eval(c[0]), c[1]) << c[0];
}

TEST_F(WebStorage, LocalItemsPersistPerOriginInAPrivateFile)
{
  load("<p>x</p>", "http://one.test/");
  eval("localStorage.setItem('text', 'line\\nbreak\\ttab\\\\ \\u00e9'); localStorage.lead = '  blank';"
       " localStorage.setItem('odd=[key]\\n', 'kept'); localStorage.setItem('', 'empty key');"
       " sessionStorage.s = 'only in memory'");
  std::string path = js->storage->file_path;
  ASSERT_FALSE(path.empty());
  // Written by the flush timer about a second after the change.
  EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));
  for (int waited = 0; waited < 3000 && !g_file_test(path.c_str(), G_FILE_TEST_EXISTS); waited += 50)
    run_main_loop(50);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  gchar *text = nullptr;
  ASSERT_TRUE(g_file_get_contents(path.c_str(), &text, nullptr, nullptr));
  EXPECT_EQ(std::string(text).find("only in memory"), std::string::npos);
  g_free(text);

  // Another origin sees nothing of it; coming back, and a new page of the origin, see it all.
  load("<p>x</p>", "http://two.test/");
  EXPECT_EQ(eval("localStorage.length + ' ' + sessionStorage.length"), "0 0");
  qb_js *later = new_host();
  load_into(later, "<p>x</p>", "http://one.test/other");
  const char *check = "[JSON.stringify(localStorage.text), JSON.stringify(localStorage.lead),"
                      " localStorage.getItem('odd=[key]\\n'), localStorage.getItem(''), localStorage.length,"
                      " sessionStorage.length].join()";
  EXPECT_EQ(eval(later, check), "\"line\\nbreak\\ttab\\\\ é\",\"  blank\",kept,empty key,4,0");
  load("<p>x</p>", "http://one.test/");
  EXPECT_EQ(eval(check), "\"line\\nbreak\\ttab\\\\ é\",\"  blank\",kept,empty key,4,1");
}

// Pages of one origin share their localStorage: a change one makes is read by the
// others at once, and each other page (never the writer, never another origin) hears
// "storage" with the key, both values, the writer's URL and its own localStorage.
TEST_F(WebStorage, ChangesReachTheOtherPagesOfTheOriginAsEvents)
{
  const char *listen = "<script>var heard = [];"
                       "addEventListener('storage', e => heard.push([e.key, e.oldValue, e.newValue, e.url,"
                       " e.storageArea === localStorage, e.bubbles, e.cancelable].join('/')))</script>";
  load(listen, "http://shared.test/a");
  qb_js *writer = new_host();
  load_into(writer, listen, "http://shared.test/b");
  qb_js *stranger = new_host();
  load_into(stranger, listen, "http://other.test/");
  EXPECT_EQ(eval(writer, "localStorage.setItem('k', 'v'); localStorage.setItem('k', 'v'); localStorage.k = 'w';"
                         " localStorage.removeItem('k'); localStorage.removeItem('k'); localStorage.n = 1;"
                         " localStorage.clear(); localStorage.last = 2; 'ok'"),
                 "ok");
  // Applied before any event arrives.
  EXPECT_EQ(eval("localStorage.getItem('last') + ' ' + localStorage.length"), "2 1");
  ASSERT_TRUE(wait_for("heard.length >= 6"));
  EXPECT_EQ(eval("heard.join('|')"), "k//v/http://shared.test/b/true/false/false|"
                                     "k/v/w/http://shared.test/b/true/false/false|"
                                     "k/w//http://shared.test/b/true/false/false|"
                                     "n//1/http://shared.test/b/true/false/false|"
                                     "///http://shared.test/b/true/false/false|"
                                     "last//2/http://shared.test/b/true/false/false");
  EXPECT_EQ(eval(writer, "heard.length"), "0");
  EXPECT_EQ(eval(stranger, "heard.length + ' ' + localStorage.length"), "0 0");
  // A page of the origin that opens while a write is still pending reads the live items.
  qb_js *late = new_host();
  load_into(late, "<p>x</p>", "http://shared.test/c");
  EXPECT_EQ(eval(late, "localStorage.last"), "2");
  // An event owed to a document that is left never reaches the next one (of another origin).
  eval(writer, "localStorage.gone = 1");
  load(listen, "http://other.test/next");
  eval(writer, "localStorage.after = 1");
  run_main_loop(50);
  EXPECT_EQ(eval("heard.length"), "0");
}

// A tab gives each document a host of its own and hands the sessionStorage items on:
// every origin's items reach the next host, an opaque document's do not.
TEST_F(WebStorage, SessionItemsPassToTheNextHost)
{
  load("<p>x</p>", "http://one.test/");
  eval("sessionStorage.a = 'one'");
  load("<p>x</p>", "http://two.test/");
  eval("sessionStorage.b = 'two'");
  load("<p>x</p>", "about:blank");
  eval("sessionStorage.c = 'opaque'");
  qb_js *later = new_host();
  qb_js_give_session_items(later, qb_js_take_session_items(js));
  const char *items = "JSON.stringify(Object.entries(sessionStorage))";
  load_into(later, "<p>x</p>", "about:blank");
  EXPECT_EQ(eval(later, items), "[]");
  load_into(later, "<p>x</p>", "http://two.test/page");
  EXPECT_EQ(eval(later, items), "[[\"b\",\"two\"]]");
  load_into(later, "<p>x</p>", "http://one.test/");
  EXPECT_EQ(eval(later, items), "[[\"a\",\"one\"]]");
  // The host they were taken from keeps none.
  load("<p>x</p>", "http://one.test/");
  EXPECT_EQ(eval(items), "[]");
  EXPECT_EQ(qb_js_take_session_items(nullptr), nullptr);
  qb_js_give_session_items(later, nullptr);
}

TEST_F(WebStorage, OpaqueOriginsAndDisabledPersistenceKeepNothing)
{
  load("<p>x</p>", "about:blank");
  EXPECT_EQ(eval("localStorage.a = 1; localStorage.length"), "1");
  EXPECT_TRUE(js->storage->file_path.empty());
  load("<p>x</p>", "about:blank");
  EXPECT_EQ(eval("localStorage.length"), "0");

  js->storage->persistent = false;
  load("<p>x</p>", "http://off.test/");
  EXPECT_EQ(eval("localStorage.a = 1; localStorage.length"), "1");
  load("<p>x</p>", "http://off.test/");
  EXPECT_EQ(eval("localStorage.length"), "0");
  EXPECT_EQ(js->storage->flush_source, 0u);
}

} // namespace

} // namespace qb::test
