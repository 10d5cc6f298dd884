// Which URL an img, picture, video or audio element shows. Real images win over
// placeholders: the lazy-loading attributes pages use instead of src and srcset
// are honoured, and data: URLs lose against any other candidate.
#include <string.h>

#include <string_view>

#include "layout_internal.h"
#include "media_sources.h"
#include "qb_css_media.h"
#include "qb_image.h"

namespace qb::layout {

namespace {

// Reduces the source attributes of an element to one URL. A srcset is split into candidates, each
// is fed to a running choice by width or by density, and the winner is copied out. The img and
// picture functions then weigh that pick against lazy-loading attributes, src and data: URLs.
// Candidates are views into the attribute text, which must stay unchanged until the winner is
// copied. The caller frees the result, except for the video and audio look-up, which returns the
// attribute's own text.
bool is_ascii_ws(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_data_url(const char *url)
{
  return url && strncmp(url, "data:", 5) == 0;
}

// Lets callers treat a missing and an empty attribute alike, as NULL.
const char *non_empty(const char *v)
{
  return v && *v ? v : nullptr;
}

const char *non_empty_attr(const qb_node *element, const char *name)
{
  return non_empty(qb_element_get_attr(element, name));
}

struct Candidate {
  std::string_view url;
  std::string_view descriptor; // trailing whitespace and commas trimmed
};

// HTML § srcset parsing, simplified: the URL is a run of non-whitespace (a data:
// URL keeps its commas; commas that end the run separate candidates), the
// descriptor runs to the next comma.
template <class Fn> void for_each_candidate(const char *srcset, Fn &&fn)
{
  const char *p = srcset;
  while (p && *p) {
    while (*p && (is_ascii_ws(*p) || *p == ','))
      p++;
    if (!*p)
      return;
    const char *url = p;
    while (*p && !is_ascii_ws(*p))
      p++;
    const char *url_end = p;
    bool ended_by_comma = false;
    // In "a.png, b.png 2x" the first run is "a.png,": the comma is cut off and the candidate gets
    // no descriptor. Without a space, "a.png,b.png" stays one URL. The run never starts with a
    // comma, so the URL is never empty.
    while (url_end > url && url_end[-1] == ',') {
      url_end--;
      ended_by_comma = true;
    }
    const char *desc = p, *desc_end = p;
    if (!ended_by_comma) {
      while (*p == ' ' || *p == '\t')
        p++;
      desc = p;
      // Stops on the comma, which the next round skips along with whitespace.
      while (*p && *p != ',')
        p++;
      desc_end = p;
      while (desc_end > desc && (is_ascii_ws(desc_end[-1]) || desc_end[-1] == ','))
        desc_end--;
    }
    fn(Candidate{{url, size_t(url_end - url)}, {desc, size_t(desc_end - desc)}});
  }
}

// A decimal number at the start of `text`; `*used` is the count of bytes read
// (0 when there is no number).
double leading_decimal(std::string_view text, size_t *used)
{
  // For "1.5x" the value is 1 + 5 * 0.1 = 1.5 and three bytes are used, which leaves the caller at
  // the "x". Exponents are not read: "1e3" gives 1 with one byte used.
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  double value = 0;
  bool digits = false;
  for (; i < text.size() && g_ascii_isdigit(text[i]); i++, digits = true)
    value = value * 10 + (text[i] - '0');
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (i++; i < text.size() && g_ascii_isdigit(text[i]); i++, digits = true, scale /= 10)
      value += (text[i] - '0') * scale;
  }
  *used = digits ? i : 0;
  return negative ? -value : value;
}

// Tracks width and density candidates side by side; a single width candidate makes the density
// ones irrelevant.
struct SrcsetChoice {
  bool any_width = false;
  double slot = 0;
  std::string_view best_fit, largest;
  double best_fit_w = 0, largest_w = 0;
  bool has_best_fit = false, has_largest = false;
  std::string_view lowest, highest;
  double lowest_d = 0, highest_d = 0;
  bool has_lowest = false, has_highest = false;

  void width(std::string_view url, double w, const char *sizes)
  {
    // The slot width is the same for the whole srcset, so it is resolved once, at the first width
    // candidate.
    if (!any_width)
      slot = qb_css_sizes_resolve(sizes);
    any_width = true;
    // The smallest width that fills the slot wins: for a slot of 600, widths 400, 800 and 1200
    // give 800. For a slot of 1500 none fits and the largest, 1200, is used. The strict
    // comparisons keep the first of equal candidates.
    if (w >= slot && (!has_best_fit || w < best_fit_w)) {
      best_fit = url;
      best_fit_w = w;
      has_best_fit = true;
    }
    if (!has_largest || w > largest_w) {
      largest = url;
      largest_w = w;
      has_largest = true;
    }
  }

  void density(std::string_view url, double d)
  {
    if (d <= 0)
      d = 1;
    // Densities 1 and 2 give 1. Those below 1 count only when nothing reaches 1, and then the
    // highest is taken.
    if (d >= 1 && (!has_lowest || d < lowest_d)) {
      lowest = url;
      lowest_d = d;
      has_lowest = true;
    }
    if (!has_highest || d > highest_d) {
      highest = url;
      highest_d = d;
      has_highest = true;
    }
  }

