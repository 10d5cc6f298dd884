// Style records: allocation through a bounded free list, and release.
#include "cascade_internal.h"

#include <cstring>
#include <vector>

namespace {

constexpr size_t kFreeListLimit = 16384;

// Never destroyed: the records on it live until process exit.
std::vector<qb_style *> &free_list()
{
  static auto *list = new std::vector<qb_style *>();
  return *list;
}

} // namespace

qb_style *qb_style_new(void)
{
  auto &list = free_list();
  if (list.empty())
    return g_new0(qb_style, 1);
  qb_style *style = list.back();
  list.pop_back();
  memset(style, 0, sizeof *style);
  return style;
}

void qb_style_release(qb_style *style)
{
  if (!style)
    return;
  if (style->shares > 0) {
    style->shares--;
    return;
  }
  for (qb_css_value *&v : style->values) {
    qb_css_value_release(v);
    v = nullptr;
  }
  // Pseudo-element styles have no pseudo slots of their own: one level only.
  for (qb_style *&p : style->pseudo) {
    qb_style_release(p);
    p = nullptr;
  }
  if (style->custom)
    g_hash_table_destroy(style->custom);
  style->custom = nullptr;
  auto &list = free_list();
  if (list.size() < kFreeListLimit)
    list.push_back(style);
  else
    g_free(style);
}

int qb_style_pseudo_slot(guint32 pseudo_element)
{
  static const int kSlots[] = {-1,
                               QB_STYLE_SLOT_BEFORE,
                               QB_STYLE_SLOT_AFTER,
                               QB_STYLE_SLOT_FIRST_LETTER,
                               QB_STYLE_SLOT_FIRST_LINE,
                               QB_STYLE_SLOT_SELECTION,
                               QB_STYLE_SLOT_MARKER,
                               QB_STYLE_SLOT_BACKDROP,
                               QB_STYLE_SLOT_PLACEHOLDER};
  return pseudo_element < G_N_ELEMENTS(kSlots) ? kSlots[pseudo_element] : -1;
}
