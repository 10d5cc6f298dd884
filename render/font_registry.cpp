// The web-font registry: created once at start-up, freed at shut-down.
#include "qb_font.h"
#include "qb_paint.h"

#include <glib/gstdio.h>

#include <memory>

namespace {

struct FontRegistry {
  char *cache_dir = nullptr; // where downloaded fonts are kept
  ~FontRegistry() { g_free(cache_dir); }
};

std::unique_ptr<FontRegistry> registry;

// $XDG_CACHE_HOME (else ~/.cache)/quillembrook/webfonts, created with mode 0700.
char *make_cache_dir()
{
  char *dir = g_build_filename(g_get_user_cache_dir(), "quillembrook", "webfonts", nullptr);
  g_mkdir_with_parents(dir, 0700);
  g_chmod(dir, 0700);
  return dir;
}

} // namespace

// FIXME: @font-face downloads are not fetched yet; the registry holds only its folder.
void qb_font_init(void)
{
  if (registry)
    return;
  registry = std::make_unique<FontRegistry>();
  registry->cache_dir = make_cache_dir();
  // Paint answers whether a family is installed, so families added later are seen.
  qb_paint_register_font_oracle();
}

void qb_font_shutdown(void)
{
  registry.reset();
}
