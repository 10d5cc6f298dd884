// The image types of the Accept header: what the image decoders of this build read.
#include "qb_fetch.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace {

bool pixbuf_reads(const char *format_name)
{
  GSList *formats = gdk_pixbuf_get_formats();
  bool found = false;
  for (GSList *item = formats; item && !found; item = item->next) {
    auto *format = static_cast<GdkPixbufFormat *>(item->data);
    gchar *name = gdk_pixbuf_format_get_name(format);
    found = g_strcmp0(name, format_name) == 0 && !gdk_pixbuf_format_is_disabled(format);
    g_free(name);
  }
  g_slist_free(formats);
  return found;
}

char *build_fragment()
{
  // PNG, JPEG and ICO are always decoded; GIF (giflib), SVG (librsvg) and AVIF (libavif)
  // are linked into every build; TIFF and BMP come from gdk-pixbuf's loaders when present.
  GString *out = g_string_new("image/png,image/jpeg,image/x-icon,image/vnd.microsoft.icon,image/gif,image/svg+xml");
  if (pixbuf_reads("tiff"))
    g_string_append(out, ",image/tiff");
  if (pixbuf_reads("bmp"))
    g_string_append(out, ",image/bmp");
  g_string_append(out, ",image/avif");
  return g_string_free(out, FALSE);
}

} // namespace

const char *qb_image_accept_header_fragment(void)
{
  static char *fragment = nullptr;
  if (g_once_init_enter(&fragment))
    g_once_init_leave(&fragment, build_fragment());
  return fragment;
}
