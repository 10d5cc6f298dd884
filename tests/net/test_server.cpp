// The loopback test server: plain sockets, OpenSSL for TLS.
#include "test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace qb::test {
namespace {

// One connection's byte stream, plain or TLS.
class Stream {
public:
  // A null ctx means plain TCP. With TLS the handshake runs here and blocks the connection's own
  // thread, not the acceptor; its failure shows only through ok(). The descriptor is borrowed:
  // this class never closes it.
  Stream(int fd, SSL_CTX *ctx) : fd_(fd)
  {
    if (!ctx)
      return;
    ssl_ = SSL_new(ctx);
    SSL_set_fd(ssl_, fd);
    if (SSL_accept(ssl_) != 1)
      failed_ = true;
  }
  ~Stream()
  {
    if (ssl_) {
      // OpenSSL does not allow SSL_shutdown after a failed handshake, but the SSL object has to be
      // freed either way.
      if (!failed_)
        SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  bool ok() const { return !failed_; }
  // Both branches return a positive byte count, or zero or less at the end of the stream or on an
  // error; serve() treats those last two alike.
  long read(char *buffer, size_t size)
  {
    if (ssl_)
      return SSL_read(ssl_, buffer, static_cast<int>(size));
    return ::recv(fd_, buffer, size, 0);
  }
  bool write(const std::string &bytes)
  {
    size_t done = 0;
    while (done < bytes.size()) {
      // One call may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL
      // turns a send to a client that has gone into an error return instead of a SIGPIPE that
      // would end the test process.
      long n = ssl_ ? SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done))
                    : ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0)
        return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

private:
  int fd_;
  SSL *ssl_ = nullptr;
  bool failed_ = false;
};

const char *reason_phrase(int status)
{
  switch (status) {
  case 200:
    return "OK";
  case 204:
    return "No Content";
  case 301:
    return "Moved Permanently";
  case 302:
    return "Found";
  case 303:
    return "See Other";
  case 304:
    return "Not Modified";
  case 307:
    return "Temporary Redirect";
  case 308:
    return "Permanent Redirect";
  case 404:
    return "Not Found";
  default:
    return "Status";
  }
}

// Expects the head without its closing blank line. For "GET /r0 HTTP/1.1" the spaces are at 3 and
// 7, which gives the method "GET" and the target "/r0". A request line with fewer than two spaces
// is refused, and serve() then drops the connection.
bool parse_head(const std::string &head, Request &request)
{
  size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  size_t space1 = first.find(' ');
  size_t space2 = first.find(' ', space1 + 1);
  if (space1 == std::string::npos || space2 == std::string::npos)
    return false;
  request.method = first.substr(0, space1);
  request.target = first.substr(space1 + 1, space2 - space1 - 1);
  size_t pos = line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    // The caller cut the head before the blank line, so the last header has no line end of its
    // own.
    if (end == std::string::npos)
      end = head.size();
    std::string line = head.substr(pos, end - pos);
    pos = end + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos)
      continue;
    std::string name = line.substr(0, colon);
    // Request::header() looks names up exactly, so they must be stored in lower case for lookups
    // like "content-length" to match.
    for (char &c : name)
      c = static_cast<char>(g_ascii_tolower(c));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    auto &slot = request.headers[name];
    // A header sent as "a" and then "b" becomes "a, b"; an empty earlier value is simply replaced.
    slot = slot.empty() ? value : slot + ", " + value;
  }
  return true;
}

// Needs the openssl command on the PATH. -nodes leaves the key unencrypted, so that loading it
// never asks for a passphrase. The subject alternative names must cover each host that a test
// verifies against this certificate.
std::string run_openssl_req(const std::string &dir)
{
  std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:hsts.test,DNS:sub.hsts.test "
                        "-keyout '" +
                        dir + "/key.pem' -out '" + dir + "/cert.pem' 2>/dev/null";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("openssl req failed");
  return dir + "/cert.pem";
}

} // namespace

const TestCertificate &test_certificate()
{
  // Made on first use and then shared by every TLS server of the process. Initialisation of a
  // local static is thread-safe, and if openssl throws, the next call tries again.
  static TestCertificate certificate = [] {
    TestCertificate made;
    char *dir = g_dir_make_tmp("qb-cert-XXXXXX", nullptr);
    made.dir = dir;
    g_free(dir);
    made.cert_path = run_openssl_req(made.dir);
    made.key_path = made.dir + "/key.pem";
    return made;
  }();
  return certificate;
}

Server::Server(Handler handler, bool tls) : handler_(std::move(handler)), tls_(tls)
{
  if (tls_) {
    const TestCertificate &certificate = test_certificate();
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(ctx, certificate.cert_path.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, certificate.key_path.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("cannot load the test certificate");
    ssl_ctx_ = ctx;
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // 127.0.0.1 only
  // Port 0 lets the kernel pick a free port, so that parallel test runs do not collide;
  // getsockname() below reads back which one it was.
  address.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listen_fd_, 64) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  socklen_t length = sizeof address;
  getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&address), &length);
  port_ = ntohs(address.sin_port);
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  // Must come last: the thread uses the listening socket, the pipe and the TLS context. The socket
  // already listens, so clients may connect as soon as the constructor returns.
  acceptor_ = std::thread([this] { accept_loop(); });
}

