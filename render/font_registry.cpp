// The web-font registry: the cache folder, the documents with web fonts, and the
// download of each @font-face source. A downloaded file is checked, rebuilt under
// the document's internal family name, written to the cache folder and added to
// fontconfig; Pango is told, and the document's owner lays it out again.
#include "font_doc.h"

#include "qb_fetch.h"
#include "qb_paint.h"
#include "qb_security.h"
#include "qb_subresource.h"
#include "qb_url.h"

#include <fontconfig/fontconfig.h>
#include <glib/gstdio.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

using namespace qb::font;

namespace {

struct Registry {
  std::string folder;
  std::unordered_map<guint32, qb_font_doc *> docs; // live documents by id
  guint32 next_id = 1;
  std::vector<std::string> removable; // files written here that no document uses now
};

std::unique_ptr<Registry> registry;

// What a completion needs to find its download again.
struct Pending {
  guint32 doc_id;
  std::string url;
};

void on_fetched(GObject *source, GAsyncResult *result, gpointer pending);
void on_loaded(qb_response *response, const GError *error, gpointer pending);

// $XDG_CACHE_HOME (else ~/.cache)/quillembrook/webfonts, created with mode 0700.
std::string make_cache_folder()
{
  char *dir = g_build_filename(g_get_user_cache_dir(), "quillembrook", "webfonts", nullptr);
  g_mkdir_with_parents(dir, 0700);
  g_chmod(dir, 0700);
  std::string folder = dir;
  g_free(dir);
  return folder;
}

std::string random_token()
{
  guint8 bytes[16];
  if (!qb_security_csprng_fill(bytes, sizeof bytes))
    for (guint8 &b : bytes)
      b = guint8(g_random_int());
  std::string token;
  for (guint8 b : bytes) {
    char hex[3];
    g_snprintf(hex, sizeof hex, "%02x", b);
    token += hex;
  }
  return token;
}

bool scheme_allowed(const char *url)
{
  return g_ascii_strncasecmp(url, "http://", 7) == 0 || g_ascii_strncasecmp(url, "https://", 8) == 0 ||
         g_ascii_strncasecmp(url, "data:", 5) == 0;
}

// Pango sees fontconfig's new set of fonts.
void tell_pango()
{
  PangoFontMap *map = pango_cairo_font_map_get_default();
  if (PANGO_IS_FC_FONT_MAP(map))
    pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
}

// fontconfig's application fonts become those of the live documents again, so the
// fonts of a freed document are gone from it (and from every font fallback).
void reload_application_fonts()
{
  FcConfigAppFontClear(nullptr);
  for (auto &[id, doc] : registry->docs)
    for (const std::string &file : doc->files)
      FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8 *>(file.c_str()));
  tell_pango();
}

void start_download(qb_font_doc *doc, const std::string &url, const char *base_url, const std::string &family)
{
  Download &d = doc->downloads[url];
  if (std::find(d.families.begin(), d.families.end(), family) == d.families.end())
    d.families.push_back(family);
  doc->families[family].pending = true;
  if (d.cancellable)
    return; // one fetch for every family that names this URL
  d.cancellable = g_cancellable_new();
  auto *pending = new Pending{doc->id, url};
  if (doc->loader)
    qb_subresource_loader_fetch(doc->loader, url.c_str(), on_loaded, pending);
  else
    qb_net_fetch_async(url.c_str(), base_url, d.cancellable, on_fetched, pending);
}

// Writes one family's file and adds it to fontconfig; true when the family can be used.
bool install_family(qb_font_doc *doc, Family &family, const std::vector<guint8> &sfnt, bool cff)
{
  std::string name = cache_file_name(family.name, family.url + "\n" + doc->token, cff ? ".otf" : ".ttf");
  char *path = g_build_filename(registry->folder.c_str(), name.c_str(), nullptr);
  std::string file = path;
  g_free(path);
  if (!make_room(registry->folder, sfnt.size(), registry->removable) ||
      !g_file_set_contents_full(file.c_str(), reinterpret_cast<const char *>(sfnt.data()), gssize(sfnt.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr))
    return false;
  if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8 *>(file.c_str()))) {
    g_unlink(file.c_str());
    return false;
  }
  doc->files.push_back(file);
  return true;
}

void deliver(qb_font_doc *doc, const std::vector<std::string> &waiting, const qb_response *response)
{
  const guint8 *data = response->body->data;
  size_t size = response->body->len;
  if (check_font_file(data, size) == Format::Refused)
    return;
  std::vector<std::string> loaded;
  for (const std::string &name : waiting) {
    auto it = doc->families.find(name);
    if (it == doc->families.end())
      continue;
    bool cff = false;
    std::vector<guint8> sfnt = rebuild_sfnt(data, size, it->second.internal, &cff);
    if (!sfnt.empty() && install_family(doc, it->second, sfnt, cff)) {
      it->second.loaded = true;
      loaded.push_back(name);
    }
  }
  if (loaded.empty())
    return;
  tell_pango();
  // NB: the owner may free the document from its callback.
  qb_font_loaded_cb callback = doc->loaded_cb;
  gpointer user_data = doc->user_data;
  for (const std::string &name : loaded)
    if (callback)
      callback(name.c_str(), user_data);
}

} // namespace

