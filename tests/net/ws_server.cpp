// A WebSocket server on 127.0.0.1 for the client tests (RFC 6455, server side).
//
// Commands of /echo (text messages); any other message is echoed as it came:
//   "fragments:T"     T as a text message in three fragments, a ping between them
//   "ping:P"          a ping with payload P; once the pong arrives, the text "pong:" + its payload
//   "close:C:R"       a close frame with code C and reason R ("close:none" has no payload,
//                     "close:short" a one-byte payload)
//   "bad-utf8"        a text message that is not UTF-8
//   "empty"           an empty text message
//   "too-big"         a binary message of 9 MiB in nine fragments
//   "masked"          a masked frame (servers must not mask)
//   "stray"           a continuation frame outside a message
// A CONNECT request is accepted as by a proxy; the upgrade then follows in the tunnel.
#include "ws_server.h"

#include "test_server.h"

#include <glib.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace qb::wstest {

namespace {

// How long one poll waits before stopping_ is looked at again, and so roughly how long the
// destructor may wait for an idle server thread.
constexpr int kPollMs = 50;

// Loops because a single call may take only part of the bytes. False means that the client is gone
// or the connection failed, which callers treat as the end of the connection.
bool write_all(Stream &stream, const std::string &bytes)
{
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed socket fail instead of raising SIGPIPE. SSL_write has
    // no such flag, which is why accept_loop blocks the signal for its thread.
    ssize_t n = stream.ssl ? SSL_write(stream.ssl, bytes.data() + done, static_cast<int>(bytes.size() - done))
                           : send(stream.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly n bytes; false on end of stream, error or when stopping.
bool read_exact(Stream &stream, size_t n, std::string &out, const std::atomic<bool> &stopping)
{
  // Clearing first means that n = 0 succeeds with an empty string, as needed for frames without
  // payload.
  out.clear();
  char buffer[16384];
  while (out.size() < n) {
    pollfd readable{stream.fd, POLLIN, 0};
    // OpenSSL may already hold decrypted bytes from a record it has read. The socket then shows
    // nothing new, and polling it would wait although data is there.
    bool buffered = stream.ssl && SSL_pending(stream.ssl) > 0;
    // The stop flag is looked at only when nothing arrived within the interval. A poll error is
    // not 0 and falls through to the read, which reports the failure.
    if (!buffered && poll(&readable, 1, kPollMs) == 0) {
      if (stopping)
        return false;
      continue;
    }
    // Never asks for more than is missing, so the bytes of the next frame stay in the stream for
    // the next call.
    size_t want = std::min(sizeof buffer, n - out.size());
    ssize_t got = stream.ssl ? SSL_read(stream.ssl, buffer, static_cast<int>(want)) : recv(stream.fd, buffer, want, 0);
    if (got <= 0)
      return false;
    out.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

// Builds one frame, unmasked unless asked, as a server must send it. The fin, opcode and masked
// arguments are not checked against each other, so the tests can also build frames that break the
// protocol.
std::string frame(uint8_t opcode, const std::string &payload, bool fin = true, bool masked = false)
{
  std::string out;
  // The top bit marks the last fragment and the low four bits hold the opcode: a complete text
  // message starts with 0x81, its first fragment of several with 0x01.
  out += static_cast<char>((fin ? 0x80 : 0) | opcode);
  uint8_t mask_bit = masked ? 0x80 : 0;
  // The length takes the shortest of three forms: up to 125 in the second byte itself, up to 65535
  // as 126 and two bytes, above that as 127 and eight bytes. 1000 becomes 126, 0x03, 0xE8.
  if (payload.size() < 126) {
    out += static_cast<char>(mask_bit | payload.size());
  } else if (payload.size() <= 0xFFFF) {
    out += static_cast<char>(mask_bit | 126);
    out += static_cast<char>(payload.size() >> 8);
    out += static_cast<char>(payload.size() & 0xFF);
  } else {
    out += static_cast<char>(mask_bit | 127);
    // High byte first: 1 MiB, 0x100000, is written as 00 00 00 00 00 10 00 00.
    for (int shift = 56; shift >= 0; shift -= 8)
      out += static_cast<char>((payload.size() >> shift) & 0xFF);
  }
  if (masked) {
    // A fixed key is enough, since masking is used only to provoke the client's protocol error.
    const char key[4] = {1, 2, 3, 4};
    out.append(key, 4);
    for (size_t i = 0; i < payload.size(); ++i)
      out += static_cast<char>(payload[i] ^ key[i & 3]);
    return out;
  }
  return out + payload;
}

// The code goes first, high byte first: 4000 is 0x0FA0, so the payload starts with 0F A0 and the
// reason follows.
std::string close_frame(int code, const std::string &reason)
{
  std::string payload;
  payload += static_cast<char>(code >> 8);
  payload += static_cast<char>(code & 0xFF);
  return frame(0x8, payload + reason);
}

// Computes the Sec-WebSocket-Accept value: the client's key with the fixed GUID of RFC 6455
// appended, hashed with SHA-1 and written in Base64. The 20-byte digest becomes 28 characters.
std::string accept_for(const std::string &key)
{
  std::string input = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  guint8 digest[20];
  // Holds the buffer size going in and the number of bytes written coming out.
  gsize length = sizeof digest;
  GChecksum *sha1 = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(sha1, reinterpret_cast<const guchar *>(input.data()), static_cast<gssize>(input.size()));
  g_checksum_get_digest(sha1, digest, &length);
  g_checksum_free(sha1);
  char *encoded = g_base64_encode(digest, length);
  std::string result = encoded;
  g_free(encoded);
  return result;
}

// The name must be given in lower case and without the colon. The head must be complete up to its
// blank line, because the end of the value is found by the next line break. A missing header gives
// an empty string.
std::string header_value(const std::string &head, const std::string &name)
{
  std::string lower_head = head;
  // Lower-casing keeps each byte in its place, so a position found in the copy also holds in the
  // original. The value is cut from the original because the key is case-sensitive.
  for (char &c : lower_head)
    c = static_cast<char>(g_ascii_tolower(c));
  size_t at = lower_head.find("\r\n" + name + ":");
  if (at == std::string::npos)
    return "";
  // The 3 covers the line break before the name and the colon after it. For an empty value the
  // search stops at the line break, and the result is empty.
  size_t start = head.find_first_not_of(' ', at + name.size() + 3);
  return head.substr(start, head.find("\r\n", start) - start);
}

bool starts_with(const std::string &text, const char *prefix)
{
  return text.rfind(prefix, 0) == 0;
}

} // namespace

Server::Server(bool tls) : tls_(tls)
{
  if (tls) {
    const qb::test::TestCertificate &certificate = qb::test::test_certificate();
    ssl_ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ssl_ctx_, certificate.cert_path.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ssl_ctx_, certificate.key_path.c_str(), SSL_FILETYPE_PEM);
  }
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  // The port stays 0 from the initializer, so the system picks a free one and getsockname reads it
  // back. Servers can then exist side by side without agreeing on ports.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(listener_, 8) == 0 &&
      getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) == 0)
    port_ = ntohs(address.sin_port);
  // Started last, because the thread uses the listener and the TLS context at once. The socket is
  // already listening by now, so a client may connect as soon as the constructor returns.
  thread_ = std::thread([this] { accept_loop(); });
}

Server::~Server()
{
  // The flag has to be set before the join, or the thread would not end. The listener and the TLS
  // context are released only after the join, since the thread uses them until then.
  stopping_ = true;
  thread_.join();
  close(listener_);
  if (ssl_ctx_)
    SSL_CTX_free(ssl_ctx_);
}

std::string Server::url(const std::string &path) const
{
  return std::string(tls_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string Server::last_request()
{
  // The server thread writes this while the test reads, hence the lock and the returned copy. The
  // same holds for the two getters below.
  std::lock_guard lock(mutex_);
  return last_request_;
}

std::string Server::last_connect()
{
  std::lock_guard lock(mutex_);
  return last_connect_;
}

std::vector<ReceivedFrame> Server::frames()
{
  std::lock_guard lock(mutex_);
  return frames_;
}

bool Server::wait_for_frame(uint8_t opcode)
{
  std::unique_lock lock(mutex_);
  // The condition is tested before the first wait, so a frame that arrived earlier counts too.
  // After ten seconds without one the result is false.
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
    for (const ReceivedFrame &f : frames_)
      if (f.opcode == opcode)
        return true;
    return false;
  });
}

bool Server::wait_for_disconnect()
{
  std::unique_lock lock(mutex_);
  // No open connection is also the state before the first client came, so at least one must have
  // been served.
  return changed_.wait_for(lock, std::chrono::seconds(10),
                           [&] { return served_connections_ > 0 && open_connections_ == 0; });
}

void Server::record(ReceivedFrame received)
{
  std::lock_guard lock(mutex_);
  frames_.push_back(std::move(received));
  // Wakes wait_for_frame, whose condition looks at the list just extended.
  changed_.notify_all();
}

// One connection at a time is enough for these tests.
void Server::accept_loop()
{
  // SSL_write to a client that went away must fail, not raise SIGPIPE.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // Blocks the signal for this thread only; the rest of the test process keeps its own setting.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  while (!stopping_) {
    pollfd incoming{listener_, POLLIN, 0};
    // A timeout and an error both go back to the loop condition, where the stop flag is read.
    if (poll(&incoming, 1, kPollMs) <= 0)
      continue;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    {
      // Counted before the handshake, so a connection that fails there is still seen by
      // wait_for_disconnect.
      std::lock_guard lock(mutex_);
      ++open_connections_;
      ++served_connections_;
    }
    Stream client{fd, nullptr};
    if (ssl_ctx_) {
      timeval limit{5, 0}; // a client that never finishes TLS must not hold the server
      // The limit stays on the socket for the whole connection. A quiet client does not run into
      // it in read_exact, which polls before it reads.
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      client.ssl = SSL_new(ssl_ctx_);
      SSL_set_fd(client.ssl, fd);
      // On failure the object is freed and the pointer cleared in one step, so serve is skipped
      // below and the cleanup does not free it a second time.
      if (SSL_accept(client.ssl) != 1)
        SSL_free(std::exchange(client.ssl, nullptr));
    }
    if (!ssl_ctx_ || client.ssl)
      serve(client);
    if (client.ssl) {
      SSL_shutdown(client.ssl);
      SSL_free(client.ssl);
    }
    // Closed before the counter goes down, so when wait_for_disconnect returns the descriptor is
    // already released.
    close(fd);
    std::lock_guard lock(mutex_);
    --open_connections_;
    changed_.notify_all();
  }
}

