// XMLHttpRequest against loopback servers: events and states, bodies of every method
// byte for byte on the server, response types, what a script sees of response headers,
// CORS and credentials, abort and reuse, and the errors a script can catch.
#include "qb_config.h"
#include "qb_csp.h"
#include "web_servers.h"
#include "web_test_env.h"

#include "host/host.h"

namespace qb::test {
namespace {

class Xhr : public WebTest {
protected:
  void SetUp() override
  {
    WebTest::SetUp();
    open_page(servers.page_url());
    eval("var OTHER = '" + servers.other->url("") + "';" + kHelper);
  }
  // xhr(method, url, body, prepare): settles with the object once "loadend" fired, its
  // events (with the readyState seen by each) in `x.seen`.
  static constexpr const char *kHelper =
      "function xhr(method, url, body, prepare) { return new Promise(resolve => {"
      " const x = new XMLHttpRequest(); x.seen = [];"
      " x.onreadystatechange = () => x.seen.push('rsc' + x.readyState);"
      " for (const t of ['load', 'error', 'abort', 'loadend'])"
      "  x.addEventListener(t, e => { x.seen.push(t + (e.target === x ? '' : '!'));"
      "   if (t === 'loadend') resolve(x); });"
      " x.open(method, url); if (prepare) prepare(x); x.send(body); }); }";
  WebServers servers;
};

TEST_F(Xhr, SameOriginGetWithItsEventsAndHeaders)
{
  EXPECT_EQ(run("const x = new XMLHttpRequest(); const before = [x.readyState, x.status, x.responseText,"
                " x.response, x.getResponseHeader('x-custom')].join();"
                "x.open('GET', '/echo?a'); const opened = x.readyState;"
                "const done = await xhr('get', '/echo?a');"
                "return [before, opened, done.seen, done.readyState, done.status, done.statusText,"
                " done.responseText.split('|')[0], done.responseURL.endsWith('/echo?a'),"
                " done.getResponseHeader('X-CUSTOM'), done.getResponseHeader('set-cookie'),"
                " /^content-length: \\d+\\r\\ncontent-type: text\\/plain\\r\\nx-custom: yes\\r\\n$/"
                ".test(done.getAllResponseHeaders())].join(' ')"),
            "0,0,,, 1 rsc4,load,loadend 4 200 OK GET true yes  true");
  Request sent = servers.page->requests().back();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.header("x-requested-with"), "XMLHttpRequest");
}

// Every method but GET and HEAD sends its body with the type it implies; a script's
// Content-Type is the only one.
TEST_F(Xhr, BodiesOfEveryMethodByteForByte)
{
  struct Body {
    const char *script;
    const char *type;
    std::string bytes;
  } bodies[] = {
      {"'h\\u00e9'", "text/plain;charset=UTF-8", "h\xC3\xA9"},
      {"new Uint8Array([0, 1, 255, 7]).subarray(1, 3)", "text/plain;charset=UTF-8", "\x01\xFF"},
      {"new Blob(['a\\0b'], {type: 'image/x'})", "image/x", std::string("a\0b", 3)},
      {"new URLSearchParams('a=b c')", "application/x-www-form-urlencoded;charset=UTF-8", "a=b%20c"},
  };
  for (const char *method : {"POST", "PUT", "PATCH", "DELETE"}) {
    for (const Body &body : bodies) {
      SCOPED_TRACE(std::string(method) + " " + body.script);
      EXPECT_EQ(run(std::string("return (await xhr('") + method + "', '/echo', " + body.script + ")).status"), "200");
      Request sent = servers.page->requests().back();
      EXPECT_EQ(sent.method, method);
      EXPECT_EQ(sent.header("content-type"), body.type);
      EXPECT_EQ(sent.body, body.bytes);
    }
  }
  EXPECT_EQ(run("return (await xhr('POST', '/echo', '{}', x => { x.setRequestHeader('Content-Type', 'application/json');"
                " x.setRequestHeader('X-A', '1'); x.setRequestHeader('x-a', '2'); })).status"),
            "200");
  Request sent = servers.page->requests().back();
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(sent.header("x-a"), "1, 2");
  EXPECT_EQ(run("return (await xhr('GET', '/echo', 'ignored')).responseText.split('|')[0]"), "GET");
  EXPECT_EQ(servers.page->requests().back().body, "");
  // A FormData body is multipart with the boundary in its type.
  EXPECT_EQ(run("const f = new FormData(); f.append('k', 'v'); return (await xhr('PUT', '/echo', f)).status"), "200");
  sent = servers.page->requests().back();
  std::string type = sent.header("content-type");
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
  std::string boundary = type.substr(type.find('=') + 1);
  EXPECT_EQ(sent.body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n--" + boundary +
                           "--\r\n");
}

TEST_F(Xhr, ResponseTypes)
{
  expect_table({
      {"const u = URL.createObjectURL(new Blob(['{\"a\": [1]}'], {type: 'application/json'}));"
       "const x = await xhr('GET', u, null, x => x.responseType = 'json');"
       "return [x.response.a[0], x.response === x.response, x.status].join()",
       "1,true,200"},
      {"const x = await xhr('GET', '/echo', null, x => x.responseType = 'json');"
       "return [String(x.response), x.seen].join(' ')",
       "null rsc4,load,loadend"},
      {"const x = await xhr('POST', '/echo', 'x', x => x.responseType = 'arraybuffer');"
       "const b = x.response; return [b instanceof ArrayBuffer, new Uint8Array(b)[0], x.response === b].join()",
       "true,80,true"},
      {"const x = await xhr('POST', '/echo', new Uint8Array([0, 255]), x => x.responseType = 'blob');"
       "const b = x.response; const a = new Uint8Array(await b.arrayBuffer());"
       "return [b instanceof Blob, b.type, a[a.length - 2], a[a.length - 1]].join()",
       "true,text/plain,0,255"},
      {"const x = new XMLHttpRequest(); x.responseType = 'nonsense'; x.responseType = 'text';"
       "x.responseType = 'other'; return x.responseType",
       "text"},
  });
}

// Another origin: readable only when CORS allows it, with the headers it exposes; a
// request that is not simple asks first; credentials only with withCredentials.
TEST_F(Xhr, CrossOriginRequests)
{
  qb_config_mut()->cookie_policy = 0; // the two loopback ports are different sites
  expect_table({
      {"const x = await xhr('GET', OTHER + '/open');"
       "return [x.status, x.responseText, JSON.stringify(x.getAllResponseHeaders()), x.getResponseHeader('x-hidden')]"
       ".join(' ')",
       "200 open \"content-length: 4\\r\\ncontent-type: text/plain\\r\\nx-visible: v\\r\\n\" "},
      {"const x = await xhr('GET', OTHER + '/closed'); return [x.status, x.responseText, x.seen].join(' ')",
       "0  rsc4,error,loadend"},
      {"const x = await xhr('PUT', OTHER + '/preflight', 'b', x => x.setRequestHeader('X-Custom', '1'));"
       "return x.responseText",
       "PUT|b"},
      {"const x = await xhr('PUT', OTHER + '/no-put', 'b'); return [x.status, x.seen].join(' ')",
       "0 rsc4,error,loadend"},
      {"const x = await xhr('GET', OTHER + '/set-cookie', null, x => x.withCredentials = true); return x.status",
       "200"},
      {"return (await xhr('GET', OTHER + '/cred')).responseText", "cookie="},
      {"return (await xhr('GET', OTHER + '/cred', null, x => x.withCredentials = true)).responseText", "cookie=c=1"},
  });
  // A simple cross-origin request is not marked and asks nothing first.
  EXPECT_FALSE(servers.other->requests().front().has("x-requested-with"));
  EXPECT_EQ(servers.other->requests().front().method, "GET");
}

TEST_F(Xhr, AbortAndReuse)
{
  EXPECT_EQ(run("const x = new XMLHttpRequest(); globalThis.x = x; x.seen = [];"
                "for (const t of ['readystatechange', 'load', 'error', 'abort', 'loadend'])"
                " x.addEventListener(t, () => x.seen.push(t + x.readyState));"
                "x.open('GET', '/held'); x.send(); x.abort();"
                "return [x.seen, x.status].join(' ')"),
            "readystatechange4,abort4,loadend4 0");
  servers.gate->open();
  // The object serves again after open(); the aborted request's answer fires nothing.
  EXPECT_EQ(run("x.seen = []; x.open('GET', '/echo'); const done = new Promise(r => x.onloadend = r); x.send();"
                "await done; return [x.seen, x.status, x.responseText.split('|')[0]].join(' ')"),
            "readystatechange4,load4,loadend4 200 GET");
  // Opening again while a request runs drops it without events.
  EXPECT_EQ(run("const y = new XMLHttpRequest(); let events = 0; y.onloadend = () => events++;"
                "y.open('GET', '/echo'); y.send(); y.open('GET', '/echo');"
                "await xhr('GET', '/echo'); return events"),
            "0");
}

TEST_F(Xhr, ErrorsAScriptCanCatch)
{
  expect_table({
      {"try { new XMLHttpRequest().send(); } catch (e) { return e.message.split(':')[0] }", "InvalidStateError"},
      {"const x = new XMLHttpRequest(); x.open('GET', '/echo'); x.send();"
       "try { x.send(); } catch (e) { return e.message.split(':')[0] }",
       "InvalidStateError"},
      {"try { new XMLHttpRequest().open('GET', {toString() { throw new RangeError('mine'); }}); }"
       " catch (e) { return e.message }",
       "mine"},
      {"try { new XMLHttpRequest().open('TRACE', '/'); } catch (e) { return e.message.split(':')[0] }",
       "SecurityError"},
      {"try { new XMLHttpRequest().open('a b', '/'); } catch (e) { return e.name }", "SyntaxError"},
      {"const x = new XMLHttpRequest(); x.open('POST', '/echo');"
       "try { x.send(new ArrayBuffer(32 * 1024 * 1024 + 1)); } catch (e) { return e.name + ' ' + x.readyState }",
       "RangeError 1"},
      {"const x = await xhr('GET', 'http://127.0.0.1:1/'); return [x.status, x.seen].join(' ')",
       "0 rsc4,error,loadend"},
  });
  // Headers a script may not set, bad names and values with line breaks stay home.
  EXPECT_EQ(run("return (await xhr('GET', '/echo?headers', null, x => { x.setRequestHeader('Cookie', 'c=1');"
                " x.setRequestHeader('X-Line', 'a\\nb'); x.setRequestHeader('a b', '1');"
                " x.setRequestHeader('X-QB-Redirect', 'manual'); x.setRequestHeader('X-Ok', ' ok '); })).status"),
            "200");
  // (An earlier case's request may arrive later.)
  Request sent;
  for (const Request &request : servers.page->requests())
    if (request.target == "/echo?headers")
      sent = request;
  EXPECT_EQ(sent.header("cookie").find("c=1"), std::string::npos);
  EXPECT_EQ(sent.header("x-ok"), "ok");
  for (const char *name : {"x-line", "a b", "x-qb-redirect"})
    EXPECT_FALSE(sent.has(name)) << name;
}

TEST_F(Xhr, ContentSecurityPolicyConnectSrc)
{
  qb_csp *policy = qb_csp_parse("connect-src 'self'");
  qb_js_set_csp(js, policy);
  size_t before = servers.other->request_count();
  EXPECT_EQ(run("const x = await xhr('GET', OTHER + '/open'); return [x.status, x.seen].join(' ')"),
            "0 rsc4,error,loadend");
  EXPECT_EQ(servers.other->request_count(), before);
  qb_js_set_csp(js, nullptr);
  qb_csp_free(policy);
}

// Redirects are followed; the final URL shows.
TEST_F(Xhr, FollowsRedirects)
{
  EXPECT_EQ(run("const x = await xhr('GET', '/redirect'); return [x.status, x.responseURL.endsWith('/echo')].join()"),
            "200,true");
}

// A page that ends with requests in flight leaves nothing behind that runs later.
TEST_F(Xhr, PageEndsWithRequestsInFlight)
{
  qb_js *host = qb_js_new(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  load_into(host, "<p>", servers.page_url());
  eval(host, "for (let i = 0; i < 3; i++) { const x = new XMLHttpRequest(); x.onload = () => { globalThis.late = 1; };"
             " x.open('GET', '/held'); x.send(); }");
  qb_js_free(host);
  servers.gate->open();
  EXPECT_EQ(run("return (await xhr('GET', '/echo')).status"), "200");
}

// A page served over HTTPS reaches its own origin with fetch and XMLHttpRequest alike.
TEST_F(Xhr, HttpsPage)
{
  Server secure([](const Request &request) {
    Response response;
    response.body = request.method + " " + request.body;
    response.header("Content-Type", "text/plain");
    return response;
  }, true);
  open_page(secure.url("/page.html"));
  eval(kHelper);
  EXPECT_EQ(run("const x = await xhr('PUT', '/x', 'over tls'); const r = await fetch('/y', {method: 'POST', body: 'b'});"
                "return [x.status, x.responseText, x.responseURL.startsWith('https:'), r.type, await r.text()].join()"),
            "200,PUT over tls,true,basic,POST b");
}

} // namespace
} // namespace qb::test
