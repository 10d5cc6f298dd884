/*
 * Answers the requests of two loopback origins, choosing the response by the request target and
 * falling back to 404. The page origin is started first, because the callback of the other origin
 * needs its URL to name the allowed origin in the CORS headers. The page callback also uses the
 * gate through a plain pointer, so the gate has to exist before that server and outlive it.
 */
#include "web_servers.h"

namespace qb::test {

namespace {

Response text(int status, const std::string &body)
{
  Response response;
  response.status = status;
  response.body = body;
  response.header("Content-Type", "text/plain");
  return response;
}

Response page_answer(const Request &request, Gate &gate)
{
  const std::string &path = request.target;
  // A prefix match, so that '/echo?a' is answered too; paths compared with == must arrive without
  // a query.
  if (path.rfind("/echo", 0) == 0) {
    Response response = text(200, request.method + "|" + request.header("content-type") + "|" +
                                      request.header("cookie") + "|" + request.body);
    return response.header("Set-Cookie", "echo=1").header("X-Custom", "yes");
  }
  if (path == "/redirect") {
    Response response = text(302, "");
    return response.header("Location", "/echo");
  }
  if (path == "/set-cookie")
    return text(200, "set").header("Set-Cookie", "s=1; Path=/");
  // The number starts after the 8 characters of "/status/", so "/status/404" gives 404. Text that
  // is not a number gives 0.
  if (path.rfind("/status/", 0) == 0)
    return text(std::atoi(path.c_str() + 8), "status");
  // This request is not answered until a test opens the gate, which is how tests keep a request in
  // flight.
  if (path == "/held") {
    gate.wait();
    return text(200, "done");
  }
  if (path.rfind("/big/", 0) == 0) {
    Response response;
    // Only the size is set and `body` stays empty, so a large answer needs no string of that
    // length here.
    response.stream_bytes = std::strtoul(path.c_str() + 5, nullptr, 10);
    response.header("Content-Type", "application/octet-stream");
    return response;
  }
  return text(404, "not found");
}

Response other_answer(const Request &request, const std::string &origin)
{
  const std::string &path = request.target;
  if (path == "/open")
    return text(200, "open")
        .header("Access-Control-Allow-Origin", "*")
        .header("X-Hidden", "h")
        .header("X-Visible", "v")
        .header("Access-Control-Expose-Headers", "X-Visible");
  if (path == "/closed")
    return text(200, "closed");
  // The exact origin is named because browsers refuse "*" for a request with credentials;
  // '/star-cred' provides that refused combination.
  if (path == "/cred")
    return text(200, "cookie=" + request.header("cookie"))
        .header("Access-Control-Allow-Origin", origin)
        .header("Access-Control-Allow-Credentials", "true");
  if (path == "/star-cred")
    return text(200, "x").header("Access-Control-Allow-Origin", "*").header("Access-Control-Allow-Credentials", "true");
  if (path == "/set-cookie")
    return text(200, "set")
        .header("Set-Cookie", "c=1; Path=/")
        .header("Access-Control-Allow-Origin", origin)
        .header("Access-Control-Allow-Credentials", "true");
  if (path == "/preflight" || path == "/no-put") {
    if (request.method == "OPTIONS") {
      Response response = text(204, "");
      response.header("Access-Control-Allow-Origin", origin);
      if (path == "/preflight")
        response.header("Access-Control-Allow-Methods", "PUT")
            .header("Access-Control-Allow-Headers", "X-Custom, Content-Type");
      else
        response.header("Access-Control-Allow-Methods", "GET");
      return response;
    }
    // The real request needs the allow header as well, since a passed preflight alone does not
    // make the answer readable.
    return text(200, request.method + "|" + request.body).header("Access-Control-Allow-Origin", origin);
  }
  return text(404, "not found");
}

} // namespace

WebServers::WebServers() : gate(std::make_unique<Gate>())
{
  Gate *held = gate.get();
  page = std::make_unique<Server>([held](const Request &request) { return page_answer(request, *held); });
  // The callback keeps its own copy of this string, as the local ends with the constructor.
  std::string origin = page->url("");
  other = std::make_unique<Server>([origin](const Request &request) { return other_answer(request, origin); });
}

} // namespace qb::test