void Server::serve(Stream &client)
{
  std::string path;
  if (!handshake(client, path))
    return;
  if (path == "/silent") {
    std::string ignored;
    // Reads and discards up to 1 GiB, so in practice it returns when the client disconnects or the
    // server stops.
    read_exact(client, 1u << 30, ignored, stopping_); // until the client goes away
    return;
  }
  // For other paths the connection ends right after the handshake reply.
  if (path == "/echo")
    echo(client);
}

bool Server::handshake(Stream &client, std::string &path)
{
  std::string head, byte;
  // Reads byte by byte to stop exactly after the blank line. Whatever the client sends next stays
  // in the stream for the following request or for echo.
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (!read_exact(client, 1, byte, stopping_))
      return false;
    head += byte;
  }
  if (starts_with(head, "CONNECT ")) {
    // Acting as the proxy too: accept the tunnel, then serve the upgrade through it.
    {
      std::lock_guard lock(mutex_);
      last_connect_ = head;
    }
    // The client sends its upgrade request through the tunnel on the same stream, so the same
    // function reads it and sets the path. If the reply cannot be written, no second request is
    // awaited.
    return write_all(client, "HTTP/1.1 200 Connection established\r\n\r\n") && handshake(client, path);
  }
  {
    std::lock_guard lock(mutex_);
    // Stored before any reply, so a test can use it as the sign that the request arrived, even for
    // "/silent".
    last_request_ = head;
  }
  // Takes the text between the first two spaces and drops the query: "GET /echo?room=1 HTTP/1.1"
  // gives "/echo".
  size_t path_start = head.find(' ') + 1;
  path = head.substr(path_start, head.find(' ', path_start) - path_start);
  path = path.substr(0, path.find('?'));
  if (path == "/silent")
    return true;
  // The result is false whether or not the write succeeds, so serve ends the connection after the
  // reply.
  if (path == "/status200")
    return write_all(client, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") && false;
  std::string accept = path == "/bad-accept" ? "AAAAAAAAAAAAAAAAAAAAAAAAAAA=" : accept_for(header_value(head, "sec-websocket-key"));
  std::string protocol = header_value(head, "sec-websocket-protocol");
  std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: " + accept + "\r\n";
  // Selects the first protocol offered, "chat" from "chat, superchat". Without an offer the header
  // is left out, since a server may only choose from what the client proposed.
  if (!protocol.empty())
    reply += "Sec-WebSocket-Protocol: " + protocol.substr(0, protocol.find(',')) + "\r\n";
  return write_all(client, reply + "\r\n");
}

