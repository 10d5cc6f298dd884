// Web fonts: the process-wide registry (the download cache folder and the font
// oracle that tells the style engine which families are installed) and the web
// fonts of each document. A font declared by a document belongs to that document:
// it is added to fontconfig under an internal family name that only that
// document's styles are rewritten to use, so it never changes the text of another
// document and no other document can learn of it. Main thread only.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Creates the registry unless it exists: the folder "webfonts" of the product's
// user cache folder (made with mode 0700), and paint's font oracle registered.
void qb_font_init(void);
// Cancels every download and frees the registry; qb_font_init may create it again.
void qb_font_shutdown(void);
// 1: web fonts can be requested.
int qb_font_available(void);

typedef struct qb_font_doc qb_font_doc;
// Called once a family of the document can be used: its owner lays the document out
// again.
typedef void (*qb_font_loaded_cb)(const char *family, gpointer user_data);

// The web fonts of one document. Its URL decides which font downloads are
// cross-origin. Free it with the document: its downloads stop and its fonts leave
// fontconfig.
qb_font_doc *qb_font_doc_new(const char *document_url, qb_font_loaded_cb loaded, gpointer user_data);
void qb_font_doc_free(qb_font_doc *doc);
// Font downloads go through the page load's subresource loader (borrowed; it must
// outlive the document's downloads), else straight to the fetch queue.
typedef struct qb_subresource_loader qb_subresource_loader;
void qb_font_doc_set_loader(qb_font_doc *doc, qb_subresource_loader *loader);

// Asks for the font of an @font-face source of the document (http, https or data:
// URLs; a cross-origin http(s) font needs the server's Access-Control-Allow-Origin).
// The first source of a family wins; returns at once, the download runs in the
// background.
void qb_font_request(qb_font_doc *doc, const char *family, const char *url, const char *base_url);
// Makes the styles of the document's style table (element -> qb_style) name its
// loaded families by their internal names; internal names written by the page
// itself are dropped.
void qb_font_apply_to_styles(qb_font_doc *doc, GHashTable *styles);
// Whether some document has a web font in use (then styles that went through
// qb_font_apply_to_styles must not go through it again).
int qb_font_any_web_font(void);
// Downloads of the document still running.
int qb_font_doc_pending(const qb_font_doc *doc);

G_END_DECLS