Server::~Server()
{
  // Shutdown order matters. The flag and the pipe byte end the acceptor, and once it is joined
  // connections_ can no longer grow. Shutting the sockets down then wakes threads blocked in a
  // read or write. A handler waiting on a Gate is not woken, so a test has to open its gates
  // before the server goes.
  stopping_ = true;
  (void)!::write(stop_pipe_[1], "x", 1);
  acceptor_.join();
  {
    // The lock is released before the joins below, because serve() takes it at its end and would
    // otherwise deadlock with them.
    std::lock_guard guard(lock_);
    for (int fd : open_fds_)
      ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread &connection : connections_)
    connection.join();
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
  if (ssl_ctx_)
    SSL_CTX_free(static_cast<SSL_CTX *>(ssl_ctx_));
}

std::string Server::url(const std::string &path) const
{
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

// Returns a copy made under the lock, so a test can inspect it while connections still add
// requests.
std::vector<Request> Server::requests() const
{
  std::lock_guard guard(lock_);
  return requests_;
}

size_t Server::request_count() const
{
  std::lock_guard guard(lock_);
  return requests_.size();
}

void Server::accept_loop()
{
  for (;;) {
    // Waits without a time limit on both descriptors; the destructor's byte in the pipe is what
    // wakes it when no client comes.
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0)
      continue;
    if (fds[1].revents || stopping_)
      return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    // serve() removes its descriptor under this same lock, so even a connection that ends at once
    // cannot do so before it is fully registered. Finished threads stay in connections_ until the
    // destructor joins them.
    std::lock_guard guard(lock_);
    open_fds_.push_back(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void Server::serve(int fd)
{
  Stream stream(fd, static_cast<SSL_CTX *>(ssl_ctx_));
  std::string buffer;
  char chunk[16384];
  while (stream.ok() && !stopping_) {
    size_t head_end;
    // A read may end anywhere, so bytes past the head stay in buffer and serve as the body or the
    // start of the next request.
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      long n = stream.read(chunk, sizeof chunk);
      if (n <= 0)
        goto done;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    Request request;
    if (!parse_head(buffer.substr(0, head_end), request))
      break;
    buffer.erase(0, head_end + 4);
    // A missing header reads as an empty string, which strtoul turns into 0: no body.
    size_t body_length = std::strtoul(request.header("content-length").c_str(), nullptr, 10);
    while (buffer.size() < body_length) {
      long n = stream.read(chunk, sizeof chunk);
      if (n <= 0)
        goto done;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    request.body = buffer.substr(0, body_length);
    buffer.erase(0, body_length);
    {
      std::lock_guard guard(lock_);
      // Recorded before the handler runs, so tests see a request even while its handler is held at
      // a gate.
      requests_.push_back(request);
    }
    int now_active = ++active_;
    // Raises the peak without a lock. When the exchange fails, peak is reloaded with the current
    // value, and the loop ends as soon as another thread has stored one at least as high.
    for (int peak = peak_.load(); now_active > peak && !peak_.compare_exchange_weak(peak, now_active);) {
    }
    // Called without the lock, so handlers of several connections run at once and must guard what
    // they share.
    Response response = handler_(request);
    --active_;
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason_phrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
      head += name + ": " + value + "\r\n";
    // Streamed replies carry no Content-Length. Replies to HEAD and those with 204 or 304 end
    // after the headers, since body bytes there would be taken for the next response.
    bool streaming = response.stream_bytes > 0;
    if (streaming && response.chunked)
      head += "Transfer-Encoding: chunked\r\n\r\n";
    else if (streaming)
      head += "Connection: close\r\n\r\n";
    else if (response.status == 304 || response.status == 204 || request.method == "HEAD")
      head += "\r\n";
    else
      head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n" + response.body;
    if (!stream.write(head))
      break;
    if (streaming) {
      std::string block(65536, 'x');
      // The chunk size is written in hexadecimal: 10000 is 65536.
      if (response.chunked)
        block = "10000\r\n" + block + "\r\n";
      bool sent_all = true;
      // Sends whole blocks, so the total is rounded up: 100000 bytes asked for become two blocks,
      // 131072 bytes.
      for (size_t sent = 0; sent < response.stream_bytes && !stopping_ && sent_all; sent += 65536)
        sent_all = stream.write(block);
      if (sent_all && response.chunked)
        stream.write("0\r\n\r\n");
    }
    if (response.hold_after_body)
      response.hold_after_body->wait();
    // Without chunked coding, only the close tells the client where the body ends.
    if (streaming)
      break;
  }
done:
  ::shutdown(fd, SHUT_RDWR);
  // Erasing and closing under one lock keeps the destructor from shutting down a descriptor number
  // that the kernel has already given to something else.
  std::lock_guard guard(lock_);
  std::erase(open_fds_, fd);
  ::close(fd);
}

Response answer_when_open(Gate &gate)
{
  gate.wait();
  Response response;
  response.body = "done";
  return response;
}

} // namespace qb::test
