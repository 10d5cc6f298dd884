// The shaped-text cache: keys spell out every input Pango shapes a layout
// from; entries are kept least recently used first out, within a budget of
// estimated memory.
#include "inline_cache.h"

#include <string.h>

#include <algorithm>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qb::layout {

namespace {

constexpr size_t kBudgetBytes = 48u << 20;  // estimated memory of the kept entries
constexpr size_t kLayoutBytesPerByte = 96;  // a shaped layout per byte of its text, about
constexpr size_t kEntryBytes = 2048;        // a shaped layout's own records, about

class Key {
public:
  template <typename T> void value(const T &v) { bytes_.append(reinterpret_cast<const char *>(&v), sizeof v); }
  void text(const char *s)
  {
    size_t n = s ? strlen(s) : 0;
    value(n);
    bytes_.append(s ? s : "", n);
  }
  void owned_text(char *s)
  {
    text(s);
    g_free(s);
  }
  void attribute(PangoAttribute *a);
  std::string take() { return std::move(bytes_); }

private:
  std::string bytes_;
};

void Key::attribute(PangoAttribute *a)
{
  value(int(a->klass->type));
  value(a->start_index);
  value(a->end_index);
  if (PangoAttrInt *i = pango_attribute_as_int(a)) {
    value(i->value);
  } else if (PangoAttrSize *s = pango_attribute_as_size(a)) {
    value(s->size);
    value(int(s->absolute));
  } else if (PangoAttrFloat *f = pango_attribute_as_float(a)) {
    value(f->value);
  } else if (PangoAttrString *t = pango_attribute_as_string(a)) {
    text(t->value);
  } else if (PangoAttrColor *c = pango_attribute_as_color(a)) {
    value(c->color);
  } else if (PangoAttrLanguage *l = pango_attribute_as_language(a)) {
    text(pango_language_to_string(l->value));
  } else if (PangoAttrShape *shape = pango_attribute_as_shape(a)) {
    value(shape->ink_rect);
    value(shape->logical_rect);
  } else if (PangoAttrFontDesc *d = pango_attribute_as_font_desc(a)) {
    owned_text(pango_font_description_to_string(d->desc));
  } else if (PangoAttrFontFeatures *features = pango_attribute_as_font_features(a)) {
    text(features->features);
  }
}

// Everything the layout of `parts` is shaped from.
std::string key_of(const InlineLayoutParts &parts, bool with_layout)
{
  Key key;
  PangoLayout *layout = parts.layout;
  PangoContext *context = pango_layout_get_context(layout);
  key.value(with_layout);
  key.value(context); // one fixed context per base direction
  key.value(pango_context_get_serial(context));
  key.value(pango_layout_get_width(layout));
  key.value(pango_layout_get_height(layout));
  key.value(int(pango_layout_get_wrap(layout)));
  key.value(pango_layout_get_indent(layout));
  key.value(int(pango_layout_get_ellipsize(layout)));
  key.value(int(pango_layout_get_alignment(layout)));
  key.value(pango_layout_get_justify(layout));
  key.value(pango_layout_get_auto_dir(layout));
  key.value(pango_layout_get_spacing(layout));
  key.owned_text(pango_font_description_to_string(pango_layout_get_font_description(layout)));
  if (PangoTabArray *tabs = pango_layout_get_tabs(layout)) {
    key.owned_text(pango_tab_array_to_string(tabs));
    pango_tab_array_free(tabs);
  }
  key.text(pango_layout_get_text(layout));
  for (guint i = 0; i < parts.attrs->len; i++)
    key.attribute(static_cast<PangoAttribute *>(parts.attrs->pdata[i]));
  for (const qb_box_style_run *field : parts.fields) {
    key.value(field->start);
    key.value(field->length);
    key.value(qb_layout_control_run_width(field, parts.base));
  }
  return key.take();
}

struct Entry {
  std::string key;
  ShapedText shaped; // holds its own reference to the layout
  size_t cost;
};

class Cache {
public:
  const ShapedText *find(const std::string &key)
  {
    auto it = index_.find(key);
    if (it == index_.end())
      return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return &it->second->shaped;
  }

  void clear()
  {
    for (Entry &e : entries_)
      if (e.shaped.layout)
        g_object_unref(e.shaped.layout);
    index_.clear();
    entries_.clear();
    total_ = 0;
  }

  void add(std::string key, const ShapedText &shaped, size_t cost)
  {
    if (cost > kBudgetBytes / 8)
      return; // a huge text would push out everything else
    if (shaped.layout)
      g_object_ref(shaped.layout);
    entries_.push_front({std::move(key), shaped, cost});
    index_.emplace(entries_.front().key, entries_.begin());
    total_ += cost;
    while (total_ > kBudgetBytes) {
      Entry &last = entries_.back();
      index_.erase(last.key);
      total_ -= last.cost;
      if (last.shaped.layout)
        g_object_unref(last.shaped.layout);
      entries_.pop_back();
    }
  }

private:
  std::list<Entry> entries_; // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
  size_t total_ = 0;
};

// NB: process-wide and never destroyed, like the Pango context its layouts use.
Cache &cache()
{
  static Cache *shared = new Cache;
  return *shared;
}

} // namespace

ShapedText shape_inline_text(InlineLayoutParts &&parts, bool with_layout)
{
  if (!parts.layout)
    return {};
  std::string key = key_of(parts, with_layout);
  if (const ShapedText *kept = cache().find(key)) {
    ShapedText out = *kept;
    if (out.layout)
      g_object_ref(out.layout);
    return out;
  }
  size_t text_bytes = strlen(pango_layout_get_text(parts.layout));
  ShapedText out;
  out.layout = finish_inline_layout(std::move(parts));
  pango_layout_get_pixel_size(out.layout, &out.width, &out.height);
  out.lines = std::max(1, pango_layout_get_line_count(out.layout));
  if (!with_layout) {
    g_object_unref(out.layout);
    out.layout = nullptr;
  }
  size_t cost = key.size() + sizeof(Entry) + (with_layout ? kEntryBytes + kLayoutBytesPerByte * text_bytes : 0);
  cache().add(std::move(key), out, cost);
  return out;
}

} // namespace qb::layout

void qb_layout_shape_cache_clear(void)
{
  qb::layout::cache().clear();
}
