// A document's styles name its loaded web fonts by their internal family names;
// no style names an internal family that the page wrote itself.
#include "font_doc.h"

#include "qb_style.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

using namespace qb::font;

namespace {

bool is_internal(const char *name)
{
  return g_ascii_strncasecmp(name, kInternalPrefix, strlen(kInternalPrefix)) == 0;
}

// The internal name of a loaded family of the document (names compare ASCII
// case-insensitively), or NULL.
const std::string *loaded_internal(const qb_font_doc *doc, const char *name)
{
  for (const auto &[declared, family] : doc->families)
    if (family.loaded && g_ascii_strcasecmp(declared.c_str(), name) == 0)
      return &family.internal;
  return nullptr;
}

void append_quoted(std::string &out, const std::string &name)
{
  if (!out.empty())
    out += ", ";
  out += '"';
  for (char c : name) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  out += '"';
}

// The rewritten list, or NULL when the value needs no change.
qb_css_value *rewrite(const qb_font_doc *doc, const qb_css_value *value)
{
  if (!value || value->kind != QB_CSS_VALUE_KEYWORD || !value->text)
    return nullptr;
  GPtrArray *names = qb_css_font_family_names(value->text);
  std::string out;
  bool changed = false;
  for (guint i = 0; i < names->len; i++) {
    const char *name = static_cast<const char *>(g_ptr_array_index(names, i));
    if (is_internal(name)) {
      changed = true;
      continue;
    }
    const std::string *internal = loaded_internal(doc, name);
    changed = changed || internal;
    append_quoted(out, internal ? *internal : std::string(name));
  }
  g_ptr_array_unref(names);
  if (!changed)
    return nullptr;
  return qb_css_value_new_keyword(out.empty() ? "sans-serif" : out.c_str());
}

using Rewrites = std::unordered_map<const qb_css_value *, qb_css_value *>;

// NB: sibling elements may share one style record, and a rewritten list names
// internal families, which a second rewrite would drop: each record is rewritten
// once.
void apply(const qb_font_doc *doc, qb_style *style, Rewrites &done, std::unordered_set<const qb_style *> &seen)
{
  if (!seen.insert(style).second)
    return;
  qb_css_value *&slot = style->values[QB_CSS_PROP_FONT_FAMILY];
  if (slot) {
    auto [it, added] = done.try_emplace(slot, nullptr);
    if (added)
      it->second = rewrite(doc, slot);
    if (it->second) {
      qb_css_value *old = slot;
      slot = qb_css_value_ref(it->second);
      qb_css_value_release(old);
    }
  }
  for (qb_style *pseudo : style->pseudo)
    if (pseudo)
      apply(doc, pseudo, done, seen);
}

} // namespace

void qb_font_apply_to_styles(qb_font_doc *doc, GHashTable *styles)
{
  // NB: with no web font in fontconfig no style can name one, by any name.
  if (!doc || !styles || !qb::font::any_font_loaded())
    return;
  Rewrites done;
  std::unordered_set<const qb_style *> seen;
  GHashTableIter it;
  gpointer key, value;
  g_hash_table_iter_init(&it, styles);
  while (g_hash_table_iter_next(&it, &key, &value))
    if (value)
      apply(doc, static_cast<qb_style *>(value), done, seen);
  // Each new value was made with one reference and got one more per style.
  for (auto &[from, to] : done)
    qb_css_value_release(to);
}
