// fetch() against loopback servers: every body kind with every method, byte for byte
// on the server; headers a script may and may not send or see; CORS allowed, refused
// and preflighted; credentials by mode; redirect modes; abort; blob: and data: URLs;
// Content-Security-Policy; and completions that wait for the page's script.
#include "qb_config.h"
#include "qb_csp.h"
#include "web_servers.h"
#include "web_test_env.h"

#include "host/host.h"

namespace qb::test {
namespace {

// Fixture that gives each test a page open on one loopback server and a second server of another
// origin. Scripts go through run() or eval(); the C++ side then reads what the servers recorded,
// so a test can check both what the script saw and what was really sent.
class Fetch : public WebTest {
protected:
  void SetUp() override
  {
    // The base set-up has to come first, because open_page() and eval() work on the page host it
    // prepares.
    WebTest::SetUp();
    open_page(servers.page_url());
    // Scripts write OTHER + '/open', so the URL carries no trailing slash; url("") in this form is
    // also what the tests compare with an Origin header.
    eval("var OTHER = '" + servers.other->url("") + "';");
  }
  // A member, so every test gets new servers with an empty request log.
  // PreflightGuardsNonSimpleRequests depends on that when it expects exactly two requests on the
  // other server.
  WebServers servers;
};

// A signal as a page could make it: enough of AbortSignal for fetch.
constexpr const char *kSignal = "function makeSignal() { return { aborted: false, reason: undefined, l: [],"
                                " addEventListener(t, f) { if (t === 'abort') this.l.push(f); },"
                                " removeEventListener(t, f) { this.l = this.l.filter(x => x !== f); },"
                                " abort(r) { this.aborted = true; this.reason = r;"
                                " for (const f of this.l.slice()) f({type: 'abort'}); } }; }\n";

TEST_F(Fetch, ResponseOfASameOriginGet)
{
  // The array is evaluated left to right, so bodyUsed is read once before and once after text():
  // false, then true. In the echoed "GET|||" the third field is the cookie, as "GET||c=1|" shows
  // in CredentialsFollowTheMode; here it is empty.
  EXPECT_EQ(run("const r = await fetch('/echo?x=1');"
                "return [r.status, r.ok, r.statusText, r.type, r.url.endsWith('/echo?x=1'), r.redirected,"
                " r.headers.get('x-custom'), r.headers.get('content-type'), r.bodyUsed, await r.text(),"
                " r.bodyUsed, r instanceof Response].join()"),
            "200,true,OK,basic,true,false,yes,text/plain,false,GET|||,true,true");
  // An HTTP error status still resolves the promise; only ok turns false.
  EXPECT_EQ(run("const r = await fetch('/status/404'); return [r.status, r.ok, r.statusText].join()"),
            "404,false,Not Found");
}

// Every method that may carry a body sends it, whatever the body is made of, with the
// type the body implies.
TEST_F(Fetch, EveryBodyKindWithEveryMethod)
{
  struct Body {
    const char *script;
    const char *type;
    // A std::string with an explicit length, since the ArrayBuffer row contains a NUL: a plain C
    // string would end after "a" and the comparison would miss two bytes.
    std::string bytes;
  } bodies[] = {
      {"'h\\u00e9'", "text/plain;charset=UTF-8", "h\xC3\xA9"},
      {"new Uint8Array([0, 1, 2, 255, 7]).subarray(1, 4)", "text/plain;charset=UTF-8", "\x01\x02\xFF"},
      {"new Uint8Array([97, 0, 98]).buffer", "text/plain;charset=UTF-8", std::string("a\0b", 3)},
      {"new Blob(['<p>'], {type: 'text/html'})", "text/html", "<p>"},
      {"new URLSearchParams('a=b c&d=\\u00e9')", "application/x-www-form-urlencoded;charset=UTF-8", "a=b%20c&d=%C3%A9"},
  };
  // Five methods with five bodies make 25 requests, all on the same page and server.
  for (const char *method : {"POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
    for (const Body &body : bodies) {
      SCOPED_TRACE(std::string(method) + " " + body.script);
      // The count before the call is also the index of the next request in the log, so at(before)
      // below picks the one this round sent, and fails instead of returning an older one if
      // nothing arrived.
      size_t before = servers.page->request_count();
      EXPECT_EQ(run(std::string("return (await fetch('/echo', {method: '") + method + "', body: " + body.script +
                    "})).status"),
                "200");
      Request sent = servers.page->requests().at(before);
      EXPECT_EQ(sent.method, method);
      EXPECT_EQ(sent.header("content-type"), body.type);
      EXPECT_EQ(sent.body, body.bytes);
    }
  }
}

// A FormData body is multipart/form-data, byte for byte: names quoted, a Blob as a file
// part named "blob", a File under its own name, text as UTF-8.
TEST_F(Fetch, FormDataBodyByteForByte)
{
  // Each append covers one naming rule: a quote in a field name becomes %22, a carriage return in
  // a file name becomes %0D, and a third argument overrides the default name "blob". The script's
  // '\0x' is two bytes, a NUL and an x, so the part's content must be copied by length.
  EXPECT_EQ(run("const f = new FormData(); f.append('a\"b', 'v\u00e9');"
                "f.append('blob', new Blob(['\\0x'], {type: 'image/png'}));"
                "f.append('file', new File(['F'], 'n\\r.txt'));"
                "f.append('named', new Blob(['B']), 'given.bin');"
                "return (await fetch('/echo', {method: 'PUT', body: f})).status"),
            "200");
  Request sent = servers.page->requests().back();
  std::string type = sent.header("content-type");
  // rfind() with position 0 matches only at the start, so this is a prefix test. It must be an
  // ASSERT, because the expected body below is built from the boundary that follows the prefix.
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=----QuillembrookFormBoundary", 0), 0u) << type;
  // The first '=' is the one in "boundary=", so b is the whole boundary, its leading dashes
  // included. It is taken from the request because the test cannot know the part after the fixed
  // prefix.
  std::string b = type.substr(type.find('=') + 1);
  // Each part opens with "--" and the boundary, and its content is followed by CRLF; the last
  // delimiter has a further "--". Files and blobs without a type are labelled
  // application/octet-stream, while the plain text field gets no Content-Type at all.
  std::string expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"a%22b\"\r\n\r\nv\xC3\xA9\r\n" + "--" +
                         b + "\r\nContent-Disposition: form-data; name=\"blob\"; filename=\"blob\"\r\n" +
                         "Content-Type: image/png\r\n\r\n" + std::string("\0x", 2) + "\r\n" + "--" + b +
                         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"n%0D.txt\"\r\n" +
                         "Content-Type: application/octet-stream\r\n\r\nF\r\n" + "--" + b +
                         "\r\nContent-Disposition: form-data; name=\"named\"; filename=\"given.bin\"\r\n" +
                         "Content-Type: application/octet-stream\r\n\r\nB\r\n" + "--" + b + "--\r\n";
  EXPECT_EQ(sent.body, expected);
  EXPECT_EQ(sent.method, "PUT");
}

// Headers the script gives: a Content-Type replaces the body's (one header); forbidden
// names, bad names and values with line breaks never go out; the method is upper-cased.
TEST_F(Fetch, RequestHeadersAScriptMayAndMayNotSend)
{
  // All the refused headers travel in one call that must still give 200: they are dropped silently
  // and do not make fetch() reject. The value ' yes ' shows that surrounding spaces are trimmed.
  EXPECT_EQ(run("const r = await fetch('/echo', {method: 'post', body: new URLSearchParams('a=1'),"
                " headers: {'Content-Type': 'application/json', 'Cookie': 'x=1', 'Sec-Fetch-Mode': 'x',"
                " 'Host': 'evil', 'Proxy-Authorization': 'p', 'a b': '1', 'X-Line': 'a\\nb',"
                " 'X-QB-Timeout-Seconds': '1', 'x-qb-redirect': 'manual', 'X-Ok': ' yes '}});"
                "return r.status"),
            "200");
  Request sent = servers.page->requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(sent.header("x-ok"), "yes");
  EXPECT_EQ(sent.header("cookie"), "");
  // Host and Sec-Fetch-Mode may be sent with the client's own values, so the check is only that
  // the script's value did not get through. The names in the loop below must be missing
  // altogether.
  EXPECT_NE(sent.header("sec-fetch-mode"), "x");
  EXPECT_NE(sent.header("host"), "evil");
  for (const char *name : {"proxy-authorization", "a b", "x-line", "x-qb-timeout-seconds", "x-qb-redirect"})
    EXPECT_FALSE(sent.has(name)) << name;
  // The Headers class itself refuses what is not a header.
  EXPECT_EQ(run("try { new Headers({'a b': '1'}); } catch (e) { return e.name }"), "TypeError");
  // An entry in a list of pairs needs both a name and a value; ['a'] has only the name.
  EXPECT_EQ(run("try { new Headers([['a']]); } catch (e) { return e.name }"), "TypeError");
}

TEST_F(Fetch, SetCookieNeverReachesScript)
{
  // get() returns null for the hidden header, and join() writes null as nothing, hence the two
  // commas after "false". The keys come out lower-cased and sorted.
  EXPECT_EQ(run("const r = await fetch('/echo');"
                "return [r.headers.has('set-cookie'), r.headers.get('Set-Cookie'), [...r.headers.keys()].join(' ')]"
                ".join()"),
            "false,,content-length content-type x-custom");
  // The same filter applies to a Response made by script. Each entry prints as "name,value", so
  // the first semicolon in the expected text belongs to the charset parameter and the second
  // separates the entries.
  EXPECT_EQ(run("const h = new Response('', {headers: {'Set-Cookie': 'a=1', 'X-A': '1'}}).headers;"
                "return [...h].join(';')"),
            "content-type,text/plain;charset=UTF-8;x-a,1");
}

TEST_F(Fetch, CrossOriginResponsesByMode)
{
  // Every row pairs a script with the text it must return. A header the server does not expose
  // reads as null, which gives the gap in "open,v,,text/plain". The same '/closed' URL rejects in
  // the default mode but resolves with no-cors, where the opaque response gives away nothing:
  // status 0, empty URL, no text and no headers. With no-cors, PUT is refused because that mode
  // takes only simple methods.
  expect_table({
      {"const r = await fetch(OTHER + '/open');"
       "return [r.type, r.status, await r.text(), r.headers.get('x-visible'), r.headers.get('x-hidden'),"
       " r.headers.get('content-type')].join()",
       "cors,200,open,v,,text/plain"},
      {"try { await fetch(OTHER + '/closed'); } catch (e) { return e.name + ': ' + e.message.includes('CORS') }",
       "TypeError: true"},
      {"const r = await fetch(OTHER + '/closed', {mode: 'no-cors'});"
       "return [r.type, r.status, r.ok, r.url, await r.text(), [...r.headers].length].join()",
       "opaque,0,false,,,0"},
      {"try { await fetch(OTHER + '/open', {mode: 'same-origin'}); } catch (e) { return e.name }", "TypeError"},
      {"try { await fetch(OTHER + '/open', {mode: 'no-cors', method: 'PUT'}); } catch (e) { return e.name }",
       "TypeError"},
  });
}

// A request that is not simple asks first; it goes out only when the answer allows it.
TEST_F(Fetch, PreflightGuardsNonSimpleRequests)
{
  // Both the PUT method and the X-Custom header make this request non-simple; the string body
  // alone would not.
  EXPECT_EQ(run("const r = await fetch(OTHER + '/preflight', {method: 'PUT', body: 'x',"
                " headers: {'X-Custom': '1'}}); return await r.text()"),
            "PUT|x");
  std::vector<Request> seen = servers.other->requests();
  // Two entries, the OPTIONS question and then the PUT. An ASSERT, because the checks below index
  // into the list.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "OPTIONS");
  EXPECT_EQ(seen[0].header("access-control-request-method"), "PUT");
  EXPECT_EQ(seen[0].header("access-control-request-headers"), "x-custom"); // text/plain is safelisted
  EXPECT_EQ(seen[0].header("origin"), servers.page->url(""));
  EXPECT_EQ(seen[0].header("cookie"), "");
  EXPECT_EQ(seen[1].method, "PUT");
  EXPECT_EQ(run("try { await fetch(OTHER + '/no-put', {method: 'PUT'}); } catch (e) {"
                " return e.name + ': ' + e.message.includes('preflight') }"),
            "TypeError: true");
  // The last request on the server is still the preflight, which proves that the refused PUT was
  // never sent.
  EXPECT_EQ(servers.other->requests().back().method, "OPTIONS");
  // A simple cross-origin request asks nothing first.
  size_t before = servers.other->request_count();
  // POST with a string body implies text/plain, which needs no permission, so the count rises by
  // one; a preflight would make it two.
  EXPECT_EQ(run("return (await fetch(OTHER + '/preflight', {method: 'POST', body: 'p'})).status"), "200");
  EXPECT_EQ(servers.other->request_count(), before + 1);
}

// Cookies go along as the credentials mode says; a credentialed cross-origin answer must
// name the origin and allow credentials.
TEST_F(Fetch, CredentialsFollowTheMode)
{
  qb_config_mut()->cookie_policy = 0; // the two loopback ports are different sites
  // This has to run before the table, whose rows look for the cookie c=1 that this answer stores.
  EXPECT_EQ(run("return (await fetch(OTHER + '/set-cookie', {credentials: 'include'})).status"), "200");
  // Without an option, credentials go to the page's own origin only: '/cred' on the other server
  // sees no cookie, while '/echo' does. The cookie set by the other server reaches the page's
  // server too, since cookies are kept by host and not by port.
  expect_table({
      {"return (await fetch(OTHER + '/cred')).text()", "cookie="},
      {"return (await fetch(OTHER + '/cred', {credentials: 'include'})).text()", "cookie=c=1"},
      {"return (await fetch(OTHER + '/cred', {credentials: 'omit'})).text()", "cookie="},
      {"return (await fetch('/echo')).text()", "GET||c=1|"},
      {"return (await fetch('/echo', {credentials: 'omit'})).text()", "GET|||"},
      {"try { await fetch(OTHER + '/star-cred', {credentials: 'include'}); } catch (e) { return e.name }", "TypeError"},
  });
}

TEST_F(Fetch, RedirectModes)
{
  // A followed redirect reports the final URL and counts its hops in redirectCount, here 1. With
  // manual, the response keeps the URL that was asked for but hides status and headers. An unknown
  // mode rejects instead of falling back to the default.
  expect_table({
      {"const r = await fetch('/redirect'); return [r.redirected, r.url.endsWith('/echo'), r.redirectCount,"
       " await r.text()].join()",
       "true,true,1,GET|||"},
      {"try { await fetch('/redirect', {redirect: 'error'}); } catch (e) { return e.name }", "TypeError"},
      {"const r = await fetch('/redirect', {redirect: 'manual'});"
       "return [r.type, r.status, r.url.endsWith('/redirect'), [...r.headers].length].join()",
       "opaqueredirect,0,true,0"},
      {"try { await fetch('/echo', {redirect: 'sideways'}); } catch (e) { return e.name }", "TypeError"},
  });
}

TEST_F(Fetch, AbortBeforeAndDuringTheRequest)
{
  // Defines makeSignal() as a global of the page, so the separate run() scripts below can all use
  // it.
  eval(kSignal);
  // The reason is thrown as it is, so the caught value is the string 'why' and not an error
  // object.
  EXPECT_EQ(run("const s = makeSignal(); s.abort('why');"
                "try { await fetch('/echo', {signal: s}); } catch (e) { return e }"),
            "why");
  size_t before = servers.page->request_count();
  // Setting aborted directly leaves reason undefined, the case in which fetch() must supply its
  // own AbortError.
  EXPECT_EQ(run("const s = makeSignal(); s.aborted = true;"
                "try { await fetch('/echo', {signal: s}); } catch (e) { return e.name + ': ' + e.message }"),
            "AbortError: The operation was aborted.");
  // A signal that is already aborted stops the request before it reaches the server.
  EXPECT_EQ(servers.page->request_count(), before);
  // Aborted while the answer is held back: rejected at once, the late answer ignored.
  EXPECT_EQ(run("const s = makeSignal(); globalThis.p = fetch('/held', {signal: s});"
                "globalThis.settled = 0; p.then(() => settled++, () => settled++);"
                "await null; s.abort();"
                "try { await p; } catch (e) { return e.name + ' listeners=' + s.l.length }"),
            "AbortError listeners=0");
  // Only now may the server answer '/held', long after the promise was rejected. The counter is a
  // global so that it can still be read once the script above has returned.
  servers.gate->open();
  run_main_loop(100);
  EXPECT_EQ(eval("settled"), "1");
}

TEST_F(Fetch, AbortSignalsStopRequests)
{
  // The gate stays shut through the whole table, so '/held' cannot answer and only the signal can
  // end a request. timeout() has its own error name, and any() passes on the reason of whichever
  // signal fired: 'mine' comes from the controller, well before the 60-second timeout.
  expect_table({
      {"const c = new AbortController(); const p = fetch('/held', {signal: c.signal}); c.abort();"
       "try { await p; } catch (e) { return e.name + ': ' + e.message }",
       "AbortError: The operation was aborted."},
      {"try { await fetch('/held', {signal: AbortSignal.timeout(1)}); } catch (e) { return e.name }", "TimeoutError"},
      {"const c = new AbortController(); const s = AbortSignal.any([c.signal, AbortSignal.timeout(60000)]);"
       "const p = fetch('/held', {signal: s}); c.abort('mine'); try { await p; } catch (e) { return e }",
       "mine"},
  });
  // Lets the held answers go, so that no server is still waiting on the gate when the fixture
  // ends.
  servers.gate->open();
}

TEST_F(Fetch, BlobAndDataUrls)
{
  // The blob's type comes back in lower case, and the NUL inside counts towards its 3 bytes.
  // Revoking twice does no harm. createObjectURL() does not throw for a value that is not a blob;
  // it returns a URL that later fails to fetch. Two empty blobs still get different URLs.
  expect_table({
      {"const u = URL.createObjectURL(new Blob(['a\\0b'], {type: 'Text/X'})); const r = await fetch(u);"
       "return [r.status, r.type, r.headers.get('content-type'), (await r.arrayBuffer()).byteLength,"
       " u.startsWith('blob:quillembrook/')].join()",
       "200,basic,text/x,3,true"},
      {"const u = URL.createObjectURL(new Blob(['x'])); URL.revokeObjectURL(u); URL.revokeObjectURL(u);"
       "try { await fetch(u); } catch (e) { return e.name + ': ' + e.message }",
       "TypeError: blob URL not found"},
      {"const u = URL.createObjectURL('not a blob');"
       "try { await fetch(u); } catch (e) { return e.message }",
       "blob URL not found"},
      {"const a = URL.createObjectURL(new Blob()), b = URL.createObjectURL(new Blob()); return a !== b", "true"},
      {"const r = await fetch('data:text/plain,hi%20there'); return [r.type, r.status, await r.text()].join()",
       "basic,200,hi there"},
  });
}

// Blob URLs belong to the document that made them.
TEST_F(Fetch, BlobUrlsAreRevokedWithTheirDocument)
{
  EXPECT_EQ(run("globalThis.u = URL.createObjectURL(new Blob(['x'])); return (await fetch(u)).status"), "200");
  // The global u is still readable after the new document opens, so the message expected below
  // comes from the blob lookup and not from a missing variable.
  open_page(servers.page->url("/second.html"));
  EXPECT_EQ(run("try { await fetch(u); } catch (e) { return e.message }"), "blob URL not found");
}

TEST_F(Fetch, ContentSecurityPolicyConnectSrc)
{
  qb_csp *policy = qb_csp_parse("connect-src 'self'");
  // The test keeps ownership of the policy. It must be detached with nullptr before qb_csp_free(),
  // or the page host would hold a pointer to freed memory.
  qb_js_set_csp(js, policy);
  EXPECT_EQ(run("return (await fetch('/echo')).status"), "200");
  // Taken before both refused calls, so the one comparison below shows that neither the fetch nor
  // the beacon reached the other server. 'self' does not cover it, because another port is another
  // origin.
  size_t before = servers.other->request_count();
  EXPECT_EQ(run("try { await fetch(OTHER + '/open'); } catch (e) { return e.name + ': ' +"
                " e.message.includes('connect-src') }"),
            "TypeError: true");
  EXPECT_EQ(run("return navigator.sendBeacon(OTHER + '/open', 'x')"), "false");
  EXPECT_EQ(servers.other->request_count(), before);
  qb_js_set_csp(js, nullptr);
  qb_csp_free(policy);
}

// A beacon is a POST with the body's own type whose answer nobody reads; refused ones
// say false and send nothing.
TEST_F(Fetch, SendBeaconPostsAndForgets)
{
  size_t before = servers.page->request_count();
  // Plain eval() is enough, as sendBeacon() answers at once with a boolean. The refused calls
  // have, in order, a data: URL, an object in place of a URL string, a body one byte over 32 MiB
  // (33,554,433 bytes) and no arguments. The relative 'echo?beacon' is resolved against the page.
  EXPECT_EQ(
      eval("[navigator.sendBeacon('echo?beacon', new Blob(['b\\u00e9'], {type: 'text/x'})),"
           " navigator.sendBeacon('data:,x', 'x'), navigator.sendBeacon({toString() { return '/echo' }}, 'x'),"
           " navigator.sendBeacon('/echo', new ArrayBuffer(32 * 1024 * 1024 + 1)), navigator.sendBeacon()].join()"),
      "true,false,false,false,false");
  // No promise tells when a beacon has arrived, so the loop is run in short turns until the
  // server's count changes, with 2000 turns as the limit.
  for (int i = 0; i < 2000 && servers.page->request_count() == before; i++)
    run_main_loop(5);
  ASSERT_EQ(servers.page->request_count(), before + 1);
  Request sent = servers.page->requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/echo?beacon");
  EXPECT_EQ(sent.header("content-type"), "text/x");
  EXPECT_EQ(sent.body, "b\xC3\xA9");
}

// Arguments that fail: no argument throws at once; everything else rejects.
TEST_F(Fetch, FailuresRejectThePromise)
{
  // The first row has no await, so its catch can only see an error thrown directly by the call. In
  // the second, toString() throws while the URL is being converted, yet the caller gets a promise
  // that rejects with that very error. The address on port 1 stands for a failed connection, which
  // rejects with TypeError like a malformed URL.
  expect_table({
      {"try { fetch(); } catch (e) { return 'sync ' + e.name }", "sync TypeError"},
      {"const bad = {toString() { throw new RangeError('mine'); }};"
       "const p = fetch(bad); try { await p; } catch (e) { return (p instanceof Promise) + ' ' + e.message }",
       "true mine"},
      {"try { await fetch('/echo', {method: 'GET', body: 'x'}); } catch (e) { return e.name }", "TypeError"},
      {"try { await fetch('/echo', {method: 'TRACE'}); } catch (e) { return e.name }", "TypeError"},
      {"try { await fetch('http://[bad'); } catch (e) { return e.name }", "TypeError"},
      {"try { await fetch('http://127.0.0.1:1/'); } catch (e) { return e.name }", "TypeError"},
      {"const big = new ArrayBuffer(32 * 1024 * 1024 + 1);"
       "try { await fetch('/echo', {method: 'POST', body: big}); } catch (e) { return e.name }",
       "RangeError"},
  });
}

// The page's own document decides the origin: a `this` with another location, or a
// script-made location object, changes nothing.
TEST_F(Fetch, OriginComesFromTheDocumentOnly)
{
  // The relative 'echo' must resolve against the page even though the given `this` points at the
  // other server. If location.origin is empty, the page server's own URL is used for the
  // comparison.
  EXPECT_EQ(run("const r = await fetch.call({location: {href: OTHER + '/'}}, 'echo'); return r.url.startsWith("
                "location.origin || '" +
                servers.page->url("") + "')"),
            "true");
  // Were the origin taken from `this`, '/closed' would count as same-origin and succeed; the
  // TypeError shows that CORS was still applied. The Origin header checked below names the page as
  // well.
  EXPECT_EQ(run("try { await fetch.call({location: {href: OTHER + '/'}}, OTHER + '/closed'); }"
                " catch (e) { return e.name }"),
            "TypeError");
  EXPECT_EQ(servers.other->requests().back().header("origin"), servers.page->url(""));
}

// While a script of the page pumps the main loop, a completion waits for it.
TEST_F(Fetch, CompletionWaitsForThePagesScript)
{
  eval("globalThis.got = 'no'; fetch('/echo').then(r => { got = 'yes'; });");
  // Marks a script of the page as busy pumping the loop. The 200 that follows gives the answer
  // time to arrive, yet the then() callback must not run.
  js->in_pump = 1;
  run_main_loop(200);
  // Has to be cleared before the loop runs again, since the completion is delivered only while no
  // script is pumping. Reaching 'yes' afterwards shows that it was put off and not lost.
  js->in_pump = 0;
  EXPECT_EQ(eval("got"), "no");
  run_main_loop(50);
  EXPECT_EQ(eval("got"), "yes");
}

// A page that ends with fetches in flight leaves nothing behind that runs later.
TEST_F(Fetch, PageEndsWithFetchesInFlight)
{
  // A host of its own, because the test frees it while the fixture's page must live on.
  qb_js *host = qb_js_new(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  load_into(host, "<p>", servers.page_url());
  // The five '/held' requests cannot finish while the gate is shut, so they are certainly still
  // open when the host is freed.
  eval(host, "for (let i = 0; i < 5; i++) fetch('/held').then(() => {}); fetch('/echo');");
  // The host goes first and the gate opens after, so the answers come in when their page no longer
  // exists. The other way round, they could complete normally and nothing would be tested.
  qb_js_free(host);
  servers.gate->open();
  run_main_loop(200);
  // The fixture's own page must still be able to fetch after the late answers have been handled.
  EXPECT_EQ(run("return (await fetch('/echo')).status"), "200");
}

} // namespace
} // namespace qb::test
