// The `type` of an input or button, compared as every form rule compares it.
#pragma once

#include <glib.h>

namespace qb::dom {

// ASCII case-insensitive comparison with a type name; a NULL type is none.
inline bool type_is(const char *type, const char *name)
{
  return type && g_ascii_strcasecmp(type, name) == 0;
}

} // namespace qb::dom
