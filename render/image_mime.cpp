// Which image media types can be shown: the fixed list of web image types; those the
// engine decodes itself always, the rest when a gdk-pixbuf format reads them.
#include "qb_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace {

GHashTable *build_pixbuf_types()
{
  GHashTable *types = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  GSList *formats = gdk_pixbuf_get_formats();
  for (GSList *item = formats; item; item = item->next) {
    auto *format = static_cast<GdkPixbufFormat *>(item->data);
    if (gdk_pixbuf_format_is_disabled(format))
      continue;
    gchar **mimes = gdk_pixbuf_format_get_mime_types(format);
    for (gchar **m = mimes; m && *m; ++m)
      g_hash_table_add(types, g_ascii_strdown(*m, -1));
    g_strfreev(mimes);
  }
  g_slist_free(formats);
  return types;
}

GHashTable *pixbuf_types()
{
  static GHashTable *types = nullptr;
  if (g_once_init_enter(&types))
    g_once_init_leave(&types, build_pixbuf_types());
  return types;
}

} // namespace

int qb_image_pixbuf_mime_known(const char *mime)
{
  if (!mime)
    return 0;
  while (g_ascii_isspace(*mime))
    ++mime;
  if (!*mime || *mime == ';')
    return 0;
  std::string type;
  for (; *mime && *mime != ';' && !g_ascii_isspace(*mime); ++mime)
    type += g_ascii_tolower(*mime);
  static const char *const web_types[] = {"image/png",  "image/jpeg",    "image/jpg",  "image/gif",
                                          "image/webp", "image/svg+xml", "image/avif", "image/jxl"};
  bool listed = false;
  for (const char *known : web_types)
    listed = listed || type == known;
  if (!listed)
    return 0;
  // NB: WebP and AVIF are decoded here whether or not gdk-pixbuf has a loader for them.
  static const char *const own_types[] = {"image/png",  "image/jpeg",    "image/jpg", "image/gif",
                                          "image/webp", "image/svg+xml", "image/avif"};
  for (const char *own : own_types)
    if (type == own)
      return 1;
  return g_hash_table_contains(pixbuf_types(), type.c_str());
}

int qb_image_pixbuf_supports_mime(const char *mime)
{
  return mime && *mime && qb_image_pixbuf_mime_known(mime);
}
