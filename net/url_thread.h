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
};

// Never NULL; the state belongs to the calling thread only.
ThreadParser &thread_parser();

}  // namespace qb::url
