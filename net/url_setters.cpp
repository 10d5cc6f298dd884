// WHATWG URL § URL class: the setters, which rerun the parser from a later state on
// an existing record.
#include "url_encode.h"
#include "url_record.h"

#include <string>

namespace qb::url {

namespace {

// The search and hash setters: "" removes the component, a leading marker is dropped.
void set_query_or_fragment(Context &ctx, Record &url, std::string_view value, bool query)
{
  // References into the record, so the code below serves both components.
  bool &present = query ? url.has_query : url.has_fragment;
  std::string &text = query ? url.query : url.fragment;
  text.clear();
  if (value.empty()) {
    present = false;
    return;
  }
  if (value.front() == (query ? '?' : '#'))
    value.remove_prefix(1);
  present = true;
  parse_with_override(ctx, value, url, query ? State::query : State::fragment);
}

void set_credential(Record &url, std::string_view value, std::string &field)
{
  // A record that may not carry credentials is left unchanged, without an error.
  if (url.cannot_have_credentials_or_port())
    return;
  // An empty value therefore removes the credential.
  field.clear();
  append_encoded(field, value, kUserinfo);
}

} // namespace

bool set_component(Context &ctx, Record &url, Component which, std::string_view value)
{
  switch (which) {
  case Component::href: {
    // Parsing into a separate record keeps url intact when the new value fails.
    Record parsed;
    if (!parse(ctx, value, nullptr, parsed))
      return false;
    url = std::move(parsed);
    return true;
  }
  case Component::protocol: {
    std::string with_colon(value);
    // The scheme state ends at a colon, so "https" needs one added. For "https:" the second colon
    // does no harm, since the parser stops at the first.
    with_colon.push_back(':');
    parse_with_override(ctx, with_colon, url, State::scheme_start);
    return true;
  }
  case Component::username:
    set_credential(url, value, url.username);
    return true;
  case Component::password:
    set_credential(url, value, url.password);
    return true;
  case Component::host:
  case Component::hostname:
    if (!url.opaque_path)
      parse_with_override(ctx, value, url, which == Component::host ? State::host : State::hostname);
    return true;
  case Component::port:
    // Checked before the empty value too, so such a record is never touched.
    if (url.cannot_have_credentials_or_port())
      return true;
    if (value.empty())
      url.port = -1;
    else
      parse_with_override(ctx, value, url, State::port);
    return true;
  case Component::pathname:
    if (url.opaque_path)
      return true;
    // The old path must go first, because the parser adds segments to the path it finds.
    url.path.clear();
    parse_with_override(ctx, value, url, State::path_start);
    return true;
  case Component::search:
    set_query_or_fragment(ctx, url, value, true);
    return true;
  case Component::hash:
    set_query_or_fragment(ctx, url, value, false);
    return true;
  }
  return true;
}

} // namespace qb::url
