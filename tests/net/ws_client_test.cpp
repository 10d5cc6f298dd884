// The WebSocket client against the loopback server of ws_server.cpp: messages, frames,
// close codes, failed handshakes, and letting go of a socket.
#include "qb_config.h"
#include "qb_net.h"
#include "qb_ws.h"
#include "test_server.h"
#include "ws_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using qb::wstest::Server;

// Runs the default main context (where the callbacks arrive) until done() holds; gives
// up after ten seconds so that a fault fails the test instead of hanging it.
bool run_until(const std::function<bool()> &done)
{
  // Monotonic time in microseconds, so ten seconds is 10,000,000 and a change of the wall clock
  // does not move the deadline.
  gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > deadline)
      return false;
    // The iteration must not block, or the deadline would not be looked at while no event arrives.
    // When nothing was dispatched, a pause of one millisecond keeps the loop from spinning.
    if (!g_main_context_iteration(nullptr, FALSE))
      g_usleep(1000);
  }
  return true;
}

// Records every callback of one socket as a line of text, in order.
class Client {
public:
  explicit Client(const std::string &url, const char *origin = nullptr, const char *const *protocols = nullptr)
  {
    // Static, so the table stays valid however long the socket uses it. The object passes its own
    // address as user data and the callbacks write through it, so a Client must not be copied or
    // moved while its socket lives.
    static const qb_ws_callbacks callbacks = {on_open, on_text, on_binary, on_close, on_error};
    ws = qb_ws_new(url.c_str(), origin, protocols, &callbacks, this);
  }
  // Tests that free the socket themselves set ws to null first; otherwise it would be freed twice.
  ~Client() { qb_ws_free(ws); }

  // Waiting ends on close too, so a failed handshake returns false right away instead of after ten
  // seconds. A socket that opened and has closed since still counts as opened.
  bool wait_open() { return run_until([this] { return opened || closed; }) && opened; }
  bool wait_closed() { return run_until([this] { return closed; }); }
  // A close ends the wait early, but the result depends on the message count alone.
  bool wait_messages(size_t n) { return run_until([this, n] { return messages.size() >= n || closed; }) && messages.size() >= n; }

  qb_ws *ws = nullptr;
  std::vector<std::string> events; // "open", "text", "binary", "error: ...", "close 1000 reason 1"
  std::vector<std::string> messages;
  bool opened = false;
  bool closed = false;
  int close_code = 0;
  std::string close_reason;
  // Stays -1 until on_close runs, which tells "not closed yet" apart from an unclean close (0).
  int close_clean = -1;

private:
  static void on_open(void *data)
  {
    auto *self = static_cast<Client *>(data);
    self->opened = true;
    self->events.push_back("open");
  }
  static void on_text(const char *bytes, size_t length, void *data)
  {
    auto *self = static_cast<Client *>(data);
    // Built from pointer and length, so zero bytes inside a message are kept.
    self->messages.emplace_back(bytes, length);
    self->events.push_back("text");
  }
  static void on_binary(const uint8_t *bytes, size_t length, void *data)
  {
    auto *self = static_cast<Client *>(data);
    self->messages.emplace_back(reinterpret_cast<const char *>(bytes), length);
    self->events.push_back("binary");
  }
  static void on_close(int code, const char *reason, int clean, void *data)
  {
    auto *self = static_cast<Client *>(data);
    self->closed = true;
    self->close_code = code;
    self->close_reason = reason;
    self->close_clean = clean;
    // An empty reason leaves two spaces in a row, as in "close 1000  1".
    self->events.push_back("close " + std::to_string(code) + " " + reason + " " + std::to_string(clean));
  }
  static void on_error(const char *message, void *data)
  {
    static_cast<Client *>(data)->events.push_back(std::string("error: ") + message);
  }
};

// The code is the first two payload bytes, high byte first: 0x03 0xE8 gives 3 * 256 + 232 = 1000.
// The casts matter because a plain char holding 0xE8 may be negative. A payload too short for a
// code gives 0.
int close_code_of(const qb::wstest::ReceivedFrame &frame)
{
  if (frame.payload.size() < 2)
    return 0;
  return static_cast<uint8_t>(frame.payload[0]) << 8 | static_cast<uint8_t>(frame.payload[1]);
}

