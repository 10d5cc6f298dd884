// Internal to the configuration module: typed access to fields and the word tables.
#pragma once

#include "qb_config.h"

#define QB_PRODUCT_HOME_PAGE "https://quillembrook.org/"
#define QB_DEFAULT_USER_AGENT "Quillembrook/0.9.9 (+" QB_PRODUCT_HOME_PAGE ")"

// Parses one of the words accepted for an enumerated or boolean type (ASCII case-insensitive).
bool config_parse_word(qb_config_type type, const char *text, int32_t *out);
// The canonical name written back for a stored value; out-of-range values give the default's name.
const char *config_canonical_word(qb_config_type type, int32_t value);

inline char **config_text_field(qb_config *config, const qb_config_key &key)
{
  return reinterpret_cast<char **>(reinterpret_cast<char *>(config) + key.offset);
}

inline int32_t *config_int_field(qb_config *config, const qb_config_key &key)
{
  return reinterpret_cast<int32_t *>(reinterpret_cast<char *>(config) + key.offset);
}
