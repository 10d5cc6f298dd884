// WHATWG URL § basic URL parser: the state machine over the input's bytes. UTF-8 input
// is handled byte by byte: every state-changing character is ASCII, and encoding the
// bytes of a non-ASCII character one by one is its UTF-8 percent-encoding.
#include "url_encode.h"
#include "url_record.h"

#include <cstddef>

namespace qb::url {

// Drives a state machine that fills a Record in place from the bytes of a URL. parse clears the
// record and starts at the scheme, optionally resolving against a base; parse_with_override starts
// at a given state and edits an existing record. Parser::run feeds the byte at the pointer, or
// kEof, to step, which passes it to code that writes fields, picks the next state and may move the
// pointer back so that a byte is read again. The states share the Context's buffer, so text left
// in it by one state is seen by the next.
void Record::clear()
{
  scheme.clear();
  username.clear();
  password.clear();
  host_kind = HostKind::none;
  host.clear();
  port = -1;
  opaque_path = false;
  path.clear();
  has_query = false;
  query.clear();
  has_fragment = false;
  fragment.clear();
}

bool Record::is_special() const
{
  return is_special_scheme(scheme);
}

bool Record::cannot_have_credentials_or_port() const
{
  return host_kind == HostKind::none || host_kind == HostKind::empty || scheme == "file";
}

// Returns -1 when the scheme has no default port, the same value a Record uses for "no port".
// "file" is special yet gets -1, so is_special_scheme names it separately.
int32_t default_port(std::string_view scheme)
{
  if (scheme == "http" || scheme == "ws")
    return 80;
  if (scheme == "https" || scheme == "wss")
    return 443;
  if (scheme == "ftp")
    return 21;
  return -1;
}

bool is_special_scheme(std::string_view scheme)
{
  return default_port(scheme) != -1 || scheme == "file";
}

namespace {

constexpr int kEof = -1;

bool is_c0_or_space(char c)
{
  return static_cast<unsigned char>(c) <= 0x20;
}
bool is_tab_or_newline(char c)
{
  return c == '\t' || c == '\n' || c == '\r';
}

bool is_windows_drive_letter(std::string_view s)
{
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// The letter pair must be the whole rest or be followed by a delimiter: "C:/x" matches, "C:x" does
// not.
bool starts_with_windows_drive_letter(std::string_view s)
{
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2)))
    return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool is_single_dot(std::string_view s)
{
  return s == "." || s == "%2e" || s == "%2E";
}

// Each dot may be written as "." or "%2e" in either case, so the possible lengths are 2, 4 and 6.
bool is_double_dot(std::string_view s)
{
  if (s.size() == 2)
    return s == "..";
  if (s.size() == 4)
    return s[0] == '.' ? (s[1] == '%' && s[2] == '2' && (s[3] | 0x20) == 'e')
                       : (s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e' && s[3] == '.');
  return s.size() == 6 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e' && s[3] == '%' && s[4] == '2' &&
         (s[5] | 0x20) == 'e';
}

// The path "/C:" of a file URL is kept when the path is shortened.
void shorten_path(Record &url)
{
  // The path is one string in which every segment follows its own "/", so cutting at the last
  // slash drops one segment: "/a/b" becomes "/a", and "/a" becomes empty.
  const std::string &p = url.path;
  if (url.scheme == "file" && p.size() == 3 && p[0] == '/' && is_ascii_alpha(p[1]) && p[2] == ':')
    return;
  size_t slash = p.rfind('/');
  if (slash != std::string::npos)
    url.path.resize(slash);
}

// Strips leading and trailing C0 controls and spaces (only for a fresh parse) and removes
// every tab and newline. Returns a view of the input itself when nothing changes.
std::string_view clean_input(std::string_view in, bool trim, std::string &scratch)
{
  if (trim) {
    while (!in.empty() && is_c0_or_space(in.front()))
      in.remove_prefix(1);
    while (!in.empty() && is_c0_or_space(in.back()))
      in.remove_suffix(1);
  }
  bool has_tab_or_newline = false;
  for (size_t i = 0; i < in.size() && !has_tab_or_newline; ++i)
    has_tab_or_newline = static_cast<unsigned char>(in[i]) <= '\r' && is_tab_or_newline(in[i]);
  if (!has_tab_or_newline)
    return in;
  // The result now views scratch, so scratch must stay untouched until the parser has finished
  // reading.
  scratch.clear();
  for (char c : in)
    if (!is_tab_or_newline(c))
      scratch.push_back(c);
  return scratch;
}

// "/", "?" and "#" end the authority, and "\\" too in a special URL.
bool is_authority_end(char b, bool special)
{
  return b == '/' || b == '?' || b == '#' || (b == '\\' && special);
}

enum class Outcome : uint8_t { go, done, fail };

class Parser {
public:
  // For an override parse, url must already hold its scheme, as special_ is taken from it here.
  Parser(Context &ctx, std::string_view input, const Record *base, Record &url, State override, bool has_override)
      : ctx_(ctx), in_(input), base_(base), url_(url), state_(override), override_(has_override)
  {
  }

  Outcome run();

private:
  // Reading past the end gives kEof, so handlers can look ahead without a bounds check. The
  // pointer is signed because it may briefly be -1.
  int at(ptrdiff_t i) const { return i < size() ? static_cast<unsigned char>(in_[i]) : kEof; }
  ptrdiff_t size() const { return static_cast<ptrdiff_t>(in_.size()); }
  std::string_view from_pointer() const { return p_ < size() ? in_.substr(p_) : std::string_view{}; }
  bool special() const { return special_; }
  void set_scheme(std::string_view scheme)
  {
    url_.scheme.assign(scheme);
    special_ = is_special_scheme(scheme);
  }
  bool is_slash(int c) const { return c == '/' || (c == '\\' && special()); }
  bool ends_authority(int c) const { return c == kEof || is_authority_end(static_cast<char>(c), special()); }
  bool base_is_file() const { return base_ && base_->scheme == "file"; }
  void copy_base_authority();
  bool start_query_or_fragment(int c);
  bool store_host(std::string_view text);
  void append_userinfo(std::string_view userinfo);

  template <typename Stop> void take_run(std::string &out, EncodeSet set, Stop stop);

  Outcome step(int c);
  Outcome scheme_start(int c);
  Outcome scheme(int c);
  Outcome scheme_complete();
  Outcome no_scheme(int c);
  Outcome relative(int c);
  Outcome relative_slash(int c);
  Outcome authority(int c);
  Outcome host(int c);
  Outcome port(int c);
  Outcome file(int c);
  Outcome file_slash(int c);
  Outcome file_host(int c);
  Outcome path_start(int c);
  Outcome path(int c);
  void end_path_segment(int c);
  Outcome opaque_path(int c);
  Outcome query(int c);

  Context &ctx_;
  std::string_view in_;
  const Record *base_;
  Record &url_;
  State state_;
  bool override_;
  ptrdiff_t p_ = 0;
  // Must be declared after url_, which its initialiser reads. Later scheme changes have to go
  // through set_scheme, or this cached value goes stale.
  bool special_ = url_.is_special(); // cached: tested for nearly every byte
};

// Appends the byte at the pointer and those after it up to the first that stop()
// accepts, encoding the ones in the set, and leaves the pointer on the last byte taken.
// The states that collect text use it so that runs of plain bytes are copied at once.
template <typename Stop> void Parser::take_run(std::string &out, EncodeSet set, Stop stop)
{
  const char *data = in_.data();
  ptrdiff_t end = size();
  // The first byte is taken without asking stop(), so the caller must have ruled out the end of
  // input and the delimiters itself.
  append_encoded(out, static_cast<unsigned char>(data[p_]), set);
  ptrdiff_t i = p_ + 1;
  while (i < end && !stop(data[i])) {
    ptrdiff_t j = i;
    while (j < end && !stop(data[j]) && !in_set(static_cast<unsigned char>(data[j]), set))
      ++j;
    out.append(data + i, static_cast<size_t>(j - i));
    // The inner loop stopped on a byte that is neither the end nor a delimiter, so it is in the
    // set and has to be encoded.
    if (j < end && !stop(data[j]))
      append_encoded(out, static_cast<unsigned char>(data[j++]), set);
    i = j;
  }
  // run() moves on by one, which then lands on the delimiter or the end.
  p_ = i - 1;
}

Outcome Parser::run()
{
  ctx_.buffer.clear();
  for (;;) {
    Outcome outcome = step(at(p_));
    if (outcome != Outcome::go)
      return outcome;
    // The end is tested after the step, so every parse that gets this far has seen kEof. A handler
    // that steps back at kEof gets it once more in its new state.
    if (p_ >= size())
      return Outcome::done;
    ++p_;
  }
}

Outcome Parser::step(int c)
{
  switch (state_) {
  case State::scheme_start:
    return scheme_start(c);
  case State::scheme:
    return scheme(c);
  case State::no_scheme:
    return no_scheme(c);
  case State::special_relative_or_authority:
  case State::special_authority_slashes:
    // Both slashes are taken here, one by this increment and one by run(). Without them, "http:x"
    // is relative to a base of the same scheme, but otherwise has x as its host.
    if (c == '/' && at(p_ + 1) == '/') {
      ++p_;
    } else if (state_ == State::special_relative_or_authority) {
      state_ = State::relative;
      --p_;
      return Outcome::go;
    } else {
      --p_;
    }
    state_ = State::special_authority_ignore_slashes;
    return Outcome::go;
  case State::path_or_authority:
    state_ = c == '/' ? State::authority : State::path;
    if (c != '/')
      --p_;
    return Outcome::go;
  case State::relative:
    return relative(c);
  case State::relative_slash:
    return relative_slash(c);
  case State::special_authority_ignore_slashes:
    if (c != '/' && c != '\\') {
      state_ = State::authority;
      --p_;
    }
    return Outcome::go;
  case State::authority:
    return authority(c);
  case State::host:
  case State::hostname:
    return host(c);
  case State::port:
    return port(c);
  case State::file:
    return file(c);
  case State::file_slash:
    return file_slash(c);
  case State::file_host:
    return file_host(c);
  case State::path_start:
    return path_start(c);
  case State::path:
    return path(c);
  case State::opaque_path:
    return opaque_path(c);
  case State::query:
    return query(c);
  case State::fragment:
    if (c != kEof)
      take_run(url_.fragment, kFragment, [](char) { return false; });
    return Outcome::go;
  }
  return Outcome::fail;
}

Outcome Parser::scheme_start(int c)
{
  if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
    ctx_.buffer.push_back(ascii_lower(static_cast<char>(c)));
    state_ = State::scheme;
    return Outcome::go;
  }
  if (override_)
    return Outcome::fail;
  state_ = State::no_scheme;
  --p_;
  return Outcome::go;
}

Outcome Parser::scheme(int c)
{
  auto is_scheme_byte = [](char b) {
    return is_ascii_alpha(b) || is_ascii_digit(b) || b == '+' || b == '-' || b == '.';
  };
  if (c != kEof && is_scheme_byte(static_cast<char>(c))) {
    // Copies the whole run at once, then steps back so that run() lands on the byte that ended it.
    while (p_ < size() && is_scheme_byte(in_[p_]))
      ctx_.buffer.push_back(ascii_lower(in_[p_++]));
    --p_;
    return Outcome::go;
  }
  if (c == ':')
    return scheme_complete();
  if (override_)
    return Outcome::fail;
  // There was no scheme after all, as in "a/b": drop the collected letters and start again, with
  // run() raising -1 to 0.
  ctx_.buffer.clear();
  state_ = State::no_scheme;
  p_ = -1;
  return Outcome::go;
}

Outcome Parser::scheme_complete()
{
  const std::string &buffer = ctx_.buffer;
  // A setter's scheme change that is not allowed ends as done with the record unchanged: no switch
  // between special and other schemes, no "file" while there are credentials or a port, and no
  // leaving "file" with an empty host.
  if (override_) {
    if (special() != is_special_scheme(buffer))
      return Outcome::done;
    if ((url_.includes_credentials() || url_.port != -1) && buffer == "file")
      return Outcome::done;
    if (url_.scheme == "file" && url_.host_kind == HostKind::empty)
      return Outcome::done;
  }
  set_scheme(buffer);
  if (override_) {
    // A port that is the new scheme's default is dropped: 443 disappears when the scheme becomes
    // "https".
    if (url_.port == default_port(url_.scheme))
      url_.port = -1;
    return Outcome::done;
  }
  ctx_.buffer.clear();
  if (url_.scheme == "file") {
    state_ = State::file;
  } else if (special() && base_ && base_->scheme == url_.scheme) {
    state_ = State::special_relative_or_authority;
  } else if (special()) {
    state_ = State::special_authority_slashes;
  } else if (at(p_ + 1) == '/') {
    state_ = State::path_or_authority;
    ++p_;
  } else {
    url_.opaque_path = true;
    url_.path.clear();
    state_ = State::opaque_path;
  }
  return Outcome::go;
}

Outcome Parser::no_scheme(int c)
{
  // Without a base the input had to be absolute. A base with an opaque path can take nothing but a
  // new fragment.
  if (!base_ || (base_->opaque_path && c != '#'))
    return Outcome::fail;
  if (base_->opaque_path) {
    set_scheme(base_->scheme);
    url_.opaque_path = true;
    url_.path = base_->path;
    url_.has_query = base_->has_query;
    url_.query = base_->query;
    url_.has_fragment = true;
    url_.fragment.clear();
    state_ = State::fragment;
    return Outcome::go;
  }
  state_ = base_->scheme == "file" ? State::file : State::relative;
  --p_;
  return Outcome::go;
}

// "?" starts an empty query, "#" an empty fragment; false for any other c.
bool Parser::start_query_or_fragment(int c)
{
  if (c != '?' && c != '#')
    return false;
  bool query = c == '?';
  (query ? url_.has_query : url_.has_fragment) = true;
  (query ? url_.query : url_.fragment).clear();
  state_ = query ? State::query : State::fragment;
  return true;
}

void Parser::copy_base_authority()
{
  url_.username = base_->username;
  url_.password = base_->password;
  url_.host_kind = base_->host_kind;
  url_.host = base_->host;
  url_.port = base_->port;
}

Outcome Parser::relative(int c)
{
  set_scheme(base_->scheme);
  if (is_slash(c)) {
    state_ = State::relative_slash;
    return Outcome::go;
  }
  // Starts from the base and then undoes what the input replaces. Empty input or "#" keeps the
  // base's path and query; the base's fragment is not copied.
  copy_base_authority();
  url_.path = base_->path;
  url_.has_query = base_->has_query;
  url_.query = base_->query;
  if (start_query_or_fragment(c)) {
    // the base's query is replaced
  } else if (c != kEof) {
    url_.has_query = false;
    url_.query.clear();
    // Removes the base's last segment: "c" against the path "/a/b" gives "/a/c".
    shorten_path(url_);
    state_ = State::path;
    --p_;
  }
  return Outcome::go;
}

Outcome Parser::relative_slash(int c)
{
  // For a special scheme two slashes of either kind start a new host; for others "//" does, and a
  // single slash keeps the base's authority and replaces the path.
  if (is_slash(c) && special()) {
    state_ = State::special_authority_ignore_slashes;
  } else if (c == '/') {
    state_ = State::authority;
  } else {
    copy_base_authority();
    state_ = State::path;
    --p_;
  }
  return Outcome::go;
}

// The authority is scanned once: everything before its last "@" is the user-info (an
// earlier "@" is part of it, encoded as %40), the rest is reparsed as the host.
Outcome Parser::authority(int c)
{
  if (c == kEof) {
    --p_;
    state_ = State::host;
    return Outcome::go;
  }
  bool sp = special();
  ptrdiff_t end = p_, last_at = -1;
  for (; end < size() && !is_authority_end(in_[end], sp); ++end)
    if (in_[end] == '@')
      last_at = end;
  if (last_at < 0) {
    --p_;
  } else {
    if (last_at + 1 == end)
      return Outcome::fail; // credentials without a host
    append_userinfo(in_.substr(p_, last_at - p_));
    // run() steps over the "@", so the host state starts at the byte after it.
    p_ = last_at;
  }
  state_ = State::host;
  return Outcome::go;
}

// The first ":" separates the password; every other byte, "@" and later ":" included,
// is encoded with the userinfo set.
void Parser::append_userinfo(std::string_view userinfo)
{
  size_t colon = userinfo.find(':');
  append_encoded(url_.username, userinfo.substr(0, colon), kUserinfo);
  if (colon != std::string_view::npos)
    append_encoded(url_.password, userinfo.substr(colon + 1), kUserinfo);
}

// The host goes through a separate string because parse_host may alter its output before failing;
// this way a setter with a bad host leaves the old one in place.
bool Parser::store_host(std::string_view text)
{
  if (!parse_host(ctx_, text, !special(), ctx_.host_result, url_.host_kind))
    return false;
  url_.host.assign(ctx_.host_result);
  return true;
}

// The host ends at a ":" outside brackets or at the end of the authority; it is parsed
// straight from the input.
Outcome Parser::host(int)
{
  // A file URL has its own host rules, without a port and with "localhost" emptied, so a setter is
  // sent there.
  if (override_ && url_.scheme == "file") {
    --p_;
    state_ = State::file_host;
    return Outcome::go;
  }
  bool sp = special(), inside_brackets = false;
  ptrdiff_t end = p_;
  for (; end < size() && !is_authority_end(in_[end], sp); ++end) {
    char b = in_[end];
    if (b == ':' && !inside_brackets)
      break;
    // Colons inside brackets belong to an IPv6 address: in "[::1]:80" the host ends at the last
    // colon.
    if (b == '[' || b == ']')
      inside_brackets = b == '[';
  }
  std::string_view text = in_.substr(p_, end - p_);
  if (end < size() && in_[end] == ':') {
    // A port needs a host before it, and a hostname setter accepts no port at all.
    if (text.empty() || state_ == State::hostname || !store_host(text))
      return Outcome::fail;
    p_ = end;
    state_ = State::port;
    return Outcome::go;
  }
  if (sp && text.empty())
    return Outcome::fail;
  // An empty host set on a URL that still has credentials or a port is refused, since neither can
  // stand without a host.
  if (override_ && text.empty() && (url_.includes_credentials() || url_.port != -1))
    return Outcome::fail;
  if (!store_host(text))
    return Outcome::fail;
  // Steps back so that path_start sees the delimiter itself, or kEof.
  p_ = end - 1;
  state_ = State::path_start;
  return override_ ? Outcome::done : Outcome::go;
}

Outcome Parser::port(int c)
{
  std::string &buffer = ctx_.buffer;
  if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
    buffer.push_back(static_cast<char>(c));
    return Outcome::go;
  }
  // With an override any byte ends the number, so a setter given "80x" stores 80; in a full parse
  // the "x" is an error.
  if (ends_authority(c) || override_) {
    if (!buffer.empty()) {
      int64_t value = 0;
      for (char d : buffer) {
        value = value * 10 + (d - '0');
        // Testing after each digit keeps value small, however many digits there are.
        if (value > 65535)
          return Outcome::fail;
      }
      url_.port = value == default_port(url_.scheme) ? -1 : static_cast<int32_t>(value);
      buffer.clear();
    }
    if (override_)
      return Outcome::done;
    state_ = State::path_start;
    --p_;
    return Outcome::go;
  }
  return Outcome::fail;
}

