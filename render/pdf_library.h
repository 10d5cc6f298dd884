// The PDF reader's functions that the PDF view calls, from poppler opened on first use.
#pragma once

#include "lazy_library.h"

#include <poppler.h>

namespace qb::pdf {

struct PopplerCalls {
  decltype(&::poppler_document_new_from_bytes) poppler_document_new_from_bytes;
  decltype(&::poppler_document_get_n_pages) poppler_document_get_n_pages;
  decltype(&::poppler_document_get_page) poppler_document_get_page;
  decltype(&::poppler_page_get_size) poppler_page_get_size;
  decltype(&::poppler_page_render) poppler_page_render;
};

// The functions, or NULL when the reader cannot be opened.
inline const PopplerCalls *poppler()
{
  static qb::lazy::Library<PopplerCalls> library;
  return library.get("libpoppler-glib.so.8", [](const qb::lazy::Opened &library, PopplerCalls &calls) {
    return QB_LAZY_RESOLVE(library, calls, poppler_document_new_from_bytes) &&
           QB_LAZY_RESOLVE(library, calls, poppler_document_get_n_pages) &&
           QB_LAZY_RESOLVE(library, calls, poppler_document_get_page) &&
           QB_LAZY_RESOLVE(library, calls, poppler_page_get_size) &&
           QB_LAZY_RESOLVE(library, calls, poppler_page_render);
  });
}

} // namespace qb::pdf