// Handles one frame per round and does not join fragments: each frame is recorded and answered by
// itself. Returning ends the connection.
void Server::echo(Stream &client)
{
  std::string header, extra, payload;
  for (;;) {
    if (!read_exact(client, 2, header, stopping_))
      return;
    ReceivedFrame received;
    received.fin = header[0] & 0x80;
    received.opcode = header[0] & 0x0F;
    received.masked = header[1] & 0x80;
    uint64_t length = header[1] & 0x7F;
    // 126 and 127 in the seven length bits announce a length of two or eight further bytes, which
    // then replaces the small value.
    size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (extended) {
      if (!read_exact(client, extended, extra, stopping_))
        return;
      length = 0;
      // High byte first: 0x03 0xE8 gives 3 * 256 + 232 = 1000. The cast keeps bytes from 0x80 up
      // from being extended with their sign.
      for (char c : extra)
        length = length << 8 | static_cast<uint8_t>(c);
    }
    std::string key;
    // An unmasked frame is accepted as well. It is recorded with masked unset, so that a test can
    // notice it.
    if (received.masked && !read_exact(client, 4, key, stopping_))
      return;
    if (!read_exact(client, length, payload, stopping_))
      return;
    for (size_t i = 0; received.masked && i < payload.size(); ++i)
      payload[i] = static_cast<char>(payload[i] ^ key[i & 3]);
    received.payload = payload;
    // Recorded before it is answered, so a close frame is visible to the tests although answer
    // ends the connection for it.
    record(received);
    if (!answer(client, received))
      return;
  }
}

