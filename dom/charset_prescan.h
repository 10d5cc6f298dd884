// HTML § 13.2.3.2 "prescan a byte stream to determine its encoding": the charset
// that a <meta> element declares in the first 1,024 bytes of a page.
#pragma once

#include "charset_labels.h"

#include <cstddef>

namespace qb::dom {

// The declared encoding, or NULL when none is found (or it is not known).
const Encoding *prescan_meta_charset(const char *bytes, std::size_t length);

} // namespace qb::dom