qb::wstest::ReceivedFrame last_close(Server &server)
{
  // The server thread records frames on its own schedule, so the test waits before it looks. A
  // timeout is recorded as a failure and an empty frame is returned, whose code reads as 0.
  EXPECT_TRUE(server.wait_for_frame(0x8));
  // Returns the earliest close frame the server has recorded, so a test that expects several
  // closes needs a new Server for each.
  for (const auto &frame : server.frames())
    if (frame.opcode == 0x8)
      return frame;
  return {};
}

// The network layer runs as in the browser, with the test certificate as CA bundle.
class WebSocket : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Set before the network layer starts, so the value is in place whenever it is read.
    g_setenv("CURL_CA_BUNDLE", qb::test::test_certificate().cert_path.c_str(), TRUE);
    qb_config_init();
    qb_net_init();
  }
  void TearDown() override
  {
    EXPECT_EQ(qb_ws_wait_workers(10000), 1); // before libcurl's global state goes
    qb_net_shutdown();
    qb_config_shutdown();
  }
  // A fixture member is built before SetUp and destroyed after TearDown, so the server is still
  // there while the workers are waited for.
  Server server;
};

TEST_F(WebSocket, EchoesTextAndBinaryWithMaskedFrames)
{
  // The list ends with a null pointer, since no count is passed along.
  const char *protocols[] = {"chat", "superchat", nullptr};
  Client client(server.url("/echo?room=1"), "http://127.0.0.1:8000", protocols);
  ASSERT_TRUE(client.wait_open());
  EXPECT_EQ(qb_ws_state_get(client.ws), QB_WS_OPEN);
  const uint8_t binary[] = {0, 1, 2, 255};
  // Six bytes for five characters, because the accented letter takes two bytes in UTF-8.
  ASSERT_EQ(qb_ws_send_text(client.ws, "h\xC3\xA9llo", 6), 1);
  ASSERT_EQ(qb_ws_send_binary(client.ws, binary, sizeof binary), 1);
  // A null pointer with length 0 is a valid empty message and must be queued like the others.
  ASSERT_EQ(qb_ws_send_text(client.ws, nullptr, 0), 1);
  std::string longer;
  for (int i = 0; longer.size() < 70000; ++i) // a 64-bit length, masked in wide steps
    longer += std::to_string(i) + ",";
  ASSERT_EQ(qb_ws_send_text(client.ws, longer.data(), longer.size()), 1);
  ASSERT_EQ(qb_ws_send_text(client.ws, longer.data(), 1000), 1); // a 16-bit length
  ASSERT_TRUE(client.wait_messages(5));
  // The binary message is compared with an explicit length of 4, since a plain literal would end
  // at its leading zero byte.
  EXPECT_EQ(client.messages, (std::vector<std::string>{"h\xC3\xA9llo", std::string("\0\1\2\xFF", 4), "", longer,
                                                       longer.substr(0, 1000)}));
  EXPECT_EQ(client.events, (std::vector<std::string>{"open", "text", "binary", "text", "text", "text"}));
  // The echoes only prove that the payloads could be unmasked. The flags the server recorded prove
  // that each frame was masked and unfragmented.
  for (const auto &frame : server.frames())
    EXPECT_TRUE(frame.masked && frame.fin);

  std::string request = server.last_request();
  EXPECT_EQ(request.rfind("GET /echo?room=1 HTTP/1.1\r\n", 0), 0u);
  // Starting and ending the search text with a line break makes it match a complete header line.
  // The port is part of Host because it is not the default one.
  EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nSec-WebSocket-Version: 13\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nOrigin: http://127.0.0.1:8000\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nSec-WebSocket-Protocol: chat, superchat\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nUser-Agent: Quillembrook/"), std::string::npos);
}

