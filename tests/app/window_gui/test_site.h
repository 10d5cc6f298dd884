// A loopback site of fixed pages for the window tests, and what the browser asked it.
#pragma once

#include "test_server.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>

// An HTML response.
qb::test::Response html(const std::string &body);
// A response offered for download under `filename` (as the header writes it).
qb::test::Response attachment(const std::string &content_type, const std::string &filename, const std::string &body);

// A server of fixed pages by path; a page named by its path without the query also
// answers requests with one (a GET form's submission); anything else is a 404.
class Site {
public:
  explicit Site(std::map<std::string, qb::test::Response> pages, bool tls = false);
  std::string url(const std::string &path) const { return server_.url(path); }
  size_t count(const std::string &path) const;
  bool requested(const std::string &path) const { return count(path) > 0; }
  // The first request whose target starts with `prefix`, waiting for it a while.
  std::optional<qb::test::Request> wait_for(const std::string &prefix,
                                            std::chrono::milliseconds patience = std::chrono::seconds(20)) const;

private:
  qb::test::Response answer(const qb::test::Request &request) const;
  std::map<std::string, qb::test::Response> pages_;
  qb::test::Server server_;
};
