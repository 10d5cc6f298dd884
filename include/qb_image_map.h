// Client-side image maps: the link of the `area` under a point of an image.
#pragma once

#include <glib.h>

#include "qb_dom.h"

G_BEGIN_DECLS

// The `href` of the first area of the map named by usemap ("#name" or "name",
// searched under root by `name` or `id`) that contains the point (relative to the
// image's content box of the given size); NULL when none or when that area has no
// `href`. target_out (may be NULL) is set to NULL first and, on success, to the
// area's `target` attribute, borrowed from the tree. The caller frees the result.
char *qb_image_map_resolve(qb_node *root, const char *usemap, const char **target_out, double x, double y, double width,
                           double height);

// 1 when the point lies in the area given by its `shape` and `coords` texts.
int qb_area_shape_contains(const char *shape, const char *coords, double x, double y, double width, double height);

G_END_DECLS
