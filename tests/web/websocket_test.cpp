// WebSocket objects against the loopback WebSocket server: text and binary messages
// keep their exact bytes both ways (as Blob or ArrayBuffer), the close handshake, what
// the constructor and the methods refuse, connect-src and mixed content, handler errors,
// and sockets that outlive their script references or end with their page.
#include "qb_csp.h"
#include "qb_ws.h"
#include "web_test_env.h"
#include "ws_server.h"

#include "engine/engine.h"

namespace qb::test {
namespace {

class WebSocketTest : public WebTest {
protected:
  void SetUp() override
  {
    WebTest::SetUp();
    open_page("http://127.0.0.1:9/page.html");
    // These are declared with `var` and `function` so that they become globals the later scripts
    // can use. next() has to be called before the message is dispatched; calling it right after
    // send() is early enough, because events arrive only when the main loop runs.
    eval("var WS = '" + server.url() + "';"
         "function connect(url) { return new Promise((resolve, reject) => { const s = new WebSocket(url);"
         " s.onopen = () => resolve(s); s.onerror = e => reject(new Error('error ' + e.message)); }); }"
         "function next(s) { return new Promise(r => s.addEventListener('message', r, {once: true})); }"
         "async function bytes(blob) { return [...new Uint8Array(await blob.arrayBuffer())].join(' '); }");
  }
  void TearDown() override
  {
    // The base class is torn down before the wait, so the workers are waited for once the page is
    // gone. `server` is a member and is still running at that point.
    WebTest::TearDown();
    EXPECT_EQ(qb_ws_wait_workers(10000), 1);
  }
  wstest::Server server;
};

TEST_F(WebSocketTest, MessagesKeepTheirBytesBothWays)
{
  // The text arrives with its accent intact, and the subarray sends only its own two bytes, 0 and
  // 255, not the four of its buffer. Assigning 'bogus' to binaryType is ignored, so the following
  // message still comes as an ArrayBuffer. After close() the state is 2 at once, and send() then
  // drops its data without throwing.
  EXPECT_EQ(run("const s = await connect(WS); const out = [s.readyState, s.binaryType, s.url === WS];"
                "s.send('h\\u00e9'); let e = await next(s); out.push(e.data, e.origin, e.target === s);"
                "s.send(new Uint8Array([9, 0, 255, 7]).subarray(1, 3)); e = await next(s);"
                "out.push(e.data instanceof Blob, await bytes(e.data));"
                "s.binaryType = 'arraybuffer'; s.binaryType = 'bogus';"
                "s.send(new Blob([new Uint8Array([1, 128])])); e = await next(s);"
                "out.push(e.data instanceof ArrayBuffer, [...new Uint8Array(e.data)].join(' '));"
                "s.send(new Uint8Array([5]).buffer); e = await next(s); out.push(new Uint8Array(e.data)[0]);"
                "const closed = new Promise(r => s.onclose = r); s.close(3001, 'bye'); out.push(s.readyState);"
                "s.send('dropped'); const c = await closed; out.push(c.code, c.reason, c.wasClean, s.readyState);"
                "return out.join('|')"),
            "1|blob|true|h\u00e9|" + server.url().substr(0, server.url().find("/echo")) +
                "|true|true|0 255|true|1 128|5|2|3001|bye|true|3");
  // On the wire: one masked frame per message, binary for bytes, text for strings.
  std::vector<std::string> seen;
  // Close frames (opcode 8) are left out, as only messages are compared. "1:3:m" is a masked text
  // frame of 3 bytes, because the accented letter takes two bytes in UTF-8. The list has four
  // entries, which also proves that 'dropped' never reached the server.
  for (const auto &frame : server.frames())
    if (frame.opcode != 0x8)
      seen.push_back(std::to_string(frame.opcode) + ":" + std::to_string(frame.payload.size()) + ":" +
                     (frame.masked ? "m" : "u"));
  EXPECT_EQ(seen, (std::vector<std::string>{"1:3:m", "2:2:m", "2:2:m", "2:1:m"}));
  std::string request = server.last_request();
  EXPECT_NE(request.find("\r\nOrigin: http://127.0.0.1:9\r\n"), std::string::npos) << request;
}

TEST_F(WebSocketTest, SecureConnection)
{
  wstest::Server secure(true);
  EXPECT_EQ(run("const s = await connect('" + secure.url() + "'); s.send('tls'); const e = await next(s);"
                "s.close(); return e.data"),
            "tls");
}

TEST_F(WebSocketTest, WhatTheConstructorAndMethodsRefuse)
{
  // Some errors carry their DOM name at the start of the message, so these scripts compare the
  // part before the first colon. Closing while connecting moves to state 2 at once; an open event
  // seen in that state is tolerated by the filter, one seen in state 1 is not. A script may close
  // with 1000 or 3000 to 4999, and the reason may take 123 bytes, so 124 is refused. The four
  // refused calls leave the socket open, and the second of the two valid closes does nothing.
  expect_table({
      {"try { WebSocket(); } catch (e) { return e.name }", "TypeError"},
      {"try { new WebSocket('http://127.0.0.1/'); } catch (e) { return e.name }", "SyntaxError"},
      {"try { new WebSocket('/relative'); } catch (e) { return e.name }", "SyntaxError"},
      {"try { new WebSocket(WS, ['a b']); } catch (e) { return e.name }", "SyntaxError"},
      {"try { new WebSocket(WS, ['']); } catch (e) { return e.name }", "SyntaxError"},
      {"try { new WebSocket(WS, ['chat', 'chat']); } catch (e) { return e.name }", "SyntaxError"},
      {"try { new WebSocket({toString() { throw new RangeError('mine') }}); } catch (e) { return e.message }",
       "mine"},
      {"const s = new WebSocket(WS); try { s.send('x'); } catch (e) { s.close(); return e.message.split(':')[0] }",
       "InvalidStateError"},
      {"const s = new WebSocket(WS); s.close(); const seen = [s.readyState];"
       "s.onopen = () => seen.push('open' + s.readyState); await new Promise(r => s.onclose = r);"
       "seen.push(s.readyState); return seen.filter(x => x !== 'open2').join()",
       "2,3"},
      {"const s = await connect(WS); const out = [];"
       "for (const args of [[1001], [2999], [5000], [3000, 'x'.repeat(124)]])"
       " try { s.close(...args); } catch (e) { out.push(e.message.split(':')[0]); }"
       "out.push(s.readyState); s.close(); s.close(); out.push(s.readyState); return out.join()",
       "InvalidAccessError,InvalidAccessError,InvalidAccessError,SyntaxError,1,2"},
  });
}

TEST_F(WebSocketTest, MixedContentAndConnectSrc)
{
  // The page is on port 9 and the server on another port, so 'self' does not cover the socket's
  // address.
  qb_csp *policy = qb_csp_parse("connect-src 'self'");
  qb_js_set_csp(js, policy);
  EXPECT_EQ(run("try { new WebSocket(WS); } catch (e) { return e.message }"),
            "SecurityError: WebSocket: blocked by Content-Security-Policy connect-src");
  // The policy is detached before it is freed, so the page never points to freed memory. This also
  // means that the refusal on the https page below comes from mixed content and not from
  // connect-src.
  qb_js_set_csp(js, nullptr);
  qb_csp_free(policy);
  open_page("https://example.test/page.html");
  eval("var WS = '" + server.url() + "';");
  EXPECT_EQ(run("try { new WebSocket(WS); } catch (e) { return e.message.split(':')[0] }"), "SecurityError");
}

// A handler that throws is reported; the listeners of the event still run.
TEST_F(WebSocketTest, HandlerErrorsAreReported)
{
  // The throwing handler is registered before the listener that next() adds, so it runs first. The
  // message reaches `got` only if the exception does not stop the remaining listeners.
  EXPECT_EQ(run("const s = await connect(WS); s.onmessage = () => { throw new Error('boom'); };"
                "const got = next(s); s.send('x'); const e = await got; s.close(); return e.data"),
            "x");
  EXPECT_NE(take_console().find("boom"), std::string::npos);
}

// A socket nobody references lives on until it closes.
TEST_F(WebSocketTest, UnreferencedSocketLivesUntilItCloses)
{
  // No variable holds the socket, only its own handlers refer to it through `this`. The main loop
  // has not run yet when the collection below happens, so the socket is collected for while still
  // connecting and has to survive that.
  eval("globalThis.got = new Promise(r => globalThis.gotten = r); new WebSocket(WS).onopen = function () {"
       " this.onmessage = e => { gotten(e.data); this.close(); }; this.send('alone'); };");
  qb::js::collect_garbage(false);
  EXPECT_EQ(run("return await got"), "alone");
}

// A page that ends closes its sockets; nothing of them runs later.
TEST_F(WebSocketTest, PageEndsWithSocketsOpen)
{
  // A host of its own is used, so that it can be freed in the middle of the test while the
  // fixture's page stays.
  qb_js *host = qb_js_new(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  load_into(host, "<p>", "http://127.0.0.1:9/other.html");
  eval(host, "var s = new WebSocket('" + server.url() + "'); s.onopen = () => s.send('x');"
             " s.onmessage = () => { globalThis.late = 1; };");
  // Until the server saw the handshake.
  for (int i = 0; i < 1000 && server.last_request().empty(); i++)
    run_main_loop(5);
  // The socket is past its handshake here unless the bounded wait ran out, so freeing the host has
  // a real connection to end. The server seeing the disconnect is the proof that it did.
  qb_js_free(host);
  EXPECT_TRUE(server.wait_for_disconnect());
}

} // namespace
} // namespace qb::test
