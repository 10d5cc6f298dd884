// Textures: GDK memory textures in cairo's ARGB32 layout.
#include "qb_texture.h"

qb_texture *qb_texture_new(int width, int height, int format, GBytes *bytes, size_t stride)
{
  (void)format; // every texture has the one layout of cairo ARGB32
  if (width <= 0 || height <= 0 || !bytes || stride < size_t(width) * 4)
    return nullptr;
  if (g_bytes_get_size(bytes) < stride * size_t(height - 1) + size_t(width) * 4)
    return nullptr;
  return gdk_memory_texture_new(width, height, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes, stride);
}

qb_texture *qb_texture_new_take(int width, int height, guint8 *pixels, size_t stride)
{
  if (!pixels || height <= 0) {
    g_free(pixels);
    return nullptr;
  }
  GBytes *bytes = g_bytes_new_take(pixels, stride * size_t(height));
  qb_texture *texture = qb_texture_new(width, height, 0, bytes, stride);
  g_bytes_unref(bytes);
  return texture;
}

qb_texture *qb_texture_ref(qb_texture *texture)
{
  return texture ? GDK_TEXTURE(g_object_ref(texture)) : nullptr;
}

void qb_texture_unref(qb_texture *texture)
{
  if (texture)
    g_object_unref(texture);
}

void qb_texture_clear(qb_texture **slot)
{
  qb_texture *held = *slot;
  *slot = nullptr;
  qb_texture_unref(held);
}

void qb_texture_unref_slot(gpointer slot)
{
  qb_texture_clear(static_cast<qb_texture **>(slot));
}

int qb_texture_get_width(qb_texture *texture)
{
  return gdk_texture_get_width(texture);
}

int qb_texture_get_height(qb_texture *texture)
{
  return gdk_texture_get_height(texture);
}

void qb_texture_download(qb_texture *texture, guint8 *data, size_t stride)
{
  // GDK's download format is cairo's ARGB32 in native byte order.
  gdk_texture_download(texture, data, stride);
}