Outcome Parser::file(int c)
{
  set_scheme("file");
  url_.host_kind = HostKind::empty;
  url_.host.clear();
  if (c == '/' || c == '\\') {
    state_ = State::file_slash;
    return Outcome::go;
  }
  if (base_is_file()) {
    url_.host_kind = base_->host_kind;
    url_.host = base_->host;
    url_.path = base_->path;
    url_.has_query = base_->has_query;
    url_.query = base_->query;
    if (start_query_or_fragment(c) || c == kEof)
      return Outcome::go;
    url_.has_query = false;
    url_.query.clear();
    // A drive letter in the input replaces the base's path completely; otherwise the last segment
    // goes, as in relative().
    if (!starts_with_windows_drive_letter(from_pointer()))
      shorten_path(url_);
    else
      url_.path.clear();
  }
  state_ = State::path;
  --p_;
  return Outcome::go;
}

Outcome Parser::file_slash(int c)
{
  if (c == '/' || c == '\\') {
    state_ = State::file_host;
    return Outcome::go;
  }
  if (base_is_file()) {
    url_.host_kind = base_->host_kind;
    url_.host = base_->host;
    const std::string &bp = base_->path;
    bool base_drive =
        bp.size() >= 3 && bp[0] == '/' && is_ascii_alpha(bp[1]) && bp[2] == ':' && (bp.size() == 3 || bp[3] == '/');
    // A path from the root stays on the base's drive: "/x" against "/C:/a" gives "/C:/x", unless
    // the input names a drive of its own.
    if (!starts_with_windows_drive_letter(from_pointer()) && base_drive)
      url_.path.append(bp, 0, 3);
  }
  state_ = State::path;
  --p_;
  return Outcome::go;
}

