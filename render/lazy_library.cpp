// Opening a library by name on first use (see lazy_library.h).
#include "lazy_library.h"

#include <dlfcn.h>

namespace qb::lazy {

// NB: dlopen, not g_module_open: GModule first looks for the name (and the name with
// ".so" or ".la" added) in the current folder, and follows a libtool archive found there
// to whatever library it names. dlopen of a bare name searches the system's library
// paths only. Lazy binding: only the functions looked up are bound; local: the
// library's symbols do not join the program's global scope.
Opened::Opened(const char *soname) : soname_(soname), handle_(dlopen(soname, RTLD_LAZY | RTLD_LOCAL))
{
  if (!handle_)
    g_warning("lazy_library: cannot open %s: %s", soname, dlerror());
}

gpointer Opened::find(const char *name) const
{
  dlerror();
  gpointer address = dlsym(handle_, name);
  if (!address)
    g_warning("lazy_library: %s has no %s", soname_, name);
  return address;
}

} // namespace qb::lazy
