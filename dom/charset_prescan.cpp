/*
 * Scans the start of a page for a meta element that names a usable encoding, without building a
 * tree. run() steps over comments, other tags and declarations, so that text inside them is not
 * taken for a meta element, and hands real ones to meta_element(). Both meta_element() and
 * skip_tag() pull attributes through next_attribute(), which moves the shared cursor pos_ and
 * stops on the closing '>'. Once the cursor runs out inside a tag, out_of_bytes_ stays set and the
 * scan ends without a result, even if a charset was already read from that tag.
 */
#include "charset_prescan.h"

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace qb::dom {

namespace {

constexpr std::size_t kPrescanLimit = 1024;

bool is_space(char c)
{
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool is_alpha(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct Attribute {
  std::string name, value;
};

// A cursor over the scanned bytes; running out of bytes aborts the prescan.
class Prescanner {
public:
  explicit Prescanner(std::string_view bytes) : s_(bytes) {}

  const Encoding *run()
  {
    while (pos_ < s_.size()) {
      if (starts_with("<!--")) {
        // Searching from the first dash lets the opening dashes also close the comment, so "<!-->"
        // is complete by itself.
        std::size_t end = s_.find("-->", pos_ + 2);
        if (end == std::string_view::npos)
          return nullptr;
        pos_ = end + 2;
      } else if (starts_with_meta()) {
        pos_ += 6;
        if (const Encoding *found = meta_element())
          return found;
        // A null result alone means the element declares nothing usable and the scan goes on; only
        // running out of bytes ends it.
        if (out_of_bytes_)
          return nullptr;
      } else if (starts_with("<") && pos_ + 1 < s_.size() &&
                 (is_alpha(s_[pos_ + 1]) || (s_[pos_ + 1] == '/' && pos_ + 2 < s_.size() && is_alpha(s_[pos_ + 2])))) {
        // The attributes are parsed rather than searching for '>', because a quoted value may hold
        // one: <a title="x>y"> ends at the second.
        skip_tag();
        if (out_of_bytes_)
          return nullptr;
      } else if (starts_with("<!") || starts_with("</") || starts_with("<?")) {
        std::size_t end = s_.find('>', pos_ + 2);
        if (end == std::string_view::npos)
          return nullptr;
        pos_ = end;
      }
      // Each branch leaves pos_ on the last byte it consumed, so this step moves past it; for
      // ordinary text it advances one byte.
      ++pos_;
    }
    return nullptr;
  }

private:
  bool starts_with(std::string_view prefix) const { return s_.substr(pos_).starts_with(prefix); }

  bool starts_with_meta() const
  {
    if (pos_ + 6 > s_.size())
      return false;
    // The sixth byte must end the name, so "<metadata" is skipped as an ordinary tag.
    return g_ascii_strncasecmp(s_.data() + pos_, "<meta", 5) == 0 && (is_space(s_[pos_ + 5]) || s_[pos_ + 5] == '/');
  }

  void skip_tag()
  {
    while (pos_ < s_.size() && !is_space(s_[pos_]) && s_[pos_] != '>')
      ++pos_;
    while (!out_of_bytes_ && next_attribute()) {
    }
    if (pos_ >= s_.size())
      out_of_bytes_ = true;
  }

  // The meta element's attributes decide; the position is left at its end.
  const Encoding *meta_element()
  {
    std::unordered_set<std::string> seen;
    bool got_pragma = false;
    std::optional<bool> need_pragma;
    const Encoding *charset = nullptr;
    while (std::optional<Attribute> attr = next_attribute()) {
      // The first attribute of a name wins; names arrive lower-cased, so "CHARSET" repeats
      // "charset".
      if (!seen.insert(attr->name).second)
        continue;
      if (attr->name == "http-equiv") {
        got_pragma = got_pragma || attr->value == "content-type";
      } else if (attr->name == "content") {
        // A content value never replaces an encoding already found, while a charset attribute
        // replaces one taken from content and lifts the need for http-equiv.
        if (!charset)
          if (std::optional<std::string> label = charset_from_content(attr->value)) {
            charset = encoding_for_label(*label);
            need_pragma = true;
          }
      } else if (attr->name == "charset") {
        charset = encoding_for_label(attr->value);
        need_pragma = false;
      }
    }
    // An empty need_pragma means that neither charset nor a usable content was seen. A charset
    // from content counts only with http-equiv="content-type", in whichever order the two
    // attributes stand.
    if (out_of_bytes_ || !need_pragma || (*need_pragma && !got_pragma) || !charset)
      return nullptr;
    return adjust_declared(charset);
  }

  // A declaration of UTF-16 is read as UTF-8 (the bytes were ASCII-compatible to
  // be found at all); x-user-defined as windows-1252.
  static const Encoding *adjust_declared(const Encoding *encoding)
  {
    switch (encoding->kind) {
    case EncodingKind::utf16le:
    case EncodingKind::utf16be:
      return encoding_for_label("utf-8");
    case EncodingKind::x_user_defined:
      return encoding_for_label("windows-1252");
    case EncodingKind::utf8:
    case EncodingKind::single_byte:
    case EncodingKind::multi_byte:
    case EncodingKind::replacement:
      return encoding;
    }
    return encoding;
  }

  bool at_end()
  {
    if (pos_ < s_.size())
      return false;
    out_of_bytes_ = true;
    return true;
  }

  // HTML § "get an attribute"; nullopt at the tag's end or when out of bytes.
  std::optional<Attribute> next_attribute()
  {
    while (!at_end() && (is_space(s_[pos_]) || s_[pos_] == '/'))
      ++pos_;
    if (out_of_bytes_ || s_[pos_] == '>')
      return std::nullopt;
    Attribute attr;
    for (;;) {
      if (at_end())
        return std::nullopt;
      char c = s_[pos_];
      // A leading '=' belongs to the name; only a later one starts the value.
      if (c == '=' && !attr.name.empty()) {
        ++pos_;
        return read_value(std::move(attr));
      }
      if (is_space(c))
        break;
      if (c == '/' || c == '>')
        return attr;
      attr.name += g_ascii_tolower(c);
      ++pos_;
    }
    while (!at_end() && is_space(s_[pos_]))
      ++pos_;
    if (out_of_bytes_)
      return std::nullopt;
    // With no '=' the value is empty, and pos_ already stands on the next attribute or the '>'.
    if (s_[pos_] != '=')
      return attr;
    ++pos_;
    return read_value(std::move(attr));
  }

  std::optional<Attribute> read_value(Attribute attr)
  {
    while (!at_end() && is_space(s_[pos_]))
      ++pos_;
    if (out_of_bytes_)
      return std::nullopt;
    char c = s_[pos_];
    if (c == '"' || c == '\'') {
      for (++pos_; !at_end(); ++pos_) {
        if (s_[pos_] == c) {
          // Step past the closing quote, or the next call would read it as part of a name.
          ++pos_;
          return attr;
        }
        attr.value += g_ascii_tolower(s_[pos_]);
      }
      return std::nullopt;
    }
    // The '>' is left unread so that the next call sees the end of the tag.
    if (c == '>')
      return attr;
    for (; !at_end(); ++pos_) {
      if (is_space(s_[pos_]) || s_[pos_] == '>')
        return attr;
      attr.value += g_ascii_tolower(s_[pos_]);
    }
    return std::nullopt;
  }

  // HTML § "extracting a character encoding from a meta element".
  static std::optional<std::string> charset_from_content(std::string_view content)
  {
    std::size_t pos = 0;
    for (;;) {
      // A case-sensitive search is enough because read_value() lower-cased the content. A
      // "charset" without '=' is passed over and the search resumes after it.
      pos = content.find("charset", pos);
      if (pos == std::string_view::npos)
        return std::nullopt;
      pos += 7;
      while (pos < content.size() && is_space(content[pos]))
        ++pos;
      if (pos < content.size() && content[pos] == '=')
        break;
    }
    ++pos;
    while (pos < content.size() && is_space(content[pos]))
      ++pos;
    if (pos >= content.size())
      return std::nullopt;
    char c = content[pos];
    if (c == '"' || c == '\'') {
      std::size_t end = content.find(c, pos + 1);
      if (end == std::string_view::npos)
        return std::nullopt;
      return std::string(content.substr(pos + 1, end - pos - 1));
    }
    // An unquoted label ends at whitespace or ';': "text/html; charset=utf-8" gives the bytes from
    // 19 up to 24, "utf-8".
    std::size_t end = pos;
    while (end < content.size() && !is_space(content[end]) && content[end] != ';')
      ++end;
    return std::string(content.substr(pos, end - pos));
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  bool out_of_bytes_ = false;
};

} // namespace

const Encoding *prescan_meta_charset(const char *bytes, std::size_t length)
{
  if (!bytes)
    return nullptr;
  return Prescanner(std::string_view(bytes, length < kPrescanLimit ? length : kPrescanLimit)).run();
}

} // namespace qb::dom