Outcome Parser::file_host(int c)
{
  std::string &buffer = ctx_.buffer;
  if (!(c == kEof || c == '/' || c == '\\' || c == '?' || c == '#')) {
    buffer.push_back(static_cast<char>(c));
    return Outcome::go;
  }
  --p_;
  if (!override_ && is_windows_drive_letter(buffer)) {
    // The buffer is a drive letter, not a host: reparse it as the path.
    state_ = State::path;
    return Outcome::go;
  }
  if (buffer.empty()) {
    url_.host_kind = HostKind::empty;
    url_.host.clear();
  } else {
    if (!store_host(buffer))
      return Outcome::fail;
    // Tested on the parsed host, so "LOCALHOST" is emptied too.
    if (url_.host == "localhost") {
      url_.host_kind = HostKind::empty;
      url_.host.clear();
    }
  }
  if (override_)
    return Outcome::done;
  buffer.clear();
  state_ = State::path_start;
  return Outcome::go;
}

Outcome Parser::path_start(int c)
{
  if (special()) {
    state_ = State::path;
    if (c != '/' && c != '\\')
      --p_;
  } else if (!override_ && start_query_or_fragment(c)) {
    // the path stays empty
  } else if (c != kEof) {
    state_ = State::path;
    if (c != '/')
      --p_;
  } else if (override_ && !url_.has_host()) {
    url_.path.push_back('/');
  }
  return Outcome::go;
}

