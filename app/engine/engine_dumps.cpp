// Text forms of a laid-out page (its text runs, its box tree) and the output-name
// helper of the picture modes.
#include "engine_internal.h"
#include "qb_dump_indent.h"
#include "qb_engine.h"
#include "qb_dom_text.h"
#include "qb_layout.h"

#include <cstring>

namespace {

// Box texts longer than this are shown cut, with an ellipsis.
constexpr size_t kLayoutTextShown = 40;

// The bytes of a long text that are shown: whole characters only, so the
// dump stays valid UTF-8.
int shown_bytes(const char *text)
{
  size_t n = kLayoutTextShown;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
    n--;
  return static_cast<int>(n);
}

const char *image_url(const qb_box *box)
{
  return box->media ? box->media->image_url : nullptr;
}

void append_image_line(const qb_box *box, GString *out)
{
  const char *alt = qb_element_get_attr(box->node, "alt");
  const char *url = image_url(box);
  if (alt && *alt)
    g_string_append_printf(out, "[image: %s]\n", alt);
  else if (url)
    g_string_append_printf(out, "[image: %s]\n", url);
  else
    g_string_append(out, "[image]\n");
}

void append_layout_line(const qb_box *box, int indent, int level, GString *out)
{
  g_string_append_printf(out, "%*s", indent, "");
  qb::append_dump_indent(out, level);
  g_string_append_printf(out, "%s @(%.0f,%.0f) %.0fx%.0f", qb_box_kind_name(box->kind), box->x, box->y, box->width,
                         box->height);
  if (box->node && box->node->name)
    g_string_append_printf(out, " <%s>", box->node->name);
  if (const char *url = image_url(box))
    g_string_append_printf(out, " img=%s", url);
  if (box->text && *box->text) {
    if (strlen(box->text) <= kLayoutTextShown)
      g_string_append_printf(out, " text=\"%s\"", box->text);
    else
      g_string_append_printf(out, " text=\"%.*s\xE2\x80\xA6\"", shown_bytes(box->text), box->text);
  }
  g_string_append_c(out, '\n');
}

} // namespace

void qb_engine_dump_text(qb_box *root, GString *out)
{
  if (!out)
    return;
  qb::engine::walk_boxes(root, [out](qb_box *box, int) {
    if (box->kind == QB_BOX_INLINE && box->text && *box->text) {
      // The page's text as it is: a stored NUL is written as the NUL byte.
      gsize start = out->len;
      qb_layout_append_plain_text(out, box->text, strlen(box->text));
      g_string_set_size(out, start + qb_dom_text_unstore(out->str + start, out->len - start));
      // A text cut where floats end is one paragraph.
      if (!box->next_sibling || !box->next_sibling->continues)
        g_string_append_c(out, '\n');
    } else if (box->kind == QB_BOX_IMAGE && box->node && !qb_node_is_element_named(box->node, "canvas")) {
      append_image_line(box, out);
    }
  });
}

void qb_engine_dump_layout(qb_box *root, int indent, GString *out)
{
  if (!out)
    return;
  qb::engine::walk_boxes(root, [out, indent](qb_box *box, int level) { append_layout_line(box, indent, level, out); });
}

char *qb_engine_suffix_before_ext(const char *path, const char *suffix)
{
  if (!path)
    return nullptr;
  if (!suffix)
    suffix = "";
  const char *dot = strrchr(path, '.');
  const char *slash = strrchr(path, '/');
  const char *backslash = strrchr(path, '\\');
  if (!dot || (slash && slash > dot) || (backslash && backslash > dot))
    return g_strconcat(path, suffix, nullptr);
  return g_strdup_printf("%.*s%s%s", static_cast<int>(dot - path), path, suffix, dot);
}
