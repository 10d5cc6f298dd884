// WHATWG URL § URL serializing, origins, and the getters of the URL interface.
#include "url_record.h"

#include <string>

namespace qb::url {

// Turns a parsed Record back into text: the whole URL, its path, its origin, or one component as
// the URL interface's getters give it. Each function appends to out and leaves url unchanged, so a
// caller that wants the result alone must clear out first. The href getter goes through
// serialize(), which shares serialize_path() with the pathname getter. serialize_origin() alone
// needs a Context, because it parses the URL inside a blob: URL.
void serialize_path(const Record &url, std::string &out)
{
  out.append(url.path);
}

void serialize(const Record &url, std::string &out, bool exclude_fragment)
{
  out.append(url.scheme).push_back(':');
  if (url.has_host()) {
    out.append("//");
    if (url.includes_credentials()) {
      out.append(url.username);
      // A password without a user name still gets its colon: ":pw@"; a user name alone gives
      // "user@".
      if (!url.password.empty())
        out.append(":").append(url.password);
      out.push_back('@');
    }
    out.append(url.host);
    if (url.port >= 0)
      out.append(":").append(std::to_string(url.port));
  } else if (!url.opaque_path && url.path.size() > 1 && url.path[0] == '/' && url.path[1] == '/') {
    // A path whose first segment is empty would read as an authority.
    out.append("/.");
  }
  serialize_path(url, out);
  // The flag decides, not the text: a query that is present but empty still writes its "?".
  if (url.has_query)
    out.append("?").append(url.query);
  if (!exclude_fragment && url.has_fragment)
    out.append("#").append(url.fragment);
}

void serialize_origin(Context &ctx, const Record &url, std::string &out)
{
  if (url.scheme == "blob") {
    // The origin of a blob: URL is that of the URL in its path, for http(s) only.
    Record inner;
    if (parse(ctx, url.path, nullptr, inner) && (inner.scheme == "http" || inner.scheme == "https")) {
      serialize_origin(ctx, inner, out);
      return;
    }
    out.append("null");
    return;
  }
  if (!url.is_special() || url.scheme == "file") {
    out.append("null");
    return;
  }
  out.append(url.scheme).append("://").append(url.host);
  if (url.port >= 0)
    out.append(":").append(std::to_string(url.port));
}

void get_component(const Record &url, Component which, std::string &out)
{
  switch (which) {
  case Component::href:
    serialize(url, out);
    return;
  case Component::protocol:
    out.append(url.scheme).push_back(':');
    return;
  case Component::username:
    out.append(url.username);
    return;
  case Component::password:
    out.append(url.password);
    return;
  case Component::host:
    out.append(url.host);
    if (url.has_host() && url.port >= 0)
      out.append(":").append(std::to_string(url.port));
    return;
  case Component::hostname:
    out.append(url.host);
    return;
  case Component::port:
    if (url.port >= 0)
      out.append(std::to_string(url.port));
    return;
  case Component::pathname:
    serialize_path(url, out);
    return;
  case Component::search:
    // Unlike in serialize(), an empty query yields "" here, without the "?".
    if (url.has_query && !url.query.empty())
      out.append("?").append(url.query);
    return;
  case Component::hash:
    if (url.has_fragment && !url.fragment.empty())
      out.append("#").append(url.fragment);
    return;
  }
}

} // namespace qb::url
