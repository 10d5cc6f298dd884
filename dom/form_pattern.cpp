// The `pattern` attribute on PCRE2, the engine under GLib's own regular expressions,
// used directly for its step limit. Patterns are compiled once per distinct text.
#include "form_pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

struct CodeFree {
  void operator()(pcre2_code *code) const { pcre2_code_free(code); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;

constexpr size_t kPatternCacheLimit = 256;
constexpr uint32_t kMatchLimit = 100000; // backtracking steps of one value
constexpr uint32_t kDepthLimit = 10000;

// The table owns the codes; an entry holding NULL marks a pattern that does not compile.
struct PatternCache {
  std::unordered_map<std::string, Code> codes;
  pcre2_match_context *context = nullptr;
  ~PatternCache()
  {
    if (context)
      pcre2_match_context_free(context);
  }
};

PatternCache &pattern_cache()
{
  static PatternCache cache;
  if (!cache.context) {
    cache.context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(cache.context, kMatchLimit);
    pcre2_set_depth_limit(cache.context, kDepthLimit);
  }
  return cache;
}

// UTF-8 with Unicode classes, as GLib compiles a pattern given no flags.
const pcre2_code *compiled_pattern(const char *pattern)
{
  PatternCache &cache = pattern_cache();
  auto found = cache.codes.find(pattern);
  if (found != cache.codes.end())
    return found->second.get();
  if (cache.codes.size() >= kPatternCacheLimit)
    cache.codes.clear(); // nothing outside this file holds a code
  std::string anchored = std::string("^(?:") + pattern + ")$";
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(anchored.data()), anchored.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  return cache.codes.emplace(pattern, Code(code)).first->second.get();
}

} // namespace

bool qb::dom::pattern_matches(const char *pattern, const char *value)
{
  const pcre2_code *code = compiled_pattern(pattern);
  if (!code)
    return true;
  pcre2_match_data *data = pcre2_match_data_create_from_pattern(code, nullptr);
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(value), strlen(value), 0, 0, data, pattern_cache().context);
  pcre2_match_data_free(data);
  return rc >= 0;
}
