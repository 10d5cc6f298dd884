// Textures: GDK memory textures in cairo's ARGB32 layout.
#include "qb_texture.h"

namespace {

// What qb_texture_new keeps on its textures, so that painters read the pixels in
// place: GDK offers no way back to a memory texture's bytes.
struct Pixels {
  // A reference of its own, which pixels_free gives back when the texture goes away.
  GBytes *bytes;
  size_t stride;
};

void pixels_free(gpointer data)
{
  auto *pixels = static_cast<Pixels *>(data);
  g_bytes_unref(pixels->bytes);
  g_free(pixels);
}

GQuark pixels_quark()
{
  return g_quark_from_static_string("qb-texture-pixels");
}

// A size set apart from the pixel size; a texture without one reports its pixel dimensions
// instead.
struct NaturalSize {
  int width, height;
};

GQuark natural_size_quark()
{
  return g_quark_from_static_string("qb-texture-natural-size");
}

const NaturalSize *natural_size(qb_texture *texture)
{
  return texture ? static_cast<const NaturalSize *>(g_object_get_qdata(G_OBJECT(texture), natural_size_quark()))
                 : nullptr;
}

} // namespace

qb_texture *qb_texture_new(int width, int height, int format, GBytes *bytes, size_t stride)
{
  (void)format; // every texture has the one layout of cairo ARGB32
  if (width <= 0 || height <= 0 || !bytes || stride < size_t(width) * 4)
    return nullptr;
  // The last row may end without padding: 3 x 2 pixels at a stride of 16 need 16 + 12 = 28 bytes,
  // not 32. The check above has made sure that height - 1 is not negative.
  if (g_bytes_get_size(bytes) < stride * size_t(height - 1) + size_t(width) * 4)
    return nullptr;
  GdkTexture *texture = gdk_memory_texture_new(width, height, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes, stride);
  auto *pixels = g_new(Pixels, 1);
  *pixels = {g_bytes_ref(bytes), stride};
  g_object_set_qdata_full(G_OBJECT(texture), pixels_quark(), pixels, pixels_free);
  return texture;
}

// Owns `pixels` from the call on, also when it returns null, so the caller must not free them.
// They must come from g_malloc, since g_free releases them, and hold stride * height bytes.
qb_texture *qb_texture_new_take(int width, int height, guint8 *pixels, size_t stride)
{
  // Checked before the product below, where a negative height cast to size_t would become a huge
  // length.
  if (!pixels || height <= 0) {
    g_free(pixels);
    return nullptr;
  }
  GBytes *bytes = g_bytes_new_take(pixels, stride * size_t(height));
  qb_texture *texture = qb_texture_new(width, height, 0, bytes, stride);
  // A texture made above holds references of its own; if it was refused, this drops the last one
  // and frees the pixels.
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
  // The slot is emptied before the release, so whatever the release sets off finds null there and
  // not a dying texture.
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

// The bytes are borrowed: they last as long as the texture unless the caller takes a reference.
// For a texture that qb_texture_new did not make the result is null and `stride` stays unwritten.
GBytes *qb_texture_peek_pixels(qb_texture *texture, size_t *stride)
{
  auto *pixels = texture ? static_cast<Pixels *>(g_object_get_qdata(G_OBJECT(texture), pixels_quark())) : nullptr;
  if (!pixels)
    return nullptr;
  if (stride)
    *stride = pixels->stride;
  return pixels->bytes;
}

void qb_texture_set_natural_size(qb_texture *texture, int width, int height)
{
  if (!texture || width <= 0 || height <= 0)
    return;
  auto *size = g_new(NaturalSize, 1);
  *size = {width, height};
  // Setting a size again frees the earlier one through its g_free notify.
  g_object_set_qdata_full(G_OBJECT(texture), natural_size_quark(), size, g_free);
}

int qb_texture_get_natural_width(qb_texture *texture)
{
  const NaturalSize *size = natural_size(texture);
  return size ? size->width : gdk_texture_get_width(texture);
}

int qb_texture_get_natural_height(qb_texture *texture)
{
  const NaturalSize *size = natural_size(texture);
  return size ? size->height : gdk_texture_get_height(texture);
}
