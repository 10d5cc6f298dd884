// The GTK renderer of the interactive mode: the one asked for, else the software
// renderer on a machine without a GPU, else GTK's own choice.
#include "startup.h"

#include <cstring>
#include <initializer_list>

namespace {

// Turns the configured renderer choice into GSK_RENDERER, which GTK reads when it picks a
// renderer, so this must run before the first window is realized. A value already in the
// environment wins, even an empty one.
const char *const kRendererNames[] = {"gl", "ngl", "opengl", "vulkan", "cairo", "help"};

// A directory that cannot be opened counts as having no GPU.
bool has_gpu_device(const char *dri_dir)
{
  GDir *dir = g_dir_open(dri_dir, 0, nullptr);
  if (!dir)
    return false;
  bool found = false;
  while (const char *name = g_dir_read_name(dir))
    if (g_str_has_prefix(name, "card") || g_str_has_prefix(name, "renderD"))
      found = true;
  g_dir_close(dir);
  return found;
}

bool is_automatic(const char *choice)
{
  if (!choice || !*choice)
    return true;
  for (const char *word : {"auto", "default", "system"})
    if (g_ascii_strcasecmp(choice, word) == 0)
      return true;
  return false;
}

} // namespace

// Null means GSK_RENDERER stays unset.
const char *qb_startup_renderer_for(const char *choice, const char *dri_dir)
{
  if (is_automatic(choice)) {
    if (has_gpu_device(dri_dir))
      return nullptr;
    g_message("no GPU detected; using the software (cairo) renderer");
    return "cairo";
  }
  // The choice is non-null here, since is_automatic took null and empty. Returning the table's
  // entry normalizes case ("Vulkan" gives "vulkan") and needs no freeing.
  for (const char *name : kRendererNames)
    if (g_ascii_strcasecmp(choice, name) == 0)
      return name;
  g_warning("ignoring unknown gsk_renderer '%s' (expected one of: auto, gl, ngl, vulkan, cairo)", choice);
  return nullptr;
}

void qb_startup_choose_renderer(const char *choice)
{
  const char *current = g_getenv("GSK_RENDERER");
  if (current)
    return;
  if (const char *name = qb_startup_renderer_for(choice, "/dev/dri"))
    g_setenv("GSK_RENDERER", name, TRUE);
}