TEST_F(WebSocket, ReassemblesFragmentsAndAnswersPings)
{
  Client client(server.url());
  ASSERT_TRUE(client.wait_open());
  // The server sends "abc", a ping with "mid", "def" and "ghi", so the client has to answer a ping
  // in the middle of a message without losing the first part.
  qb_ws_send_text(client.ws, "fragments:abcdefghi", 19);
  qb_ws_send_text(client.ws, "ping:are you there", 18);
  ASSERT_TRUE(client.wait_messages(3));
  // The ping inside the fragmented message and the explicit ping both got their pong.
  EXPECT_EQ(client.messages, (std::vector<std::string>{"abcdefghi", "pong:mid", "pong:are you there"}));
}

TEST_F(WebSocket, OwnCloseSendsCodeAndCutsReasonOnTheWire)
{
  Client client(server.url());
  ASSERT_TRUE(client.wait_open());
  // A control frame holds at most 125 payload bytes. With two for the code, 123 of these 200
  // characters fit on the wire.
  std::string reason(200, 'r');
  // Code 0 asks for the default, which the checks below expect to be 1000.
  qb_ws_close(client.ws, 0, reason.c_str());
  EXPECT_GE(qb_ws_state_get(client.ws), QB_WS_CLOSING); // the worker may have finished already
  // Once the close is requested a send must be refused with 0, not queued behind it.
  EXPECT_EQ(qb_ws_send_text(client.ws, "late", 4), 0);
  ASSERT_TRUE(client.wait_closed());
  EXPECT_EQ(client.close_code, 1000);
  EXPECT_EQ(client.close_reason, reason); // reported whole
  EXPECT_EQ(client.close_clean, 1);
  EXPECT_EQ(qb_ws_state_get(client.ws), QB_WS_CLOSED);
  qb::wstest::ReceivedFrame sent = last_close(server);
  EXPECT_EQ(close_code_of(sent), 1000);
  EXPECT_EQ(sent.payload.size(), 2u + 123u);
}

TEST_F(WebSocket, CloseQueuedWhileConnectingFollowsOpen)
{
  Client client(server.url());
  // Called before the main context has run once, so no open event can have been delivered. The
  // handshake is still completed and the close sent afterwards, hence "open" comes first in the
  // events.
  qb_ws_close(client.ws, 4001, "early");
  EXPECT_GE(qb_ws_state_get(client.ws), QB_WS_CLOSING); // the worker may have finished already
  ASSERT_TRUE(client.wait_closed());
  EXPECT_EQ(client.events, (std::vector<std::string>{"open", "close 4001 early 1"}));
  EXPECT_EQ(close_code_of(last_close(server)), 4001);
}

TEST_F(WebSocket, ServerCloseCodes)
{
  struct Case {
    const char *command;
    int code;
    const char *reason;
    // A usable code is echoed. The two that may not appear in a close frame, 1006 and 2000, get an
    // empty answer although the callback still reports them, and a one-byte payload is answered
    // with 1002.
    int answered_code; // 0: empty close frame
  } cases[] = {
      {"close:4000:bye", 4000, "bye", 4000},
      {"close:1000:", 1000, "", 1000},
      {"close:1006:odd", 1006, "odd", 0},
      {"close:2000:reserved", 2000, "reserved", 0},
      {"close:none", 1005, "", 0},
      {"close:short", 1002, "", 1002},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    // A new server per case, because last_close returns the earliest close frame and would
    // otherwise find the one from the case before.
    Server own;
    Client client(own.url());
    ASSERT_TRUE(client.wait_open());
    qb_ws_send_text(client.ws, c.command, strlen(c.command));
    ASSERT_TRUE(client.wait_closed());
    EXPECT_EQ(client.close_code, c.code);
    EXPECT_EQ(client.close_reason, c.reason);
    EXPECT_EQ(client.close_clean, 1);
    EXPECT_EQ(close_code_of(last_close(own)), c.answered_code);
    EXPECT_EQ(client.events.size(), 2u); // open, close: no error
  }
}

