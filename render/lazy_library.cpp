// Opening a library by name on first use (see lazy_library.h).
#include "lazy_library.h"

namespace qb::lazy {

GModule *open_library(const char *soname)
{
  // Lazy binding: only the few functions looked up are ever bound. Local: the library's
  // symbols do not join the program's global scope.
  GModule *library = g_module_open(soname, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
  if (!library) {
    g_warning("lazy_library: cannot open %s: %s", soname, g_module_error());
    return nullptr;
  }
  g_module_make_resident(library);
  return library;
}

bool find_symbol(GModule *library, const char *name, gpointer *address)
{
  if (g_module_symbol(library, name, address) && *address)
    return true;
  g_warning("lazy_library: %s has no %s", g_module_name(library), name);
  return false;
}

} // namespace qb::lazy
