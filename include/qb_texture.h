// The engine's handle of a decoded image: a reference-counted GDK texture whose pixels
// are in cairo's ARGB32 memory layout (32 bits a pixel, alpha premultiplied, bytes blue,
// green, red, alpha in memory order; GDK's B8G8R8A8 premultiplied format). Pixels never
// change after the texture is made, so painters may copy them row by row into a cairo
// ARGB32 image surface.
#pragma once

#include <gdk/gdk.h>
#include <glib.h>
#include <stddef.h>
#include <stdint.h>

G_BEGIN_DECLS

typedef GdkTexture qb_texture;

// A memory texture of width × height pixels over bytes with the given row stride; the
// texture takes its own reference to bytes. format is ignored: every texture made here
// has the one layout above. NULL when a side is not positive or bytes is too short.
qb_texture *qb_texture_new(int width, int height, int format, GBytes *bytes, size_t stride);
// Takes over a g_malloc'ed pixel buffer of height × stride bytes (freed on failure too).
qb_texture *qb_texture_new_take(int width, int height, guint8 *pixels, size_t stride);
qb_texture *qb_texture_ref(qb_texture *texture);
void qb_texture_unref(qb_texture *texture);
// Sets *slot to NULL, then drops the reference it held.
void qb_texture_clear(qb_texture **slot);
// Element clear function for arrays whose elements begin with a texture pointer.
void qb_texture_unref_slot(gpointer slot);
int qb_texture_get_width(qb_texture *texture);
int qb_texture_get_height(qb_texture *texture);
// Copies all pixels in cairo ARGB32 layout; data must hold height × stride bytes.
void qb_texture_download(qb_texture *texture, guint8 *data, size_t stride);
// The pixel bytes of a texture made by qb_texture_new (borrowed; they never change),
// with their row stride; NULL for any other texture. Whatever reads them in place
// past the texture's life takes a reference.
GBytes *qb_texture_peek_pixels(qb_texture *texture, size_t *stride);

// An image kept at fewer pixels than it has on the page (drawn small, or over the
// image cache's memory cap) carries its natural size: painters lay it out at that
// size and stretch the pixels over it. Without one, the natural size is the
// texture's own.
void qb_texture_set_natural_size(qb_texture *texture, int width, int height);
int qb_texture_get_natural_width(qb_texture *texture);
int qb_texture_get_natural_height(qb_texture *texture);

G_END_DECLS