TEST_F(WebSocket, InvalidUtf8ClosesWith1007AndDeliversNothing)
{
  Client client(server.url());
  ASSERT_TRUE(client.wait_open());
  qb_ws_send_text(client.ws, "empty", 5);
  qb_ws_send_text(client.ws, "bad-utf8", 8);
  ASSERT_TRUE(client.wait_closed());
  // The empty message arrives and the malformed one does not, so an empty entry here cannot stand
  // for the rejected text.
  EXPECT_EQ(client.messages, std::vector<std::string>{""});
  EXPECT_EQ(client.events.back(), "close 1007 invalid utf-8 0");
  EXPECT_EQ(close_code_of(last_close(server)), 1007);
}

TEST_F(WebSocket, MessagesOverEightMebibytes)
{
  Client client(server.url());
  ASSERT_TRUE(client.wait_open());
  std::string largest(QB_WS_MAX_MESSAGE, 'a');
  // One byte over the limit is refused at the call. Passing size() + 1 stays within the string,
  // which has a terminating zero byte.
  EXPECT_EQ(qb_ws_send_text(client.ws, largest.data(), largest.size() + 1), 0);
  ASSERT_EQ(qb_ws_send_text(client.ws, largest.data(), largest.size()), 1);
  ASSERT_TRUE(client.wait_messages(1)); // the echo of exactly 8 MiB is accepted
  EXPECT_EQ(client.messages[0].size(), largest.size());
  // The answer is nine fragments of 1 MiB, each far below the limit, so the client has to add up
  // the sizes across the fragments.
  qb_ws_send_text(client.ws, "too-big", 7);
  ASSERT_TRUE(client.wait_closed());
  EXPECT_EQ(client.events.back(), "close 1009 message too big 0");
  EXPECT_EQ(client.messages.size(), 1u);
}

TEST_F(WebSocket, ProtocolViolationsFailTheConnection)
{
  for (const char *command : {"masked", "stray"}) {
    SCOPED_TRACE(command);
    Server own;
    Client client(own.url());
    ASSERT_TRUE(client.wait_open());
    qb_ws_send_text(client.ws, command, strlen(command));
    ASSERT_TRUE(client.wait_closed());
    // Open, error and close: unlike the close codes above, a violation reports an error first and
    // then ends with 1006.
    ASSERT_EQ(client.events.size(), 3u);
    EXPECT_EQ(client.events[1].rfind("error: WebSocket protocol error: ", 0), 0u);
    EXPECT_EQ(client.close_code, 1006);
    EXPECT_EQ(client.close_clean, 0);
    EXPECT_TRUE(client.messages.empty());
  }
}

