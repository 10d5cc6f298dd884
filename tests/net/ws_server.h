// A WebSocket server on 127.0.0.1 for the client tests. It answers the opening
// handshake and echoes messages; text messages that start with a command make it send
// something else (fragments, pings, close frames, malformed frames). It records every
// frame it receives.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace qb::wstest {

// One accepted connection, over TLS when ssl is set.
struct Stream {
  int fd = -1;
  SSL *ssl = nullptr;
};

struct ReceivedFrame {
  bool fin = false;
  uint8_t opcode = 0;
  bool masked = false;
  std::string payload; // unmasked
};

// Paths the server understands:
//   /echo         the echo server with its commands (see ws_server.cpp)
//   /status200    answers the upgrade with "200 OK"
//   /bad-accept   answers 101 with a wrong Sec-WebSocket-Accept
//   /silent       accepts the connection and never answers
class Server {
public:
  // With tls, the server speaks wss: with the test certificate.
  explicit Server(bool tls = false);
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  std::string url(const std::string &path = "/echo") const;
  int port() const { return port_; }

  // The head of the last upgrade request (request line and headers).
  std::string last_request();
  // The head of the last CONNECT request (the server also serves as a proxy).
  std::string last_connect();
  std::vector<ReceivedFrame> frames();
  // Waits (up to ten seconds) until a frame with this opcode has arrived.
  bool wait_for_frame(uint8_t opcode);
  // Waits (up to ten seconds) until the client's connection has been closed.
  bool wait_for_disconnect();

private:
  void accept_loop();
  void serve(Stream &client);
  bool handshake(Stream &client, std::string &path);
  void echo(Stream &client);
  bool answer(Stream &client, const ReceivedFrame &frame);
  void record(ReceivedFrame frame);

  bool tls_ = false;
  SSL_CTX *ssl_ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string last_request_;
  std::string last_connect_;
  std::vector<ReceivedFrame> frames_;
  int open_connections_ = 0;
  int served_connections_ = 0;
};

} // namespace qb::wstest