Outcome Parser::path(int c)
{
  // In a setter "?" and "#" are ordinary path bytes, and the path set encodes them as %3F and %23.
  bool ends_segment = c == kEof || c == '/' || (c == '\\' && special()) || (!override_ && (c == '?' || c == '#'));
  if (!ends_segment) {
    bool backslash_ends = special(), marks_end = !override_;
    take_run(ctx_.buffer, kPath, [backslash_ends, marks_end](char b) {
      return b == '/' || (b == '\\' && backslash_ends) || (marks_end && (b == '?' || b == '#'));
    });
    return Outcome::go;
  }
  end_path_segment(c);
  start_query_or_fragment(c);
  return Outcome::go;
}

// Adds the buffered segment to the path, resolving dot segments on the way, and empties the buffer
// for the next one.
void Parser::end_path_segment(int c)
{
  std::string &buffer = ctx_.buffer;
  bool slash = c == '/' || (c == '\\' && special());
  if (is_double_dot(buffer)) {
    shorten_path(url_);
    // A dot segment at the end leaves an empty last segment: "/a/b/.." becomes "/a/", while in
    // "/a/b/../c" the slash comes with "c".
    if (!slash)
      url_.path.push_back('/');
  } else if (is_single_dot(buffer)) {
    if (!slash)
      url_.path.push_back('/');
  } else {
    // Just the first segment of a file path can be a drive letter; "C|" is rewritten to "C:", the
    // form shorten_path looks for.
    if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer))
      buffer[1] = ':';
    url_.path.push_back('/');
    url_.path.append(buffer);
  }
  buffer.clear();
}