TEST_F(WebSocket, FailedHandshakesReportErrorThenClose)
{
  struct Case {
    std::string url;
    const char *error_start;
  } cases[] = {
      {server.url("/status200"), "WebSocket handshake failed (HTTP 200)"},
      {server.url("/bad-accept"), "WebSocket handshake failed (bad Sec-WebSocket-Accept)"},
      {"ws://127.0.0.1:1/", ""}, // nothing listens: libcurl's text
      {"http://127.0.0.1/", "invalid WebSocket URL"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    Client client(c.url);
    ASSERT_TRUE(client.wait_closed());
    ASSERT_EQ(client.events.size(), 2u);
    // Cuts off the seven characters of "error: ". The same text must come back as the reason of
    // the close event.
    std::string error = client.events[0].substr(7);
    EXPECT_EQ(client.events[0].rfind("error: ", 0), 0u);
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
    EXPECT_EQ(client.events[1], "close 1006 " + error + " 0");
  }
}

TEST_F(WebSocket, FreeDuringHandshakeNeitherBlocksNorCallsBack)
{
  auto client = std::make_unique<Client>(server.url("/silent"));
  // Once the server has the request, the client is waiting for a reply that never comes, which is
  // the state this test needs.
  ASSERT_TRUE(run_until([this] { return !server.last_request().empty(); }));
  qb_ws_free(client->ws); // returns at once although the server never answers
  // Keeps the Client destructor from freeing the socket again. The object itself lives on, so a
  // late callback would be recorded in events instead of writing to freed memory.
  client->ws = nullptr;
  EXPECT_TRUE(server.wait_for_disconnect());
  EXPECT_EQ(qb_ws_wait_workers(10000), 1);
  // Runs whatever is still queued in the main context; a callback that slipped through would be
  // delivered here and show up in the check below.
  run_until([] { return !g_main_context_pending(nullptr); });
  EXPECT_TRUE(client->events.empty());
}

TEST_F(WebSocket, FreeDropsEventsAlreadyPosted)
{
  auto client = std::make_unique<Client>(server.url());
  ASSERT_TRUE(client->wait_open());
  qb_ws_send_text(client->ws, "close:4000:bye", 14);
  ASSERT_TRUE(server.wait_for_frame(0x8)); // the close event is posted by now
  // The main context has not run since the open event, so the close event cannot have been
  // delivered before the socket is freed.
  qb_ws_free(client->ws);
  client->ws = nullptr;
  EXPECT_EQ(qb_ws_wait_workers(10000), 1);
  run_until([] { return !g_main_context_pending(nullptr); });
  EXPECT_EQ(client->events, std::vector<std::string>{"open"});
}

TEST_F(WebSocket, ConfiguredProxyAndUserAgentApply)
{
  qb_config_set_string(&qb_config_mut()->user_agent, "QbTestAgent/1.0");
  std::string proxy = "http://127.0.0.1:" + std::to_string(server.port());
  // The test server acts as the proxy: it accepts the CONNECT and then answers the upgrade on the
  // same connection.
  qb_net_set_proxy_override(proxy.c_str());
  {
    Client client("ws://ws.example.test/echo"); // reachable only through the proxy
    ASSERT_TRUE(client.wait_open());
    qb_ws_send_text(client.ws, "via proxy", 9);
    ASSERT_TRUE(client.wait_messages(1));
    EXPECT_EQ(client.messages[0], "via proxy");
  }
  // Cleared after the client is gone, so the override does not carry over into later tests.
  qb_net_set_proxy_override(nullptr);
  // CONNECT names port 80 explicitly, while the Host header of the upgrade leaves the default port
  // out.
  EXPECT_EQ(server.last_connect().rfind("CONNECT ws.example.test:80 HTTP/1.1\r\n", 0), 0u);
  std::string request = server.last_request();
  EXPECT_NE(request.find("\r\nHost: ws.example.test\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nUser-Agent: QbTestAgent/1.0\r\n"), std::string::npos);
}

TEST_F(WebSocket, SecureConnectionVerifiesTheCertificate)
{
  Server secure(true);
  {
    Client client(secure.url());
    ASSERT_TRUE(client.wait_open());
    // Eight characters split into "ov", "er" and " tls", so reassembly is covered over TLS as
    // well.
    qb_ws_send_text(client.ws, "fragments:over tls", 18);
    ASSERT_TRUE(client.wait_messages(1));
    EXPECT_EQ(client.messages[0], "over tls");
    qb_ws_close(client.ws, 1000, "done");
    ASSERT_TRUE(client.wait_closed());
    EXPECT_EQ(client.events.back(), "close 1000 done 1");
  }
  // The certificate names 127.0.0.1, not localhost.
  Client mismatch("wss://localhost:" + std::to_string(secure.port()) + "/echo");
  ASSERT_TRUE(mismatch.wait_closed());
  // An error and a close without an open: the connection has to fail before the handshake
  // succeeds.
  ASSERT_EQ(mismatch.events.size(), 2u);
  EXPECT_EQ(mismatch.close_code, 1006);
  EXPECT_FALSE(mismatch.opened);
}

// Needs no server or network setup, so it uses plain TEST. The suite has its own name because
// GoogleTest does not allow TEST and TEST_F under one name.
TEST(WebSocketApi, NullAndAvailability)
{
  EXPECT_EQ(qb_ws_available(), 1);
  EXPECT_EQ(qb_ws_state_get(nullptr), QB_WS_CLOSED);
  EXPECT_EQ(qb_ws_send_text(nullptr, "x", 1), 0);
  qb_ws_close(nullptr, 1000, nullptr);
  qb_ws_free(nullptr);
}

} // namespace
