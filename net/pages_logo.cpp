// Files installed next to the program (licence text, logos) and the start page's logo
// as a data: URI.
#include "pages_text.h"
#include "qb_pages.h"

#include <string>

namespace {

// Finds files installed with the program and turns the logo into a data: URI. compute_logo_uri
// prefers the GIF, then the SVG, then a built-in square; qb_net_logo_uri runs it once and keeps
// the answer for the life of the process, so a later change of the files has no effect.
const char *const kAnimatedLogoPaths[] = {
    "share/icons/hicolor/scalable/apps/quillembrook.gif",
    "../share/icons/hicolor/scalable/apps/quillembrook.gif",
    "../../data/icons/hicolor/scalable/apps/quillembrook.gif",
    "data/icons/hicolor/scalable/apps/quillembrook.gif",
    nullptr,
};

const char *const kVectorLogoPaths[] = {
    "share/icons/hicolor/scalable/apps/quillembrook.svg",
    "../share/icons/hicolor/scalable/apps/quillembrook.svg",
    "../../data/icons/hicolor/scalable/apps/quillembrook.svg",
    "data/icons/hicolor/scalable/apps/quillembrook.svg",
    nullptr,
};

// Single quotes let this sit in a double-quoted src, and "%23" stands for "#", which would start a
// fragment.
constexpr const char *kFallbackLogo =
    "data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'>"
    "<rect width='16' height='16' fill='%23000026'/></svg>";

char *compute_logo_uri()
{
  gsize length = 0;
  if (char *gif = qb_net_read_install_file(kAnimatedLogoPaths, &length)) {
    // GIF data may hold zero bytes, so the length counts here, whereas the SVG below is read as
    // NUL-terminated text.
    char *base64 = g_base64_encode(reinterpret_cast<const guchar *>(gif), length);
    char *uri = g_strconcat("data:image/gif;base64,", base64, nullptr);
    g_free(base64);
    g_free(gif);
    return uri;
  }
  if (char *svg = qb_net_read_install_file(kVectorLogoPaths, &length)) {
    // Percent-encodes quotes and "#", which would otherwise end the attribute or start a fragment.
    char *escaped = g_uri_escape_string(svg, nullptr, FALSE);
    char *uri = g_strconcat("data:image/svg+xml;utf8,", escaped, nullptr);
    g_free(escaped);
    g_free(svg);
    return uri;
  }
  return g_strdup(kFallbackLogo);
}

} // namespace

const char *qb_net_logo_uri(void)
{
  static char *uri = nullptr;
  // Several fetch threads may ask for the first start page at once; all of them wait
  // for the one computed value.
  if (g_once_init_enter(&uri))
    g_once_init_leave(&uri, compute_logo_uri());
  return uri;
}

// Returns the first readable candidate, to be freed by the caller; an empty file counts as found.
// Null with length 0 means that none could be read.
char *qb_net_read_install_file_in(const char *base_dir, const char *const *paths, gsize *length)
{
  if (length)
    *length = 0;
  if (!paths)
    return nullptr;
  for (const char *const *path = paths; *path; ++path) {
    char *full = g_build_filename(base_dir ? base_dir : ".", *path, nullptr);
    char *contents = nullptr;
    gsize size = 0;
    gboolean ok = g_file_get_contents(full, &contents, &size, nullptr);
    g_free(full);
    if (ok) {
      if (length)
        *length = size;
      return contents;
    }
  }
  return nullptr;
}

char *qb_net_read_install_file(const char *const *paths, gsize *length)
{
  return qb_net_read_install_file_in(qb::pages::executable_dir().c_str(), paths, length);
}
