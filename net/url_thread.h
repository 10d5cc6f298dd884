// The calling thread's URL parser state, made on the thread's first call and freed
// when the thread ends.
#pragma once

#include "url_record.h"

namespace qb::url {

struct ThreadParser {
  Context ctx;
  Record base;
  Record url;
  std::string out;

  // Gives back the memory of buffers that one very long URL made large, so that a
  // long-lived thread keeps only what ordinary URLs need.
  void release_large_buffers();
};

// Never NULL; the state belongs to the calling thread only.
ThreadParser &thread_parser();

} // namespace qb::url
