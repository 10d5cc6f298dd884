// Internal to the web-font loader: the record of one document's web fonts.
#pragma once

#include "font_internal.h"
#include "qb_fetch.h"
#include "qb_font.h"

#include <gio/gio.h>

#include <map>
#include <string>
#include <vector>

namespace qb::font {

// One family the document declared: its first source, and the internal family
// name its font file carries.
struct Family {
  std::string name;
  std::string url;
  std::string internal;
  bool loaded = false;
  bool pending = false;
};

// One running download and the families waiting for it.
struct Download {
  std::vector<std::string> families;
  GCancellable *cancellable = nullptr;
};

} // namespace qb::font

struct qb_font_doc {
  guint32 id = 0;      // key of the registry's table of live documents; 0 without a registry
  std::string origin;  // "scheme://host[:port]", empty for other documents
  std::string token;   // random; part of every internal family name of the document
  qb_font_loaded_cb loaded_cb = nullptr;
  gpointer user_data = nullptr;
  std::map<std::string, qb::font::Family> families; // by the name the document wrote
  std::map<std::string, qb::font::Download> downloads; // by resolved URL
  std::vector<std::string> files; // font files added to fontconfig for the document
  qb_subresource_loader *loader = nullptr; // borrowed; NULL: the plain fetch queue

  ~qb_font_doc();
};


namespace qb::font {

// The response may be used as the document's font: it succeeded, and it is a data:
// URL, same-origin, or allowed to the document's origin by the server.
bool response_allowed(const qb_font_doc *doc, const std::string &url, const qb_response *response);

// Some document has a web font in fontconfig.
bool any_font_loaded();

// The prefix of every internal family name.
constexpr const char *kInternalPrefix = "qbwf-";

} // namespace qb::font
