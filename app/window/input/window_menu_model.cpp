// The context menu's model: one section per kind of thing under the pointer, then
// navigation and the page. Entries name window actions that act on what the tab kept
// when the menu opened.
#include "window_input_rules.h"

namespace {

// Builds a new menu on each call from a description of what was under the pointer. Link, image,
// media, selection and editing sections appear only when their field is set, while navigation and
// page sections are always added. Items carry an action name but no target value, so the action
// itself has to find the link, image or text it works on.
constexpr size_t kSearchLabelChars = 30;

struct Entry {
  // An entry with a null label is skipped, which lets a caller make one item of a list
  // conditional.
  const char *label;
  const char *action;
};

void add_section(GMenu *menu, std::initializer_list<Entry> entries)
{
  GMenu *section = g_menu_new();
  for (const Entry &entry : entries)
    if (entry.label)
      g_menu_append(section, entry.label, entry.action);
  // The menu takes its own reference to the section, so the local one is dropped next.
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
}

void add_editing_section(GMenu *menu, const MenuTargets &targets)
{
  if (targets.password) {
    add_section(menu, {{"Paste", "win.ctx-paste"}, {"Select All", "win.ctx-select-all"}});
    return;
  }
  // A field's Copy has a different action from the selection's, as both sections can stand in one
  // menu.
  add_section(menu, {{"Cut", "win.ctx-cut"},
                     {"Copy", "win.ctx-copy-field"},
                     {"Paste", "win.ctx-paste"},
                     {"Select All", "win.ctx-select-all"}});
}

} // namespace

std::string qb_search_label(const char *selection)
{
  // The text is edited in place below, so a copy is needed; a null selection counts as empty.
  char *text = g_strdup(selection ? selection : "");
  for (char *p = text; *p; p++)
    if (*p == '\t' || *p == '\n' || *p == '\r')
      *p = ' ';
  // Trimmed before counting, so blanks at the ends do not use up the limit.
  g_strstrip(text);
  std::string label = "Search the Web for \"";
  // Counts characters, not bytes, so the cut cannot split one: 30 are shown whole, 31 become 30
  // and an ellipsis.
  if (g_utf8_strlen(text, -1) > static_cast<glong>(kSearchLabelChars)) {
    const char *cut = g_utf8_offset_to_pointer(text, kSearchLabelChars);
    label.append(text, static_cast<size_t>(cut - text));
    label += "\xE2\x80\xA6";
  } else {
    label += text;
  }
  label += "\"";
  g_free(text);
  return label;
}

// The caller owns the returned reference.
GMenuModel *qb_context_menu_model(const MenuTargets &targets)
{
  GMenu *menu = g_menu_new();
  if (targets.link)
    add_section(menu, {{"Open Link", "win.ctx-open-link"},
                       {"Open Link in New Tab", "win.ctx-open-link-new-tab"},
                       {"Copy Link Address", "win.ctx-copy-link"}});
  if (targets.image)
    add_section(menu, {{"Open Image", "win.ctx-open-image"},
                       {"Open Image in New Tab", "win.ctx-open-image-new-tab"},
                       {"Copy Image Address", "win.ctx-copy-image-address"}});
  if (targets.media)
    add_section(menu, {{targets.media_is_video ? "Open Video in External Player" : "Open Audio in External Player",
                        "win.ctx-open-media"},
                       {targets.media_is_page ? "Copy Page Address" : "Copy Media Address",
                        "win.ctx-copy-media-address"}});
  if (targets.selection) {
    // Kept in a variable because the entry only borrows its characters until the section is built.
    std::string search = qb_search_label(targets.selection);
    add_section(menu, {{"Copy", "win.ctx-copy-selection"}, {search.c_str(), "win.ctx-search-selection"}});
  }
  if (targets.editable)
    add_editing_section(menu, targets);
  add_section(menu, {{"Back", "win.back"}, {"Forward", "win.forward"}, {"Reload", "win.reload"}});
  add_section(menu, {{"Copy Page URL", "win.ctx-copy-url"},
                     {targets.has_document ? (targets.source_view ? "Exit Source View" : "View Page Source")
                                           : nullptr,
                      "win.ctx-view-source"}});
  return G_MENU_MODEL(menu);
}
