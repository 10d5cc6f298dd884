// Libraries that only some pages need (the PDF reader, the SVG and AVIF decoders) are
// opened on first use instead of at start, so that a run which never meets such a
// document does not pay for loading and relocating them. Each user keeps a table of the
// functions it calls, filled once; a library that cannot be opened makes that feature
// fail as a bad document does.
#pragma once

#include <gmodule.h>

#include <mutex>

namespace qb::lazy {

// Opens the library of this versioned name (e.g. "libavif.so.15") for good (it is never
// closed); NULL after one warning when it cannot be opened.
GModule *open_library(const char *soname);

// Looks one function up; false after one warning when the library lacks it.
bool find_symbol(GModule *library, const char *name, gpointer *address);

template <typename Function> bool resolve(GModule *library, const char *name, Function &slot)
{
  gpointer address = nullptr;
  if (!find_symbol(library, name, &address))
    return false;
  slot = reinterpret_cast<Function>(address);
  return true;
}

// One library's table of functions, filled once (by whichever thread asks first).
template <typename Calls> class Library {
public:
  // The table, or NULL when the library cannot be opened or `fill(library, table)` fails.
  template <typename Fill> const Calls *get(const char *soname, Fill fill)
  {
    std::call_once(once_, [&] {
      if (GModule *library = open_library(soname))
        ready_ = fill(library, calls_);
    });
    return ready_ ? &calls_ : nullptr;
  }

private:
  Calls calls_{};
  bool ready_ = false;
  std::once_flag once_;
};

} // namespace qb::lazy

// Fills the table member named after the function: QB_LAZY_RESOLVE(library, calls, avifDecoderCreate).
#define QB_LAZY_RESOLVE(library, table, function) qb::lazy::resolve(library, #function, (table).function)
