// Bounds on markup before gumbo reads it. The model below follows the tokenizer
// closely (comments, raw text, quoted attribute values, foreign content) and the
// tree builder loosely: it knows the end tags that the parser implies for the usual
// unclosed elements (p, li, dd, dt, option, table rows and cells, headings, a), so
// that sloppy but ordinary pages never reach the depth cap, and every search of its
// own stack is bounded, so that the model itself stays linear.
#include "markup_bounds.h"

#include <gumbo.h>

#include <bitset>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <vector>

namespace qb::dom {

namespace {

using TagSet = std::bitset<GUMBO_TAG_LAST + 1>;

TagSet tags(std::initializer_list<const char *> names)
{
  TagSet set;
  for (const char *name : names) {
    GumboTag tag = gumbo_tag_enum(name);
    if (tag != GUMBO_TAG_UNKNOWN && tag != GUMBO_TAG_LAST)
      set.set(tag);
  }
  return set;
}

// Tag categories of the HTML standard's tree construction, as far as the model uses them.
struct Categories {
  TagSet void_elements = tags({"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
                               "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
  TagSet raw_text = tags({"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"});
  // Start tags merged into elements the parser made itself.
  TagSet not_pushed = tags({"html", "head", "body", "frameset"});
  TagSet headings = tags({"h1", "h2", "h3", "h4", "h5", "h6"});
  TagSet closes_p = headings | tags({"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir",
                                     "div", "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup",
                                     "main", "menu", "nav", "ol", "p", "search", "section", "summary", "ul", "pre",
                                     "listing", "form", "table", "xmp", "plaintext", "li", "dd", "dt"});
  TagSet scope = tags({"html", "table", "td", "th", "caption", "marquee", "object", "applet", "template", "button"});
  TagSet list_scope = scope | tags({"ul", "ol"});
  TagSet definition_scope = scope | tags({"dl"});
  TagSet special = closes_p | scope |
                   tags({"area", "base", "basefont", "bgsound", "body", "br", "col", "colgroup", "embed", "frame",
                         "frameset", "head", "hr", "iframe", "img", "input", "link", "meta", "noembed", "noframes",
                         "noscript", "param", "script", "select", "source", "style", "tbody", "textarea", "tfoot",
                         "thead", "title", "tr", "track", "wbr"});
  // Start tags that end foreign content.
  TagSet breakout = headings | tags({"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt",
                                     "em", "embed", "head", "hr", "i", "img", "li", "listing", "menu", "meta", "nobr",
                                     "ol", "p", "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup",
                                     "table", "tt", "u", "ul", "var"});
  // Foreign elements whose content is HTML again.
  TagSet integration = tags({"foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext", "annotation-xml"});
  TagSet ruby = tags({"rb", "rp", "rt", "rtc"});
  TagSet sections = tags({"thead", "tbody", "tfoot"});
  TagSet cells = tags({"td", "th"});
  TagSet row_stops = tags({"table"});
  TagSet cell_stops = tags({"tr", "table"});
};

const Categories &categories()
{
  static const Categories c;
  return c;
}

bool is_space(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_alpha(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string lower(std::string_view name)
{
  std::string out(name);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

constexpr std::size_t kEnd = std::string_view::npos;
// How far below the current node the model looks for an element that a start tag
// closes: ordinary markup has it within a few levels.
constexpr std::size_t kImpliedSearch = 64;

class MarkupModel {
public:
  MarkupModel(std::string_view text, std::size_t cap, BoundedMarkup &out) : text_(text), cap_(cap), result_(out) {}

  void run()
  {
    std::size_t pos = 0;
    while (pos < text_.size()) {
      const void *lt = memchr(text_.data() + pos, '<', text_.size() - pos);
      if (!lt)
        break;
      pos = read_markup(static_cast<std::size_t>(static_cast<const char *>(lt) - text_.data()));
    }
    if (!result_.rewritten)
      return;
    result_.text.append(text_.substr(copied_));
  }

private:
  struct Open {
    GumboTag tag;
    MarkupNamespace ns;
    std::string name; // for tags gumbo does not know
  };

  char at(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

  std::size_t after(std::string_view what, std::size_t from) const
  {
    std::size_t found = text_.find(what, from);
    return found == kEnd ? text_.size() : found + what.size();
  }

  // Returns where scanning goes on after the markup that starts at `lt`.
  std::size_t read_markup(std::size_t lt)
  {
    char c = at(lt + 1);
    if (c == '!')
      return skip_declaration(lt);
    if (c == '?')
      return after(">", lt + 2);
    if (c == '/')
      return is_alpha(at(lt + 2)) ? end_tag(lt) : after(">", lt + 2);
    if (is_alpha(c))
      return start_tag(lt);
    return lt + 1;
  }

  std::size_t skip_declaration(std::size_t lt)
  {
    std::string_view rest = text_.substr(lt);
    if (rest.starts_with("<!--")) {
      if (rest.starts_with("<!-->"))
        return lt + 5;
      if (rest.starts_with("<!--->"))
        return lt + 6;
      for (std::size_t p = lt + 4;; p += 2) {
        p = text_.find("--", p);
        if (p == kEnd)
          return text_.size();
        if (at(p + 2) == '>')
          return p + 3;
        if (at(p + 2) == '!' && at(p + 3) == '>')
          return p + 4;
        p--; // a run of dashes: look again one further
      }
    }
    if (in_foreign() && rest.starts_with("<![CDATA["))
      return after("]]>", lt + 9);
    return after(">", lt + 2);
  }

  std::string_view read_name(std::size_t from) const
  {
    std::size_t p = from;
    while (p < text_.size() && !is_space(text_[p]) && text_[p] != '/' && text_[p] != '>')
      p++;
    return text_.substr(from, p - from);
  }

  // The index of the '>' that ends a tag's attributes; kEnd when the text ends first
  // (the tokenizer then drops the tag). Notes where each attribute starts and where
  // the last one ends.
  std::size_t attributes_end(std::size_t p, bool &self_closing)
  {
    self_closing = false;
    attribute_starts_.clear();
    while (p < text_.size()) {
      char c = text_[p];
      if (c == '>')
        return p;
      if (is_space(c) || c == '/') {
        self_closing = c == '/' && at(p + 1) == '>';
        p++;
        continue;
      }
      attribute_starts_.push_back(p);
      p++; // an attribute name; its first character may be '='
      while (p < text_.size() && !is_space(text_[p]) && text_[p] != '/' && text_[p] != '>' && text_[p] != '=')
        p++;
      attributes_end_ = p;
      while (p < text_.size() && is_space(text_[p]))
        p++;
      if (at(p) != '=')
        continue;
      p++;
      while (p < text_.size() && is_space(text_[p]))
        p++;
      char quote = at(p);
      if (quote == '"' || quote == '\'') {
        std::size_t close = text_.find(quote, p + 1);
        if (close == kEnd)
          return kEnd;
        p = close + 1;
      } else {
        while (p < text_.size() && !is_space(text_[p]) && text_[p] != '>')
          p++;
      }
      attributes_end_ = p;
    }
    return kEnd;
  }

  struct Tag {
    std::string_view name;
    GumboTag tag;
    bool self_closing;
    std::size_t end; // just after its '>'
  };

  // Reads the tag whose name starts at `from`; false when the text ends inside it.
  bool read_tag(std::size_t from, Tag &t)
  {
    t.name = read_name(from);
    std::size_t gt = attributes_end(from + t.name.size(), t.self_closing);
    if (gt == kEnd)
      return false;
    t.tag = gumbo_tagn_enum(t.name.data(), static_cast<unsigned>(t.name.size()));
    t.end = gt + 1;
    return true;
  }

  std::size_t start_tag(std::size_t lt)
  {
    Tag t;
    if (!read_tag(lt + 1, t))
      return text_.size();
    if (attribute_starts_.size() > kMaxParsedAttributes)
      set_aside_attributes(lt, t);
    if (!open_element(t.tag, t.name, t.self_closing, t.end))
      return t.end;
    if (t.tag == GUMBO_TAG_PLAINTEXT)
      return text_.size(); // the rest is text
    if (categories().raw_text[t.tag])
      return skip_raw_text(t.name, t.end);
    return t.end;
  }

  // The position of the end tag that closes raw text begun at `from`.
  std::size_t skip_raw_text(std::string_view name, std::size_t from) const
  {
    for (std::size_t p = from; (p = text_.find("</", p)) != kEnd; p += 2) {
      std::string_view candidate = text_.substr(p + 2, name.size());
      char next = at(p + 2 + name.size());
      if (candidate.size() == name.size() && lower(candidate) == lower(name) &&
          (is_space(next) || next == '/' || next == '>'))
        return p;
    }
    return text_.size();
  }

  // Cuts the tag's attributes past the first kMaxParsedAttributes out of the markup
  // and keeps them in groups of that size.
  void set_aside_attributes(std::size_t lt, const Tag &t)
  {
    std::size_t cut = attribute_starts_[kMaxParsedAttributes];
    copy_to(cut);
    SetAsideAttributes aside{result_.text.size() - (cut - lt), MarkupNamespace::html, {}};
    if (t.tag == GUMBO_TAG_SVG)
      aside.ns = MarkupNamespace::svg;
    else if (t.tag == GUMBO_TAG_MATH)
      aside.ns = MarkupNamespace::mathml;
    else if (in_foreign() && !categories().breakout[t.tag])
      aside.ns = open_.back().ns;
    for (std::size_t first = kMaxParsedAttributes; first < attribute_starts_.size(); first += kMaxParsedAttributes) {
      std::size_t last = first + kMaxParsedAttributes;
      std::size_t end = last < attribute_starts_.size() ? attribute_starts_[last] : attributes_end_;
      aside.groups.emplace_back(text_.substr(attribute_starts_[first], end - attribute_starts_[first]));
    }
    result_.set_aside.push_back(std::move(aside));
    if (t.self_closing)
      result_.text += " /";
    copied_ = t.end - 1; // from the '>'
  }

  bool in_foreign() const
  {
    return !open_.empty() && open_.back().ns != MarkupNamespace::html && !categories().integration[open_.back().tag];
  }

  // Models the tree builder's answer to a start tag; returns whether the element is
  // an HTML one (raw text and plain text apply only to those).
  bool open_element(GumboTag tag, std::string_view name, bool self_closing, std::size_t tag_end)
  {
    const Categories &c = categories();
    if (in_foreign()) {
      if (!c.breakout[tag]) {
        if (!self_closing)
          push(tag, name, open_.back().ns, tag_end);
        return false;
      }
      while (in_foreign())
        open_.pop_back();
    }
    if (tag == GUMBO_TAG_SVG || tag == GUMBO_TAG_MATH) {
      if (!self_closing)
        push(tag, name, tag == GUMBO_TAG_SVG ? MarkupNamespace::svg : MarkupNamespace::mathml, tag_end);
      return false;
    }
    if (c.void_elements[tag] || c.not_pushed[tag] || c.raw_text[tag] || tag == GUMBO_TAG_PLAINTEXT)
      return true;
    close_implied(tag);
    push(tag, name, MarkupNamespace::html, tag_end);
    return true;
  }

  // The end tags that the parser implies before the start tag of `tag`.
  void close_implied(GumboTag tag)
  {
    const Categories &c = categories();
    if (c.closes_p[tag])
      pop_through(TagSet().set(GUMBO_TAG_P), c.scope);
    if (c.headings[tag] && !open_.empty() && c.headings[open_.back().tag])
      open_.pop_back();
    switch (tag) {
    case GUMBO_TAG_LI:
      pop_through(TagSet().set(GUMBO_TAG_LI), c.list_scope);
      break;
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DT:
      pop_through(TagSet().set(GUMBO_TAG_DD).set(GUMBO_TAG_DT), c.definition_scope);
      break;
    case GUMBO_TAG_OPTGROUP:
      pop_if_current(GUMBO_TAG_OPTION);
      pop_if_current(GUMBO_TAG_OPTGROUP);
      break;
    case GUMBO_TAG_OPTION:
      pop_if_current(GUMBO_TAG_OPTION);
      break;
    case GUMBO_TAG_TR:
      pop_through(TagSet().set(GUMBO_TAG_TR), c.row_stops);
      break;
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
      pop_through(c.cells, c.cell_stops);
      break;
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
      pop_through(c.sections, c.row_stops);
      break;
    case GUMBO_TAG_A:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_SELECT:
      pop_through(TagSet().set(tag), c.scope);
      break;
    case GUMBO_TAG_RB:
    case GUMBO_TAG_RP:
    case GUMBO_TAG_RT:
    case GUMBO_TAG_RTC:
      if (!open_.empty() && c.ruby[open_.back().tag])
        open_.pop_back();
      break;
    default:
      break;
    }
  }

  void pop_if_current(GumboTag tag)
  {
    if (!open_.empty() && open_.back().tag == tag)
      open_.pop_back();
  }

  // Closes the nearest open element of `targets` within the search window, unless
  // an element of `stops` comes first.
  void pop_through(const TagSet &targets, const TagSet &stops)
  {
    std::size_t limit = open_.size() > kImpliedSearch ? open_.size() - kImpliedSearch : 0;
    for (std::size_t k = open_.size(); k-- > limit;) {
      const Open &e = open_[k];
      if (e.ns != MarkupNamespace::html)
        return;
      if (targets[e.tag]) {
        open_.resize(k);
        return;
      }
      if (stops[e.tag])
        return;
    }
  }

  void push(GumboTag tag, std::string_view name, MarkupNamespace ns, std::size_t tag_end)
  {
    if (open_.size() < cap_) {
      open_.push_back({tag, ns, tag == GUMBO_TAG_UNKNOWN ? lower(name) : std::string()});
      return;
    }
    // Too deep: the element is closed at once, and its content follows it.
    copy_to(tag_end);
    result_.text += "</";
    result_.text += name;
    result_.text += '>';
    if (tag == GUMBO_TAG_UNKNOWN)
      flattened_unknown_[lower(name)]++;
    else
      flattened_[tag]++;
  }

  // Takes one pending end tag of an element that was closed at once.
  bool take_flattened(GumboTag tag, std::string_view name)
  {
    if (tag != GUMBO_TAG_UNKNOWN) {
      if (flattened_[tag] == 0)
        return false;
      flattened_[tag]--;
      return true;
    }
    auto found = flattened_unknown_.find(lower(name));
    if (found == flattened_unknown_.end() || found->second == 0)
      return false;
    found->second--;
    return true;
  }

  std::size_t end_tag(std::size_t lt)
  {
    Tag t;
    if (!read_tag(lt + 2, t))
      return text_.size();
    if (take_flattened(t.tag, t.name)) {
      copy_to(lt);
      copied_ = t.end; // the end tag is dropped
    } else {
      close_element(t.tag, t.name);
    }
    return t.end;
  }

  // Models an end tag: the matching open element closes with everything above it,
  // unless the search meets an element the end tag cannot reach past.
  void close_element(GumboTag tag, std::string_view name)
  {
    const Categories &c = categories();
    if (c.not_pushed[tag])
      return;
    std::string wanted = tag == GUMBO_TAG_UNKNOWN ? lower(name) : std::string();
    const TagSet &barriers = c.special[tag] ? c.scope : c.special;
    for (std::size_t k = open_.size(); k-- > 0;) {
      const Open &e = open_[k];
      if (e.tag == tag && e.name == wanted) {
        open_.resize(k);
        return;
      }
      if (e.ns == MarkupNamespace::html && barriers[e.tag])
        return;
    }
  }

  // Starts the rewritten text and copies the source up to `pos` into it.
  void copy_to(std::size_t pos)
  {
    if (!result_.rewritten)
      result_.text.reserve(text_.size() + text_.size() / 8);
    result_.rewritten = true;
    result_.text.append(text_.substr(copied_, pos - copied_));
    copied_ = pos;
  }

  std::string_view text_;
  std::size_t cap_;
  BoundedMarkup &result_;
  std::vector<Open> open_;
  std::size_t flattened_[GUMBO_TAG_LAST + 1] = {};
  std::unordered_map<std::string, std::size_t> flattened_unknown_;
  std::vector<std::size_t> attribute_starts_; // of the tag being read
  std::size_t attributes_end_ = 0;
  std::size_t copied_ = 0;
};

} // namespace

void bound_markup(std::string_view text, std::size_t max_depth, BoundedMarkup &out)
{
  // Markup with no more tags than the depth cap cannot nest past it, and too short a
  // text holds no tag with too many attributes.
  std::size_t tags = 0;
  for (const char *p = text.data(), *end = p + text.size();
       tags <= max_depth && (p = static_cast<const char *>(memchr(p, '<', static_cast<std::size_t>(end - p))));
       p++)
    tags++;
  if (tags <= max_depth && text.size() <= 2 * kMaxParsedAttributes)
    return;
  MarkupModel(text, max_depth, out).run();
}

} // namespace qb::dom