Outcome Parser::opaque_path(int c)
{
  if (start_query_or_fragment(c)) {
    // the opaque path ends
  } else if (c == ' ') {
    // Just a space directly before "?" or "#" is encoded: of two spaces there, the first stays and
    // the second becomes "%20".
    int next = at(p_ + 1);
    url_.path.append(next == '?' || next == '#' ? "%20" : " ");
  } else if (c != kEof) {
    take_run(url_.path, kC0Control, [](char b) { return b == '?' || b == '#' || b == ' '; });
  }
  return Outcome::go;
}

Outcome Parser::query(int c)
{
  // A setter's "#" does not end the query; it falls through to take_run and is encoded as %23.
  if ((!override_ && c == '#') || c == kEof) {
    start_query_or_fragment(c);
    return Outcome::go;
  }
  bool marks_end = !override_;
  // Special schemes also encode the apostrophe, as %27.
  take_run(url_.query, special() ? kSpecialQuery : kQuery, [marks_end](char b) { return marks_end && b == '#'; });
  return Outcome::go;
}

} // namespace

// url is cleared first, so base must be a different record. On false, url may be partly filled and
// should not be used.
bool parse(Context &ctx, std::string_view input, const Record *base, Record &url)
{
  url.clear();
  std::string_view cleaned = clean_input(input, true, ctx.input);
  return Parser(ctx, cleaned, base, url, State::scheme_start, false).run() == Outcome::done;
}

// Does not clear the record or trim spaces, though tabs and newlines are still removed. True can
// also mean that a refused scheme change left the record as it was.
bool parse_with_override(Context &ctx, std::string_view input, Record &url, State override)
{
  std::string_view cleaned = clean_input(input, false, ctx.input);
  return Parser(ctx, cleaned, nullptr, url, override, true).run() == Outcome::done;
}

} // namespace qb::url
