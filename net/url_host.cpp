// WHATWG URL § host parsing: IPv6 and IPv4 addresses, opaque hosts, and domains through
// UTS #46 (ICU) with the options the URL Standard asks for.
#include "url_encode.h"
#include "url_record.h"

#include <glib.h>
#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <optional>

namespace qb::url {

// Turns the host text of a URL into the normalised form kept in a record and reports its kind.
// parse_host picks the route: a leading "[" means IPv6, an opaque host is checked and
// percent-encoded, and other input is decoded, mapped to ASCII and then read as an IPv4 address or
// a domain. The Context carries the ICU handle, opened on first need and closed here, and the
// scratch strings, so two parses must not use one Context at the same time. domain_to_unicode goes
// the other way through the same ICU helper.
Context::~Context()
{
  if (idna)
    uidna_close(idna);
}

namespace {

// UTS #46 with CheckHyphens=false and VerifyDnsLength=false: ICU always reports these,
// so they are dropped from its error bits.
constexpr uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                        UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                        UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

UIDNA *idna_for(Context &ctx)
{
  // A failed open leaves the handle null, so the next call tries again; a successful one is reused
  // for the life of the Context.
  if (!ctx.idna) {
    UErrorCode err = U_ZERO_ERROR;
    // Transitional=false, CheckBidi=true, CheckJoiners=true, UseSTD3ASCIIRules=false.
    uint32_t options =
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
    UIDNA *made = uidna_openUTS46(options, &err);
    if (U_FAILURE(err)) {
      if (made)
        uidna_close(made);
      return nullptr;
    }
    ctx.idna = made;
  }
  return ctx.idna;
}

using IdnaCall = int32_t (*)(const UIDNA *, const char *, int32_t, char *, int32_t, UIDNAInfo *, UErrorCode *);

// in must not point into out, because out is resized before ICU reads in. After false, out holds
// leftovers that callers have to ignore.
bool run_idna(Context &ctx, IdnaCall call, std::string_view in, std::string &out)
{
  UIDNA *idna = idna_for(ctx);
  // ICU takes int32_t lengths; the limit keeps both the input length and the doubled first guess
  // below within that range.
  if (!idna || in.size() > INT32_MAX / 4)
    return false;
  out.resize(std::max<size_t>(in.size() * 2 + 16, out.capacity()));
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = call(idna, in.data(), static_cast<int32_t>(in.size()), out.data(), static_cast<int32_t>(out.size()),
                     &info, &err);
    // On overflow ICU returns the length it needs, so the second attempt runs with a buffer of
    // that size.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<size_t>(n));
      continue;
    }
    // ICU reports trouble in two places: err for a failed call, info.errors for a name that breaks
    // the IDNA rules. Both have to be tested.
    if (U_FAILURE(err) || (info.errors & ~kIgnoredIdnaErrors) != 0)
      return false;
    out.resize(static_cast<size_t>(n));
    return true;
  }
  return false;
}

enum HostByte : uint8_t { kForbiddenHost = 1, kForbiddenDomain = 2 };

constexpr std::array<uint8_t, 256> make_host_byte_table()
{
  std::array<uint8_t, 256> t{};
  // The length 17 is given explicitly because the list starts with a NUL, which would otherwise
  // end the string at once.
  for (unsigned char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17))
    t[c] = kForbiddenHost | kForbiddenDomain;
  // Control characters are refused in domains, but in opaque hosts those not listed above pass and
  // are percent-encoded by parse_opaque_host.
  for (int c = 0; c < 0x20; ++c)
    t[c] |= kForbiddenDomain;
  t['%'] |= kForbiddenDomain;
  t[0x7F] |= kForbiddenDomain;
  return t;
}

constexpr std::array<uint8_t, 256> kHostBytes = make_host_byte_table();

bool is_forbidden_host_byte(unsigned char c)
{
  return kHostBytes[c] & kForbiddenHost;
}
bool is_forbidden_domain_byte(unsigned char c)
{
  return kHostBytes[c] & kForbiddenDomain;
}

// WHATWG URL § IPv4 number parser; nullopt on failure. Values beyond 2^32 saturate.
std::optional<uint64_t> parse_ipv4_number(std::string_view s)
{
  if (s.empty())
    return std::nullopt;
  int radix = 10;
  // A bare "0x" leaves no digits after the prefix and yields 0, while "0" alone is too short for
  // either prefix and is read as decimal.
  if (s.size() >= 2 && s[0] == '0' && (s[1] | 0x20) == 'x') {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : s) {
    bool ok = radix == 16 ? is_ascii_hex(c) : (c >= '0' && c < '0' + radix);
    if (!ok)
      return std::nullopt;
    // The cap keeps long digit runs from wrapping around to a small number. It lies above 2^32,
    // the largest limit parse_ipv4 compares with, so a capped value is still refused there.
    value = std::min<uint64_t>(value * radix + hex_value(c), uint64_t{1} << 40);
  }
  return value;
}

