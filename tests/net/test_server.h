// A small HTTP/1.1 server on 127.0.0.1 for the network tests, optionally over TLS with
// a certificate made at test time. Each connection runs on its own thread and may carry
// several requests (keep-alive).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qb::test {

struct Request {
  std::string method;
  std::string target;                         // as sent: a path, or an absolute URL when the server is a proxy
  std::map<std::string, std::string> headers; // lower-case names; repeated headers joined by ", "
  std::string body;
  bool has(const std::string &name) const { return headers.count(name) > 0; }
  std::string header(const std::string &name) const
  {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class Gate;

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Bytes streamed after the headers instead of body, without Content-Length (the
  // connection is closed at the end); for bodies larger than the test wants to hold.
  size_t stream_bytes = 0;
  // The streamed bytes go in chunked transfer coding (ended by the last chunk).
  bool chunked = false;
  // After the body (or the streamed bytes) the handler's connection waits for this
  // gate before it ends, so that the client holds what it received meanwhile.
  Gate *hold_after_body = nullptr;
  Response &header(std::string name, std::string value)
  {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

using Handler = std::function<Response(const Request &)>;

// The self-signed certificate (and CA bundle) for 127.0.0.1 and hsts.test.
struct TestCertificate {
  std::string dir;
  std::string cert_path;
  std::string key_path;
};
const TestCertificate &test_certificate();

class Server {
public:
  explicit Server(Handler handler, bool tls = false);
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path (https:// for a TLS server).
  std::string url(const std::string &path = "/") const;
  std::vector<Request> requests() const;
  size_t request_count() const;
  // Highest number of handlers that ran at the same time.
  int peak_concurrency() const { return peak_.load(); }

private:
  void accept_loop();
  void serve(int fd);
  Handler handler_;
  bool tls_;
  void *ssl_ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  int stop_pipe_[2] = {-1, -1};
  std::thread acceptor_;
  mutable std::mutex lock_;
  std::vector<std::thread> connections_;
  std::vector<int> open_fds_;
  std::vector<Request> requests_;
  std::atomic<int> active_{0};
  std::atomic<int> peak_{0};
  std::atomic<bool> stopping_{false};
};

// A gate that handlers wait on until the test opens it.
class Gate {
public:
  void wait()
  {
    std::unique_lock guard(lock_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(guard, [this] { return open_; });
    --waiting_;
  }
  void open()
  {
    std::lock_guard guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // Blocks until at least n handlers wait (or the gate is open); false when that has
  // not happened after a generous while, so that a broken test fails instead of hanging.
  bool await_waiting(int n)
  {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(20), [this, n] { return waiting_ >= n || open_; });
  }

private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
};

// A 200 answer with the body "done", given once the gate opens.
Response answer_when_open(Gate &gate);

} // namespace qb::test