  char *result() const
  {
    if (any_width)
      return g_strndup(has_best_fit ? best_fit.data() : largest.data(), has_best_fit ? best_fit.size() : largest.size());
    if (has_lowest)
      return g_strndup(lowest.data(), lowest.size());
    return has_highest ? g_strndup(highest.data(), highest.size()) : nullptr;
  }
};

// The pick of a srcset when it gives one, else NULL.
char *pick_from(const qb_node *element, const char *srcset_attr)
{
  const char *srcset = non_empty_attr(element, srcset_attr);
  return srcset ? qb_layout_srcset_pick(srcset, qb_element_get_attr(element, "sizes")) : nullptr;
}

bool source_applies(const qb_node *source)
{
  // A missing or empty type or media sets no condition.
  const char *type = non_empty_attr(source, "type");
  if (type && !qb_image_pixbuf_supports_mime(type))
    return false;
  const char *media = non_empty_attr(source, "media");
  return !media || qb_css_media_query_matches(media);
}

// A picture's running choice: the first URL that is not a data: URL ends the
// search; the first data: URL is kept in case nothing else comes.
struct PictureChoice {
  char *fallback = nullptr;

  // Takes `url`; true when it is the answer.
  bool offer(char *url)
  {
    // Ownership of the URL passes in here in every case: it is kept or freed, so the caller must
    // not use it afterwards.
    if (!url)
      return false;
    if (!is_data_url(url)) {
      g_free(fallback);
      fallback = url;
      return true;
    }
    if (fallback)
      g_free(url);
    else
      fallback = url;
    return false;
  }
};

} // namespace

char *qb_layout_srcset_pick(const char *srcset, const char *sizes)
{
  SrcsetChoice choice;
  for_each_candidate(srcset, [&](const Candidate &c) {
    size_t used = 0;
    double number = leading_decimal(c.descriptor, &used);
    // "800w" uses three bytes and leaves "w" as the unit. A descriptor without a number, or with a
    // unit other than w or x, counts as density 1.
    char unit = used && used < c.descriptor.size() ? g_ascii_tolower(c.descriptor[used]) : 0;
    if (unit == 'w')
      choice.width(c.url, number, sizes);
    else
      choice.density(c.url, unit == 'x' ? number : 1);
  });
  return choice.result();
}

int qb_layout_srcset_has_width_descriptors(const char *srcset)
{
  int found = 0;
  for_each_candidate(srcset, [&](const Candidate &c) {
    if (!c.descriptor.empty() && g_ascii_tolower(c.descriptor.back()) == 'w')
      found = 1;
  });
  return found;
}

char *qb_layout_img_source(const qb_node *img)
{
  const char *lazy_src = nullptr;
  // The first non-empty name in this order wins.
  for (const char *name : {"data-src", "data-original", "data-lazy-src"})
    if ((lazy_src = non_empty_attr(img, name)))
      break;
  const char *lazy_srcset = non_empty_attr(img, "data-srcset");
  if (!lazy_srcset)
    lazy_srcset = non_empty_attr(img, "data-lazy-srcset");
  if (lazy_srcset)
    if (char *pick = qb_layout_srcset_pick(lazy_srcset, qb_element_get_attr(img, "sizes"))) {
      // A lazy srcset with densities alone yields to the lazy src; one with widths is preferred,
      // since its pick suits the slot.
      if (!lazy_src || qb_layout_srcset_has_width_descriptors(lazy_srcset))
        return pick;
      g_free(pick);
      return g_strdup(lazy_src);
    }
  if (lazy_src)
    return g_strdup(lazy_src);
  const char *src = qb_element_get_attr(img, "src");
  char *pick = pick_from(img, "srcset");
  if (!src)
    return pick;
  if (pick) {
    const char *srcset = qb_element_get_attr(img, "srcset");
    // The pick beats src when it was chosen by width, or when src is empty or a data: URL.
    // Otherwise src stays: with src "a.png" and srcset "b.png 2x" the result is a.png.
    if (qb_layout_srcset_has_width_descriptors(srcset) || is_data_url(src) || !*src)
      return pick;
    g_free(pick);
  }
  return g_strdup(non_empty(src));
}

char *qb_layout_picture_source(const qb_node *picture)
{
  PictureChoice choice;
  for (const qb_node *c = picture ? picture->first_child : nullptr; c; c = c->next_sibling) {
    if (!tag_is(c, "source") || !source_applies(c))
      continue;
    // The order within one source is data-srcset, srcset, src; a later attribute is not even read
    // once an earlier one gives a real URL.
    if (choice.offer(pick_from(c, "data-srcset")) || choice.offer(pick_from(c, "srcset")) ||
        choice.offer(g_strdup(non_empty_attr(c, "src"))))
      break;
  }
  // Holds the real URL that ended the loop, else the first data: URL, else NULL.
  return choice.fallback;
}

char *qb_layout_image_box_source(const qb_node *element, const qb_node *img)
{
  if (!tag_is(element, "picture"))
    return qb_layout_img_source(img);
  char *url = qb_layout_picture_source(element);
  // A picture standing in for its own img has no further attributes to try, so even NULL is final
  // here.
  if (img == element)
    return url;
  if (!url)
    return qb_layout_img_source(img);
  // A data: URL from the sources gives way to whatever the img itself offers, and is kept only
  // when the img has nothing.
  if (is_data_url(url))
    if (char *own = qb_layout_img_source(img)) {
      g_free(url);
      return own;
    }
  return url;
}

const char *qb_layout_media_src(const qb_node *element)
{
  if (const char *src = non_empty_attr(element, "src"))
    return src;
  // Only direct children are searched, and their type and media are not checked.
  for (const qb_node *c = element ? element->first_child : nullptr; c; c = c->next_sibling)
    if (tag_is(c, "source"))
      if (const char *src = non_empty_attr(c, "src"))
        return src;
  return nullptr;
}

} // namespace qb::layout
