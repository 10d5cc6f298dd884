// Parsed style sheets kept between collections. A page collects its sheets for the
// early cascade, its keyframes and every relayout, and a script that reads geometry
// between writes can ask for many relayouts: parsing the same text each time cost
// more than the cascade itself. A sheet is a pure function of its text, its base URL,
// its scope host and its forced layer, so those four are the key.
#include "engine_internal.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace qb::engine {

namespace {

// Past either bound the least recently used sheets go.
constexpr size_t kMaxSheets = 256;
constexpr size_t kMaxTextBytes = 32 * 1024 * 1024;

struct MemoEntry {
  std::string text;
  std::string base_url;
  const qb_node *host = nullptr;
  std::string layer;
  qb_css_stylesheet *sheet = nullptr; // one reference held
  uint64_t last_use = 0;
};

struct Memo {
  std::mutex lock;
  std::unordered_multimap<size_t, MemoEntry> entries;
  size_t text_bytes = 0;
  uint64_t clock = 0;
};

Memo &memo()
{
  static Memo *instance = new Memo; // left to the exit: sheets may outlive statics
  return *instance;
}

size_t key_hash(std::string_view text, std::string_view base_url, const qb_node *host, std::string_view layer)
{
  std::hash<std::string_view> hash;
  size_t h = hash(text);
  h ^= hash(base_url) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h ^= std::hash<const void *>()(host) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h ^= hash(layer) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

// Under the lock: drops the least recently used entries until `incoming` more bytes fit.
void make_room(Memo &m, size_t incoming)
{
  while (!m.entries.empty() && (m.entries.size() >= kMaxSheets || m.text_bytes + incoming > kMaxTextBytes)) {
    auto oldest = m.entries.begin();
    for (auto it = m.entries.begin(); it != m.entries.end(); ++it)
      if (it->second.last_use < oldest->second.last_use)
        oldest = it;
    m.text_bytes -= oldest->second.text.size();
    qb_css_stylesheet_free(oldest->second.sheet);
    m.entries.erase(oldest);
  }
}

qb_css_stylesheet *prepare(std::string_view text, const char *base_url, const qb_node *host, const char *layer)
{
  qb_css_stylesheet *sheet = qb_css_stylesheet_parse(text.data(), static_cast<gssize>(text.size()));
  if (host)
    qb_css_stylesheet_scope_to(sheet, host);
  if (layer && *layer)
    qb_css_stylesheet_force_layer(sheet, layer);
  qb_css_stylesheet_resolve_urls(sheet, base_url);
  return sheet;
}

} // namespace

qb_css_stylesheet *memo_sheet(std::string_view text, const char *base_url, const qb_node *host, const char *layer)
{
  std::string_view base = base_url ? base_url : "";
  std::string_view layer_name = layer ? layer : "";
  size_t hash = key_hash(text, base, host, layer_name);
  Memo &m = memo();
  {
    std::lock_guard guard(m.lock);
    auto [first, last] = m.entries.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      MemoEntry &entry = it->second;
      if (entry.host == host && entry.text == text && entry.base_url == base && entry.layer == layer_name) {
        entry.last_use = ++m.clock;
        return qb_css_stylesheet_ref(entry.sheet);
      }
    }
  }
  qb_css_stylesheet *sheet = prepare(text, base_url, host, layer);
  if (text.size() > kMaxTextBytes / 4)
    return sheet;
  std::lock_guard guard(m.lock);
  make_room(m, text.size());
  MemoEntry entry{std::string(text), std::string(base), host, std::string(layer_name),
                  qb_css_stylesheet_ref(sheet), ++m.clock};
  m.text_bytes += entry.text.size();
  m.entries.emplace(hash, std::move(entry));
  return sheet;
}

} // namespace qb::engine