// Answers one received frame; false ends the connection.
bool Server::answer(Stream &client, const ReceivedFrame &received)
{
  const std::string &text = received.payload;
  switch (received.opcode) {
  case 0x8: return false; // the client's close: the client does not wait for ours
  // Turns the pong into a text message, which lets the client's test see that its automatic answer
  // arrived, and with which payload.
  case 0xA: return write_all(client, frame(0x1, "pong:" + text));
  case 0x2: return write_all(client, frame(0x2, text));
  case 0x1: break;
  // Pings and continuation frames from the client are recorded by echo but get no answer.
  default: return true;
  }
  if (starts_with(text, "fragments:")) {
    std::string body = text.substr(10);
    // The last fragment takes the remainder: nine characters split 3, 3, 3 and eight split 2, 2,
    // 4. With fewer than three the first two fragments are empty.
    size_t third = body.size() / 3;
    // The ping goes between the first two fragments, which the protocol allows for control frames.
    // Only the first fragment carries the text opcode; the others use 0x0.
    return write_all(client, frame(0x1, body.substr(0, third), false) + frame(0x9, "mid") +
                                 frame(0x0, body.substr(third, third), false) + frame(0x0, body.substr(2 * third), true));
  }
  if (starts_with(text, "ping:"))
    return write_all(client, frame(0x9, text.substr(5)));
  // This command and "close:short" must be tested before the general "close:" prefix, which they
  // match too; std::stoi would throw on "none".
  if (text == "close:none")
    return write_all(client, frame(0x8, ""));
  if (text == "close:short")
    return write_all(client, frame(0x8, "x"));
  if (starts_with(text, "close:")) {
    // In "close:4000:bye" the second colon is at 10, so the code is the four characters from 6 and
    // the reason starts at 11. The second colon is required, even when the reason is empty.
    size_t colon = text.find(':', 6);
    return write_all(client, close_frame(std::stoi(text.substr(6, colon - 6)), text.substr(colon + 1)));
  }
  if (text == "bad-utf8")
    return write_all(client, frame(0x1, "ok \xC3\x28"));
  if (text == "empty")
    return write_all(client, frame(0x1, ""));
  if (text == "too-big") {
    std::string mebibyte(1024 * 1024, 'x');
    // Only the first fragment carries the binary opcode and only the ninth the final bit. The
    // client may give up before the end, in which case a failed write stops the loop.
    for (int i = 0; i < 9; ++i)
      if (!write_all(client, frame(i == 0 ? 0x2 : 0x0, mebibyte, i == 8)))
        return false;
    return true;
  }
  if (text == "masked")
    return write_all(client, frame(0x1, "hidden", true, true));
  if (text == "stray")
    return write_all(client, frame(0x0, "lost"));
  return write_all(client, frame(0x1, text));
}

} // namespace qb::wstest