// Splits at dots, dropping one trailing empty label.
size_t split_labels(std::string_view s, std::array<std::string_view, 5> &parts, bool &too_many)
{
  size_t n = 0;
  too_many = false;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    std::string_view label = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // "1.2." gives two labels, but an empty string still gives one empty label, because n is 0
    // then. Empty labels in the middle are kept and make parse_ipv4 fail.
    if (dot == std::string_view::npos && label.empty() && n > 0)
      break; // trailing dot
    if (n == parts.size()) {
      too_many = true;
      return n;
    }
    parts[n++] = label;
    if (dot == std::string_view::npos)
      break;
    start = dot + 1;
  }
  return n;
}

// Decides whether a host must be an IPv4 address. Once this is true a bad number fails the whole
// host: "a.09" ends in digits and so is refused, not kept as a domain.
bool ends_in_a_number(std::string_view s)
{
  if (!s.empty() && s.back() == '.')
    s.remove_suffix(1);
  size_t dot = s.rfind('.');
  std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (last.empty())
    return false;
  bool all_digits = true;
  for (char c : last)
    all_digits = all_digits && is_ascii_digit(c);
  return all_digits || parse_ipv4_number(last).has_value();
}

bool parse_ipv4(std::string_view s, std::string &out)
{
  std::array<std::string_view, 5> parts;
  bool too_many = false;
  size_t n = split_labels(s, parts, too_many);
  if (too_many || n > 4)
    return false;
  uint64_t address = 0;
  for (size_t i = 0; i < n; ++i) {
    std::optional<uint64_t> v = parse_ipv4_number(parts[i]);
    if (!v)
      return false;
    if (i + 1 < n) {
      if (*v > 255)
        return false;
      address += *v << (8 * (3 - i));
    } else {
      // The last number fills all the bytes the earlier ones left. In "1.256" n is 2, the limit is
      // 2^24, and the result is 1.0.1.0.
      if (*v >= (uint64_t{1} << (8 * (5 - n))))
        return false;
      address += *v;
    }
  }
  out.clear();
  for (int i = 3; i >= 0; --i) {
    out.append(std::to_string((address >> (8 * i)) & 0xFF));
    if (i > 0)
      out.push_back('.');
  }
  return true;
}

// The dotted IPv4 tail of an IPv6 address, written into pieces[index] and [index + 1].
bool parse_ipv6_ipv4_tail(std::string_view s, size_t &p, std::array<uint16_t, 8> &pieces, size_t &index)
{
  // The tail takes two pieces, so it can start at index 6 at the latest.
  if (index > 6)
    return false;
  int numbers_seen = 0;
  while (p < s.size()) {
    if (numbers_seen > 0) {
      if (s[p] != '.' || numbers_seen >= 4)
        return false;
      ++p;
    }
    if (p >= s.size() || !is_ascii_digit(s[p]))
      return false;
    int piece = -1;
    while (p < s.size() && is_ascii_digit(s[p])) {
      // A digit after a leading zero is refused, so "01" fails while "0" is fine.
      if (piece == 0)
        return false;
      piece = (piece < 0 ? 0 : piece * 10) + (s[p] - '0');
      if (piece > 255)
        return false;
      ++p;
    }
    // Two decimal numbers share a piece, the first in the high byte: "1.2" becomes 0x0102. The
    // index moves on after the second and the fourth.
    pieces[index] = static_cast<uint16_t>(pieces[index] * 0x100 + piece);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4)
      ++index;
  }
  return numbers_seen == 4;
}

bool parse_ipv6_pieces(std::string_view s, std::array<uint16_t, 8> &pieces)
{
  pieces.fill(0);
  size_t index = 0, p = 0;
  int compress = -1;
  if (!s.empty() && s[0] == ':') {
    if (s.size() < 2 || s[1] != ':')
      return false;
    p = 2;
    // "::" takes up at least one zero piece; compress is the index just after it, where the pieces
    // to be moved right begin.
    compress = static_cast<int>(++index);
  }
  while (p < s.size()) {
    if (index == 8)
      return false;
    if (s[p] == ':') {
      if (compress != -1)
        return false;
      ++p;
      compress = static_cast<int>(++index);
      continue;
    }
    unsigned value = 0, length = 0;
    while (length < 4 && p < s.size() && is_ascii_hex(s[p])) {
      value = value * 16 + hex_value(s[p++]);
      ++length;
    }
    if (p < s.size() && s[p] == '.') {
      if (length == 0)
        return false;
      // The digits just read as hexadecimal were the first decimal number of an IPv4 tail, so step
      // back and read them again.
      p -= length;
      if (!parse_ipv6_ipv4_tail(s, p, pieces, index))
        return false;
      break;
    }
    if (p < s.size() && s[p] == ':') {
      // A single ":" at the end is refused; in "1::" the second colon is left for the next round,
      // which records the compression.
      if (++p == s.size())
        return false;
    } else if (p < s.size()) {
      return false;
    }
    pieces[index++] = static_cast<uint16_t>(value);
  }
  if (compress != -1) {
    size_t swaps = index - compress;
    for (size_t i = 7; i != 0 && swaps > 0; --i, --swaps)
      std::swap(pieces[i], pieces[compress + swaps - 1]);
    return true;
  }
  return index == 8;
}

