// The GDK texture loader and gdk-pixbuf steps of the chain. gdk-pixbuf reports an
// image's size through "size-prepared" before its loaders allocate pixels; an image
// above the limits is refused there by asking for a 0 × 0 result, which the loaders
// answer with an error instead of an allocation. Every texture that comes out is
// converted into the engine's own pixel layout.
#include "image_decoders.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

namespace qb::image {
namespace {

struct SizeProbe {
  int width = 0;
  int height = 0;
  bool probe_only = false; // stop as soon as the size is known
  bool refused = false;
};

void on_size_prepared(GdkPixbufLoader *loader, int width, int height, gpointer data)
{
  auto *probe = static_cast<SizeProbe *>(data);
  probe->width = width;
  probe->height = height;
  if (probe->probe_only || !size_within_limits(uint32_t(std::max(width, 0)), uint32_t(std::max(height, 0)))) {
    probe->refused = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

// Runs a gdk-pixbuf loader over the input; the pixbuf (a new reference) or NULL.
GdkPixbuf *run_pixbuf_loader(Bytes data, SizeProbe &probe)
{
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &probe);
  // Small writes, so that a refusal stops the loader before it reads the whole input.
  constexpr size_t chunk = 64 * 1024;
  bool ok = true;
  for (size_t at = 0; ok && !probe.refused && at < data.size(); at += chunk)
    ok = gdk_pixbuf_loader_write(loader, data.data() + at, std::min(chunk, data.size() - at), nullptr);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok && !probe.refused;
  GdkPixbuf *pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf)
    g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

} // namespace

qb_texture *normalise_texture(GdkTexture *texture, uint32_t *width, uint32_t *height)
{
  PixelBuffer pixels;
  if (!pixels.allocate(uint32_t(gdk_texture_get_width(texture)), uint32_t(gdk_texture_get_height(texture))))
    return nullptr;
  gdk_texture_download(texture, pixels.data(), pixels.stride());
  return pixels.to_texture(width, height);
}

qb_texture *decode_with_gdk_loader(Bytes data, uint32_t *width, uint32_t *height)
{
  // GDK's loader has no size limit of its own: it runs only on input whose size
  // gdk-pixbuf could read and that is within the limits.
  SizeProbe probe;
  probe.probe_only = true;
  if (GdkPixbuf *unexpected = run_pixbuf_loader(data, probe))
    g_object_unref(unexpected);
  if (!probe.refused || !size_within_limits(uint32_t(std::max(probe.width, 0)), uint32_t(std::max(probe.height, 0))))
    return nullptr;
  GBytes *bytes = g_bytes_new(data.data(), data.size());
  GdkTexture *texture = gdk_texture_new_from_bytes(bytes, nullptr);
  g_bytes_unref(bytes);
  if (!texture)
    return nullptr;
  qb_texture *result = normalise_texture(texture, width, height);
  g_object_unref(texture);
  return result;
}

qb_texture *decode_with_pixbuf(Bytes data, uint32_t *width, uint32_t *height)
{
  SizeProbe probe;
  GdkPixbuf *pixbuf = run_pixbuf_loader(data, probe);
  if (!pixbuf)
    return nullptr;
  qb_texture *result = nullptr;
  if (size_within_limits(uint32_t(gdk_pixbuf_get_width(pixbuf)), uint32_t(gdk_pixbuf_get_height(pixbuf)))) {
    GdkTexture *texture = gdk_texture_new_for_pixbuf(pixbuf);
    result = normalise_texture(texture, width, height);
    g_object_unref(texture);
  }
  g_object_unref(pixbuf);
  return result;
}

} // namespace qb::image
