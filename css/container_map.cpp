// Query containers: the map of the relayout's second pass, the per-thread
// container size of layout, and the cascade's stack of ancestor containers.
#include "cascade_internal.h"

namespace {

// Keeps the container sizes that queries are tested against. A map from element to container
// record is filled by the caller and then installed for the current thread, beside a separate pair
// of dimensions and a stack of containers. All this state is per thread, so it has to be set on
// the thread that reads it.
thread_local GHashTable *t_container_map = nullptr;
thread_local double t_container_w = 0;
thread_local double t_container_h = 0;

void container_free(gpointer p)
{
  auto *c = static_cast<qb_css_container *>(p);
  g_free(c->name);
  g_free(c);
}

} // namespace

GHashTable *qb_css_container_map_new(void)
{
  // Keys are borrowed nodes; the map owns only its records.
  return g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, container_free);
}

void qb_css_container_map_add(GHashTable *map, qb_node *element, const char *container_type, const char *container_name,
                              double width, double height)
{
  if (!map || !element || !container_type)
    return;
  auto *c = g_new0(qb_css_container, 1);
  // Type 2 also allows height queries.
  c->type = g_ascii_strcasecmp(container_type, "size") == 0 ? 2 : 1;
  if (container_name && g_ascii_strcasecmp(container_name, "none") != 0)
    c->name = g_strdup(container_name);
  c->width = width;
  c->height = height;
  // Adding an element again frees its earlier record.
  g_hash_table_insert(map, element, c);
}

void qb_css_set_container_map(GHashTable *map)
{
  // Stores the bare pointer, so the map must stay alive while installed.
  t_container_map = map;
}

GHashTable *qb_css_installed_container_map(void)
{
  return t_container_map;
}

void qb_css_set_container_dims(double width, double height)
{
  t_container_w = width;
  t_container_h = height;
}

double qb_css_container_w(void)
{
  return t_container_w;
}

double qb_css_container_h(void)
{
  return t_container_h;
}

std::vector<qb_css_container> &qb_css_container_stack(void)
{
  static thread_local std::vector<qb_css_container> stack;
  return stack;
}