// WHATWG URL § IPv6 serializer, with the brackets of the host serialisation.
void serialize_ipv6(const std::array<uint16_t, 8> &pieces, std::string &out)
{
  // Starting at length 1 leaves a lone zero piece uncompressed, and the strict comparison below
  // keeps the first of two equally long runs.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0)
      ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  out.assign("[");
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // Past the start, the piece before has already written one colon, so a second one completes
      // the "::".
      out.append(i == 0 ? "::" : ":");
      i += best_len - 1;
      continue;
    }
    char hex[8];
    g_snprintf(hex, sizeof hex, "%x", pieces[i]);
    out.append(hex);
    if (i < 7)
      out.push_back(':');
  }
  out.push_back(']');
}

bool parse_opaque_host(std::string_view s, std::string &out)
{
  out.clear();
  for (char c : s) {
    if (is_forbidden_host_byte(static_cast<unsigned char>(c)))
      return false;
    append_encoded(out, static_cast<unsigned char>(c), kC0Control);
  }
  return true;
}

// UTF-8 decode: each invalid sequence becomes U+FFFD (which IDNA then refuses).
void replace_invalid_utf8(std::string &text, std::string &scratch)
{
  const char *end = nullptr;
  if (g_utf8_validate_len(text.data(), text.size(), &end))
    return;
  scratch.clear();
  std::string_view rest(text);
  while (!g_utf8_validate_len(rest.data(), rest.size(), &end)) {
    size_t good = static_cast<size_t>(end - rest.data());
    scratch.append(rest.substr(0, good)).append("\xEF\xBF\xBD");
    // Skips one rejected byte and checks again from the next. GLib also rejects a NUL when given a
    // length, so a decoded "%00" is replaced too.
    rest.remove_prefix(good + 1);
  }
  scratch.append(rest);
  text.swap(scratch);
}

// WHATWG URL § domain to ASCII with beStrict false. An ASCII domain is only lower-cased:
// its "xn--" labels are not validated.
bool domain_to_ascii(Context &ctx, std::string_view domain, std::string &out)
{
  bool ascii = true;
  for (char c : domain)
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    out.assign(domain);
    for (char &c : out)
      c = ascii_lower(c);
  } else if (!run_idna(ctx, uidna_nameToASCII_UTF8, domain, out)) {
    return false;
  }
  // Mapping can remove everything, as with a host that is just a soft hyphen, so emptiness is
  // tested on the result.
  return !out.empty();
}

} // namespace

// kind is written on success alone, but out may already have changed when this returns false.
// input must not view out, ctx.host_scratch or ctx.idna_out.
bool parse_host(Context &ctx, std::string_view input, bool is_opaque, std::string &out, HostKind &kind)
{
  if (!input.empty() && input[0] == '[') {
    if (input.back() != ']' || input.size() < 2)
      return false;
    std::array<uint16_t, 8> pieces;
    if (!parse_ipv6_pieces(input.substr(1, input.size() - 2), pieces))
      return false;
    serialize_ipv6(pieces, out);
    kind = HostKind::ipv6;
    return true;
  }
  if (is_opaque) {
    if (!parse_opaque_host(input, out))
      return false;
    kind = out.empty() ? HostKind::empty : HostKind::opaque;
    return true;
  }
  bool plain_ascii = true;
  // "%" counts as not plain, since the escapes have to be decoded before the host is mapped and
  // checked.
  for (char c : input)
    plain_ascii &= static_cast<unsigned char>(c) < 0x80 && c != '%';
  std::string_view domain = input;
  if (!plain_ascii) {
    std::string &decoded = ctx.host_scratch;
    decoded.clear();
    percent_decode(input, decoded);
    replace_invalid_utf8(decoded, ctx.idna_out);
    domain = decoded;
  }
  if (!domain_to_ascii(ctx, domain, out))
    return false;
  if (ends_in_a_number(out)) {
    if (!parse_ipv4(out, ctx.host_scratch))
      return false;
    out.assign(ctx.host_scratch);
    kind = HostKind::ipv4;
    return true;
  }
  // Checked after decoding and mapping, so a forbidden character written as an escape, such as
  // "%2F", is caught as well.
  for (char c : out)
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c)))
      return false;
  kind = HostKind::domain;
  return true;
}

bool domain_to_unicode(Context &ctx, std::string_view ascii, std::string &out)
{
  return run_idna(ctx, uidna_nameToUnicodeUTF8, ascii, out);
}

} // namespace qb::url
