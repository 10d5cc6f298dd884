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
#include <vector>

namespace qb::wstest {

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
  Server();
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
  void serve(int client);
  bool handshake(int client, std::string &path);
  void echo(int client);
  bool answer(int client, const ReceivedFrame &frame);
  void record(ReceivedFrame frame);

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
