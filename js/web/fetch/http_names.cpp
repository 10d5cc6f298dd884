// Names of the request and response enumerations as scripts see them, and the reason
// phrases of HTTP statuses.
#include "http.h"

namespace qb::js::web {

// Turns the request and response enumerations into the text that scripts read, and HTTP statuses
// into reason phrases. The functions are plain lookups without shared state, and they return
// string literals, which callers need not free or copy. The mode, credentials and redirect texts
// match the tables request.cpp uses to read the same values from a script, so both sides must
// change together.
const char *mode_name(Mode mode)
{
  switch (mode) {
  case Mode::Cors:
    return "cors";
  case Mode::NoCors:
    return "no-cors";
  case Mode::SameOrigin:
    return "same-origin";
  case Mode::Navigate:
    return "navigate";
  }
  // Reached only by a value outside the enumeration. The switch has no default case, which lets a
  // compiler warn when a new enumerator is not handled.
  return "cors";
}

// The text also goes into the X-QB-Credentials line in http.cpp, so changing it changes what the
// network layer is told.
const char *credentials_name(Credentials credentials)
{
  switch (credentials) {
  case Credentials::Omit:
    return "omit";
  case Credentials::SameOrigin:
    return "same-origin";
  case Credentials::Include:
    return "include";
  }
  return "same-origin";
}

// Also written into the X-QB-Redirect line of each real request.
const char *redirect_name(RedirectMode redirect)
{
  switch (redirect) {
  case RedirectMode::Follow:
    return "follow";
  case RedirectMode::Error:
    return "error";
  case RedirectMode::Manual:
    return "manual";
  }
  return "follow";
}

const char *response_type_name(ResponseType type)
{
  switch (type) {
  case ResponseType::Basic:
    return "basic";
  case ResponseType::Cors:
    return "cors";
  case ResponseType::Opaque:
    return "opaque";
  case ResponseType::OpaqueRedirect:
    return "opaqueredirect";
  case ResponseType::Error:
    return "error";
  case ResponseType::Default:
    return "default";
  }
  return "default";
}

const char *http_status_text(int status)
{
  struct Phrase {
    int status;
    const char *text;
  };
  static constexpr Phrase kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {418, "I'm a teapot"},
      {422, "Unprocessable Entity"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
  };
  for (const Phrase &phrase : kPhrases)
    if (phrase.status == status)
      return phrase.text;
  // A status not in the table, such as 299 or the 0 of an opaque response, gives an empty string
  // and never null.
  return "";
}

} // namespace qb::js::web
