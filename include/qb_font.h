// The process-wide web-font registry: the download cache folder and the font oracle
// that tells the style engine which families are installed. Main thread only.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Creates the registry unless it exists: the folder "webfonts" of the product's
// user cache folder (made with mode 0700), and paint's font oracle registered.
void qb_font_init(void);
// Frees the registry; qb_font_init may create it again.
void qb_font_shutdown(void);

G_END_DECLS
