// Libraries that only some pages need (the PDF reader, the SVG and AVIF decoders) are
// opened on first use instead of at start, so that a run which never meets such a
// document does not pay for loading and relocating them. Each user keeps a table of the
// functions it calls, filled once; a library that cannot be opened makes that feature
// fail as a bad document does.
#pragma once

#include <glib.h>

#include <mutex>

namespace qb::lazy {

// One opened library, kept for good (never closed).
class Opened {
public:
  // The library of this versioned name (e.g. "libavif.so.15"), or one that is not open
  // after a warning.
  explicit Opened(const char *soname);
  bool is_open() const { return handle_ != nullptr; }

  // Looks one function up; false after a warning when the library lacks it.
  template <typename Function> bool resolve(const char *name, Function &slot) const
  {
    gpointer address = find(name);
    if (!address)
      return false;
    slot = reinterpret_cast<Function>(address);
    return true;
  }

private:
  gpointer find(const char *name) const;
  const char *soname_;
  void *handle_;
};

// One library's table of functions, filled once (by whichever thread asks first).
template <typename Calls> class Library {
public:
  // The table, or NULL when the library cannot be opened or `fill(library, table)` fails
  // (one warning at most).
  template <typename Fill> const Calls *get(const char *soname, Fill fill)
  {
    std::call_once(once_, [&] {
      Opened library(soname);
      ready_ = library.is_open() && fill(library, calls_);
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
#define QB_LAZY_RESOLVE(library, table, function) (library).resolve(#function, (table).function)
