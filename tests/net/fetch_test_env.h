// Shared set-up of the network tests: private XDG directories (made before GLib reads
// them), no proxy from the environment, the test certificate as the CA bundle, and a
// started network layer with its configuration and disk cache.
#pragma once

#include "qb_fetch.h"

#include <gtest/gtest.h>

#include <string>

namespace qb::test {

// The private home of this test program (holds the XDG directories).
const std::string &test_home();

class NetTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Shuts the network layer down and starts it again, as a new run of the browser would.
  void restart();
  // Sets (or with NULL removes) an environment variable while the network layer is
  // down: its start-up thread reads the environment, which must not change under it.
  void set_environment(const char *name, const char *value);
};

// Owns a response.
struct ResponsePtr {
  qb_response *value = nullptr;
  ResponsePtr() = default;
  explicit ResponsePtr(qb_response *response) : value(response) {}
  ResponsePtr(const ResponsePtr &) = delete;
  ResponsePtr(ResponsePtr &&other) noexcept : value(other.value) { other.value = nullptr; }
  ~ResponsePtr() { qb_response_free(value); }
  qb_response *operator->() const { return value; }
  explicit operator bool() const { return value != nullptr; }
  std::string body() const { return std::string(reinterpret_cast<const char *>(value->body->data), value->body->len); }
};

// A blocking fetch through the core; fails the test on a NULL response.
ResponsePtr fetch(const std::string &url, const char *initiator = nullptr, const char *method = nullptr,
                  const std::string &body = {}, std::initializer_list<const char *> headers = {});

} // namespace qb::test
