/*
 * Serves a fixed map of pages and lets a test look back at what was requested. The server calls
 * answer for each request, while count and wait_for read the server's own record of them.
 */
#include "test_site.h"

#include <chrono>
#include <thread>

using qb::test::Request;
using qb::test::Response;

qb::test::Response html(const std::string &body)
{
  Response response;
  response.header("Content-Type", "text/html; charset=utf-8");
  response.body = body;
  return response;
}

qb::test::Response attachment(const std::string &content_type, const std::string &filename, const std::string &body)
{
  Response response;
  response.header("Content-Type", content_type);
  response.header("Content-Disposition", "attachment; filename=" + filename);
  response.body = body;
  return response;
}

// The callback holds `this` and reads pages_, which is declared before server_ and so is filled
// before the server exists.
Site::Site(std::map<std::string, Response> pages, bool tls)
    : pages_(std::move(pages)), server_([this](const Request &request) { return answer(request); }, tls)
{
}

size_t Site::count(const std::string &path) const
{
  size_t n = 0;
  // Compares the whole target, so "/a?x=1" does not count for "/a".
  for (const Request &request : server_.requests())
    n += request.target == path;
  return n;
}

std::optional<Request> Site::wait_for(const std::string &prefix, std::chrono::milliseconds patience) const
{
  auto end = std::chrono::steady_clock::now() + patience;
  // Looks at least once, even with no patience.
  do {
    for (const Request &request : server_.requests())
      if (request.target.compare(0, prefix.size(), prefix) == 0)
        return request;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

Response Site::answer(const Request &request) const
{
  auto it = pages_.find(request.target);
  // The exact target goes first, then "/form?q=1" is tried as "/form".
  if (it == pages_.end())
    it = pages_.find(request.target.substr(0, request.target.find('?')));
  if (it != pages_.end())
    return it->second;
  Response missing;
  missing.status = 404;
  return missing;
}
