// The URL parser under the fuzzer. The input is a reference and, after the first NUL
// byte, a base (the API takes NUL-terminated texts); both are parsed, resolved, split
// and serialised in every way the engine asks for.
#include "qb_url.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t nul = input.find('\0');
  std::string reference = input.substr(0, nul);
  std::string base = nul == std::string::npos ? "" : input.substr(nul + 1);
  base = base.substr(0, base.find('\0'));
  if (char *resolved = qb_url_resolve(base.c_str(), reference.c_str())) {
    g_free(qb_url_normalize(resolved));
    g_free(qb_url_to_display(resolved));
    g_free(qb_url_origin_from(resolved));
    g_free(qb_url_host_from(resolved));
    g_free(qb_url_site_from(resolved));
    qb_url_same_site(resolved, base.c_str());
    qb_url_same_origin(resolved, base.c_str());
    qb_url_parts_free(qb_url_parts_new(resolved));
    g_free(resolved);
  }
  qb_url_is_valid_absolute(reference.c_str());
  qb_url_parts_free(qb_url_parts_new(reference.c_str()));
  return 0;
}
