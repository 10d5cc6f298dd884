// Find in page: counts and locates a search text in the text of inline boxes.
// Positions are UTF-8 byte offsets; a match never spans two inline boxes, and
// atomic inline items (inline blocks, replaced elements) are not searched
// because the walks follow the child lists only. Nothing is cached: the find
// bar asks again after every change.
#include <string.h>

#include "box_walk.h"
#include "qb_box.h"

using qb::layout::Walk;
using qb::layout::walk_boxes;

namespace {

bool searchable(const qb_box *box)
{
  return box->kind == QB_BOX_INLINE && box->text;
}

bool bytes_equal(const char *a, const char *b, size_t n, bool exact)
{
  return exact ? memcmp(a, b, n) == 0 : g_ascii_strncasecmp(a, b, n) == 0;
}

// NB: g_ascii_strncasecmp stops at a NUL; the text and the search text hold
// none within the compared range, since both lengths come from strlen.
int count_in(const char *text, const char *search, bool exact)
{
  if (!text || !search || !*search)
    return 0;
  size_t n = strlen(search), len = strlen(text);
  int count = 0;
  for (size_t i = 0; i + n <= len;) {
    if (bytes_equal(text + i, search, n, exact)) {
      count++;
      i += n;
    } else {
      i++;
    }
  }
  return count;
}

int box_count(const qb_box *box, const char *search, int case_sensitive)
{
  return searchable(box) ? count_in(box->text, search, case_sensitive != 0) : 0;
}

bool usable(const qb_box *root, const char *search)
{
  return root && search && *search;
}

} // namespace

int qb_box_count_text_matches(const char *text, const char *search, int case_sensitive)
{
  return count_in(text, search, case_sensitive != 0);
}

guint qb_box_count_matches(qb_box *root, const char *search, int case_sensitive)
{
  if (!usable(root, search))
    return 0;
  guint total = 0;
  walk_boxes(root, Walk::Children, [&](qb_box *box) {
    total += guint(box_count(box, search, case_sensitive));
    return false;
  });
  return total;
}

qb_box *qb_box_first_match_below(qb_box *root, const char *search, int case_sensitive, double y)
{
  if (!usable(root, search))
    return nullptr;
  return walk_boxes(root, Walk::Children,
                    [&](qb_box *box) { return box->y > y && box_count(box, search, case_sensitive) > 0; });
}

qb_box *qb_box_first_match_above(qb_box *root, const char *search, int case_sensitive, double y)
{
  if (!usable(root, search))
    return nullptr;
  // Pre-order with a strict comparison keeps the earliest of equal tops.
  qb_box *best = nullptr;
  walk_boxes(root, Walk::Children, [&](qb_box *box) {
    if (box->y < y && (!best || box->y > best->y) && box_count(box, search, case_sensitive) > 0)
      best = box;
    return false;
  });
  return best;
}

guint qb_box_match_ordinal(qb_box *root, const char *search, const qb_box *target, int case_sensitive)
{
  if (!usable(root, search) || !target || !searchable(target))
    return 0;
  guint before = 0;
  guint ordinal = 0;
  walk_boxes(root, Walk::Children, [&](qb_box *box) {
    int count = box_count(box, search, case_sensitive);
    if (box == target) {
      ordinal = count > 0 ? before + 1 : 0;
      return true;
    }
    before += guint(count);
    return false;
  });
  return ordinal;
}