namespace qb::font {

bool response_allowed(const qb_font_doc *doc, const std::string &url, const qb_response *response)
{
  if (!response || response->error || response->status > 399 || !response->body || response->body->len < 4)
    return false;
  if (g_ascii_strncasecmp(url.c_str(), "data:", 5) == 0)
    return true;
  const char *final_url = response->final_url ? response->final_url : url.c_str();
  bool same_origin = !doc->origin.empty() && qb_url_same_origin(doc->origin.c_str(), url.c_str()) &&
                     qb_url_same_origin(doc->origin.c_str(), final_url);
  if (same_origin)
    return true;
  const char *allow = response->access_control_allow_origin;
  if (!allow)
    return false;
  char *trimmed = g_strstrip(g_strdup(allow));
  std::string allowed = trimmed;
  g_free(trimmed);
  return allowed == "*" || (!doc->origin.empty() && g_ascii_strcasecmp(allowed.c_str(), doc->origin.c_str()) == 0);
}

bool any_font_loaded()
{
  if (registry)
    for (auto &[id, doc] : registry->docs)
      if (!doc->files.empty())
        return true;
  return false;
}

} // namespace qb::font

qb_font_doc::~qb_font_doc()
{
  for (auto &[url, d] : downloads)
    if (d.cancellable) {
      g_cancellable_cancel(d.cancellable);
      g_object_unref(d.cancellable);
    }
}

void qb_font_init(void)
{
  if (registry)
    return;
  registry = std::make_unique<Registry>();
  registry->folder = make_cache_folder();
  // Paint answers whether a family is installed, so families added later are seen.
  qb_paint_register_font_oracle();
}

void qb_font_shutdown(void)
{
  if (!registry)
    return;
  for (auto &[id, doc] : registry->docs) {
    for (auto &[url, d] : doc->downloads)
      if (d.cancellable)
        g_cancellable_cancel(d.cancellable);
    doc->id = 0; // documents outlive the registry only as empty shells
  }
  registry.reset();
}

int qb_font_available(void)
{
  return 1;
}

qb_font_doc *qb_font_doc_new(const char *document_url, qb_font_loaded_cb loaded, gpointer user_data)
{
  qb_font_init();
  auto *doc = new qb_font_doc();
  doc->id = registry->next_id++;
  char *origin = document_url ? qb_url_origin_from(document_url) : nullptr;
  doc->origin = origin ? origin : "";
  g_free(origin);
  doc->token = random_token();
  doc->loaded_cb = loaded;
  doc->user_data = user_data;
  registry->docs[doc->id] = doc;
  return doc;
}

void qb_font_doc_free(qb_font_doc *doc)
{
  if (!doc)
    return;
  if (registry && doc->id) {
    registry->docs.erase(doc->id);
    if (!doc->files.empty()) {
      registry->removable.insert(registry->removable.end(), doc->files.begin(), doc->files.end());
      reload_application_fonts();
    }
  }
  delete doc;
}

void qb_font_request(qb_font_doc *doc, const char *family, const char *url, const char *base_url)
{
  if (!doc || !doc->id || !family || !*family || !url || !*url)
    return;
  char *resolved = base_url && *base_url ? qb_url_resolve(base_url, url) : g_strdup(url);
  if (!resolved)
    return;
  std::string target = resolved;
  g_free(resolved);
  if (!scheme_allowed(target.c_str()))
    return;
  auto [it, added] = doc->families.try_emplace(family);
  Family &f = it->second;
  if (added) {
    f.name = family;
    f.internal = "qbwf-" + doc->token + "-" + std::to_string(doc->families.size());
  } else if (f.loaded || f.pending || f.url == target) {
    return; // the first source wins; a failed URL is not tried again
  }
  f.url = target;
  start_download(doc, target, base_url, family);
}

void qb_font_doc_set_loader(qb_font_doc *doc, qb_subresource_loader *loader)
{
  if (doc)
    doc->loader = loader;
}

int qb_font_doc_pending(const qb_font_doc *doc)
{
  return doc ? int(doc->downloads.size()) : 0;
}

namespace {

// The outcome of one download (the response, or NULL), on the main thread.
void font_arrived(Pending *data, qb_response *response)
{
  std::unique_ptr<Pending> pending(data);
  qb_font_doc *doc = nullptr;
  if (registry)
    if (auto found = registry->docs.find(pending->doc_id); found != registry->docs.end())
      doc = found->second;
  if (!doc) {
    qb_response_free(response);
    return;
  }
  auto d = doc->downloads.find(pending->url);
  std::vector<std::string> waiting;
  if (d != doc->downloads.end()) {
    waiting = d->second.families;
    g_clear_object(&d->second.cancellable);
    doc->downloads.erase(d);
  }
  for (const std::string &name : waiting)
    if (auto f = doc->families.find(name); f != doc->families.end())
      f->second.pending = false;
  if (response_allowed(doc, pending->url, response))
    deliver(doc, waiting, response);
  qb_response_free(response);
}

void on_fetched(GObject *, GAsyncResult *result, gpointer pending)
{
  GError *error = nullptr;
  qb_response *response = qb_net_fetch_finish(result, &error);
  g_clear_error(&error);
  font_arrived(static_cast<Pending *>(pending), response);
}

void on_loaded(qb_response *response, const GError *, gpointer pending)
{
  font_arrived(static_cast<Pending *>(pending), response);
}

} // namespace

int qb_font_any_web_font(void)
{
  return qb::font::any_font_loaded() ? 1 : 0;
}
