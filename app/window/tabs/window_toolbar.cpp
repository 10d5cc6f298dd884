// A tab's toolbar: navigation buttons, the address entry, the load-stage indicator,
// the feature buttons and the logo that animates while the tab loads.
#include "qb_app.h"
#include "qb_image.h"
#include "qb_url.h"
#include "window/features/window_features.h"
#include "window/window_internal.h"

namespace {

// Builds the toolbar and find bar of a tab and stores the widgets in the tab, where the later
// updates look for them. Button and entry handlers get the tab as their data and pass the action
// on to the tab's functions. The stage indicator and the logo run on one-shot timers whose ids are
// kept in the tab. The timers hold a plain tab pointer, so qb_window_stop_indicator_timers has to
// run before the tab is freed. The decoded logo frames are shared by all tabs and loaded on first
// use.
constexpr guint kStageDoneMs = 1100;
constexpr int kLogoPixels = 26;

// The icon page and tooltip of each load stage.
struct StageLook {
  // Must be one of the page names added in build_stage_indicator, since it selects the visible
  // icon there.
  const char *page;
  const char *tooltip;
};

// Indexed directly by stage number, so the order must follow the QB_STAGE values. Entry 0 also
// serves any number beyond the table. Styling and rendering share one icon and differ in the
// tooltip.
const StageLook kStages[] = {
    {"fetching", "Idle"},
    {"connecting", "Connecting \xE2\x80\x94 resolving the host and opening the connection\xE2\x80\xA6"},
    {"fetching", "Fetching \xE2\x80\x94 downloading the page from the server\xE2\x80\xA6"},
    {"parsing", "Parsing \xE2\x80\x94 building the document tree (HTML \xE2\x86\x92 DOM)\xE2\x80\xA6"},
    {"rendering", "Styling \xE2\x80\x94 matching CSS rules and resolving the cascade\xE2\x80\xA6"},
    {"scripting", "Running scripts \xE2\x80\x94 executing the page's JavaScript\xE2\x80\xA6"},
    {"rendering", "Rendering \xE2\x80\x94 laying out and painting the page\xE2\x80\xA6"},
    {"done", "Done \xE2\x80\x94 the page finished loading and rendering."},
};

void on_back_clicked(GtkButton *, gpointer tab)
{
  qb_window_go_back(static_cast<qb_window *>(tab));
}

void on_forward_clicked(GtkButton *, gpointer tab)
{
  qb_window_go_forward(static_cast<qb_window *>(tab));
}

void on_reload_clicked(GtkButton *, gpointer tab)
{
  qb_window_reload(static_cast<qb_window *>(tab), QB_LOAD_HISTORY);
}

void on_stop_clicked(GtkButton *, gpointer tab)
{
  qb_window_stop(static_cast<qb_window *>(tab));
}

void on_home_clicked(GtkButton *, gpointer tab)
{
  qb_window_go_home(static_cast<qb_window *>(tab));
}

// The keyboard goes to the page once an address is loaded, so that the keys typed next
// (Space, Page_Down, the arrows) move through the page instead of editing the address.
void load_entry_text(qb_window *tab)
{
  // Navigation may close the tab, so it is looked up again by id afterwards instead of being used
  // through the old pointer.
  guint32 id = tab->id;
  // Copied because the entry owns its text and may have it replaced during the navigation.
  char *text = g_strdup(gtk_editable_get_text(GTK_EDITABLE(tab->url_entry)));
  qb_window_navigate(tab, text, QB_LOAD_NEW, QB_NAV_USER_TYPED);
  tab = qb_window_for_id(id);
  // g_strstrip trims the copy in place, so text made of spaces alone counts as empty and leaves
  // the focus where it is.
  if (tab && tab->drawing_area && text && *g_strstrip(text))
    gtk_widget_grab_focus(tab->drawing_area);
  g_free(text);
}

void on_go_clicked(GtkButton *, gpointer tab)
{
  load_entry_text(static_cast<qb_window *>(tab));
}

void on_entry_activate(GtkEntry *, gpointer tab)
{
  load_entry_text(static_cast<qb_window *>(tab));
}

// Returning true stops the key here. Other keys, and an Escape that was not handled, go on to the
// entry as usual.
gboolean on_url_entry_key_pressed(GtkEventControllerKey *, guint keyval, guint, GdkModifierType, gpointer data)
{
  return keyval == GDK_KEY_Escape && qb_window_url_entry_escape(static_cast<qb_window *>(data));
}

// The buttons use the standard symbolic names of the desktop's icon theme.
GtkWidget *tool_button(GtkWidget *toolbar, const char *icon, const char *tooltip, GCallback handler, qb_window *tab)
{
  GtkWidget *button = gtk_button_new_from_icon_name(icon);
  gtk_widget_set_tooltip_text(button, tooltip);
  if (handler)
    g_signal_connect(button, "clicked", handler, tab);
  gtk_box_append(GTK_BOX(toolbar), button);
  return button;
}

GtkWidget *build_address_entry(qb_window *tab)
{
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "Enter URL or search term");
  gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_URL);
  gtk_entry_set_input_hints(GTK_ENTRY(entry),
                            static_cast<GtkInputHints>(GTK_INPUT_HINT_NO_SPELLCHECK | GTK_INPUT_HINT_NO_EMOJI));
  gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_LABEL, "Address bar",
                                 GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, "URL or search term; press Enter to load.", -1);
  gtk_widget_set_hexpand(entry, TRUE);
  // The entry takes the spare width of the toolbar but does not shrink below 200 pixels.
  gtk_widget_set_size_request(entry, 200, -1);
  g_signal_connect(entry, "activate", G_CALLBACK(on_entry_activate), tab);
  GtkEventController *keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_url_entry_key_pressed), tab);
  // The entry takes ownership of the controller, so it is not released here.
  gtk_widget_add_controller(entry, keys);
  return entry;
}

// Nests two stacks: the outer one switches between an empty "idle" page and a "busy" page, and the
// busy page holds the spinner beside an inner stack with the stage icons. A stage change therefore
// swaps the icon without rebuilding widgets.
GtkWidget *build_stage_indicator(qb_window *tab)
{
  tab->stage_stack = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(tab->stage_stack), GTK_STACK_TRANSITION_TYPE_CROSSFADE);
  gtk_stack_set_transition_duration(GTK_STACK(tab->stage_stack), 150);
  gtk_stack_add_named(GTK_STACK(tab->stage_stack), gtk_label_new(""), "idle");
  GtkWidget *busy = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  tab->spinner = gtk_spinner_new();
  tab->stage_detail_stack = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(tab->stage_detail_stack), GTK_STACK_TRANSITION_TYPE_CROSSFADE);
  gtk_stack_set_transition_duration(GTK_STACK(tab->stage_detail_stack), 180);
  const char *const pages[][2] = {{"connecting", "network-transmit-receive-symbolic"}, {"fetching", "folder-download-symbolic"},
                                  {"parsing", "text-x-generic-symbolic"},     {"scripting", "system-run-symbolic"},
                                  {"rendering", "image-x-generic-symbolic"},  {"done", "object-select-symbolic"}};
  for (const auto &page : pages) {
    GtkWidget *icon = gtk_image_new_from_icon_name(page[1]);
    gtk_image_set_pixel_size(GTK_IMAGE(icon), 18);
    gtk_stack_add_named(GTK_STACK(tab->stage_detail_stack), icon, page[0]);
  }
  gtk_stack_set_visible_child_name(GTK_STACK(tab->stage_detail_stack), "fetching");
  gtk_box_append(GTK_BOX(busy), tab->spinner);
  gtk_box_append(GTK_BOX(busy), tab->stage_detail_stack);
  gtk_stack_add_named(GTK_STACK(tab->stage_stack), busy, "busy");
  gtk_stack_set_visible_child_name(GTK_STACK(tab->stage_stack), "idle");
  gtk_widget_set_tooltip_text(tab->stage_stack, "Idle");
  return tab->stage_stack;
}

// The inner stack keeps its last icon, which stays hidden while the outer stack shows the idle
// page.
void show_idle(qb_window *tab)
{
  gtk_spinner_stop(GTK_SPINNER(tab->spinner));
  gtk_stack_set_visible_child_name(GTK_STACK(tab->stage_stack), "idle");
  gtk_widget_set_tooltip_text(tab->stage_stack, "Idle");
}

gboolean stage_done_timeout(gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  // The source ends with this call, so its id is cleared first; qb_window_set_stage would
  // otherwise try to remove a source that no longer exists.
  tab->stage_timer = 0;
  tab->stage = QB_STAGE_IDLE;
  show_idle(tab);
  return G_SOURCE_REMOVE;
}

// ---- The logo's animation --------------------------------------------------------

GArray *logo_frames = nullptr;
// Remembers a failed search as well as a successful one, so the files are not looked for on every
// load.
bool logo_tried = false;

} // namespace

// Returns the shared frames, or null when there is no usable animation; callers must not free
// them. The candidate paths are tried relative to the directory of the executable, or the working
// directory when its path is unknown.
GArray *qb_logo_anim_frames(void)
{
  if (logo_tried)
    return logo_frames;
  logo_tried = true;
  const char *self = qb_app_self_exe();
  char *dir = self ? g_path_get_dirname(self) : g_strdup(".");
  for (const char *candidate : {"share/icons/hicolor/scalable/apps/quillembrook.gif",
                                "../share/icons/hicolor/scalable/apps/quillembrook.gif",
                                "../../data/icons/hicolor/scalable/apps/quillembrook.gif",
                                "data/icons/hicolor/scalable/apps/quillembrook.gif"}) {
    char *path = g_build_filename(dir, candidate, nullptr);
    char *bytes = nullptr;
    gsize length = 0;
    bool read = g_file_get_contents(path, &bytes, &length, nullptr);
    g_free(path);
    if (!read)
      continue;
    GArray *frames = qb_image_decode_wuffs_anim(reinterpret_cast<guint8 *>(bytes), length, nullptr, nullptr);
    g_free(bytes);
    // One frame cannot animate, so the array is kept only from two frames up and callers otherwise
    // see null and show the plain icon.
    if (frames && frames->len >= 2)
      logo_frames = frames;
    else if (frames)
      g_array_unref(frames);
    // The first file that can be read ends the search, even when it gives no usable animation.
    break;
  }
  g_free(dir);
  return logo_frames;
}

// Turns a frame's duration into a timer delay. Zero or negative gives 100 ms, and very short times
// are raised to 20 ms so that the timer does not spin: 5 becomes 20, while 40 stays 40.
guint qb_logo_frame_delay(int duration_ms)
{
  if (duration_ms < 1)
    return 100;
  return duration_ms < 20 ? 20 : static_cast<guint>(duration_ms);
}

namespace {

void show_logo_icon(qb_window *tab)
{
  gtk_image_set_from_icon_name(GTK_IMAGE(tab->logo_image), "quillembrook");
  gtk_image_set_pixel_size(GTK_IMAGE(tab->logo_image), kLogoPixels);
}

// Needs loaded frames and an index below their count; it checks neither. A frame without a texture
// leaves the previous picture in place.
void show_logo_frame(qb_window *tab, guint index)
{
  auto &frame = g_array_index(logo_frames, qb_image_frame, index);
  if (frame.texture)
    gtk_image_set_from_paintable(GTK_IMAGE(tab->logo_image), GDK_PAINTABLE(frame.texture));
  gtk_image_set_pixel_size(GTK_IMAGE(tab->logo_image), kLogoPixels);
}

// Shows the next frame and arms a new one-shot timer, because each frame has its own delay and a
// repeating timer has a fixed one.
gboolean logo_tick(gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  tab->logo_timer = 0;
  // The frames may have been freed, or the image pointer cleared, since the timer was armed. The
  // animation then ends, with logo_timer already at 0.
  if (!logo_frames || !tab->logo_image || logo_frames->len == 0)
    return G_SOURCE_REMOVE;
  // Wraps round after the last frame: with 12 frames, 11 is followed by 0.
  tab->logo_frame = (tab->logo_frame + 1) % logo_frames->len;
  show_logo_frame(tab, tab->logo_frame);
  tab->logo_timer = g_timeout_add(
      qb_logo_frame_delay(g_array_index(logo_frames, qb_image_frame, tab->logo_frame).duration_ms), logo_tick, tab);
  return G_SOURCE_REMOVE;
}

GtkWidget *build_logo(qb_window *tab)
{
  GtkWidget *button = gtk_button_new();
  gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
  tab->logo_image = gtk_image_new();
  // Works on tab->logo_image, so the image has to be stored in the tab before this call.
  show_logo_icon(tab);
  gtk_button_set_child(GTK_BUTTON(button), tab->logo_image);
  gtk_widget_set_margin_start(button, 4);
  gtk_widget_set_margin_end(button, 2);
  gtk_widget_set_tooltip_text(button, "Quillembrook (https://quillembrook.org/)");
  return button;
}

} // namespace

// Returns true only when the focus was in the address entry and the key has been used up.
// Otherwise it changes nothing, so the caller can let Escape do something else.
bool qb_window_url_entry_escape(qb_window *tab)
{
  GtkWidget *focus = tab->toplevel ? gtk_root_get_focus(GTK_ROOT(tab->toplevel)) : nullptr;
  // GtkEntry gives the focus to a text widget inside it, so a descendant of the entry counts as
  // the entry itself.
  if (!tab->url_entry || !focus || (focus != tab->url_entry && !gtk_widget_is_ancestor(focus, tab->url_entry)))
    return false;
  // Escape puts the current URL back and hands the keyboard to the page.
  const char *current = qb_window_current_url(tab);
  char *display = current ? qb_url_to_display(current) : nullptr;
  // Falls back from the display form to the raw address, and to empty text when the tab has no
  // address.
  gtk_editable_set_text(GTK_EDITABLE(tab->url_entry), display ? display : current ? current : "");
  g_free(display);
  if (tab->drawing_area)
    gtk_widget_grab_focus(tab->drawing_area);
  return true;
}

// Fills an empty toolbar from left to right and stores the widgets in the tab. Back, Forward and
// Stop start insensitive, as a new tab has no history to move through and no load to stop.
void qb_window_build_toolbar(qb_window *tab, GtkWidget *toolbar, const char *home_url)
{
  tab->back_button = tool_button(toolbar, "go-previous-symbolic", "Back", G_CALLBACK(on_back_clicked), tab);
  gtk_widget_set_sensitive(tab->back_button, FALSE);
  tab->forward_button = tool_button(toolbar, "go-next-symbolic", "Forward", G_CALLBACK(on_forward_clicked), tab);
  gtk_widget_set_sensitive(tab->forward_button, FALSE);
  tab->reload_button = tool_button(toolbar, "view-refresh-symbolic", "Reload", G_CALLBACK(on_reload_clicked), tab);
  tab->stop_button = tool_button(toolbar, "process-stop-symbolic", "Stop loading", G_CALLBACK(on_stop_clicked), tab);
  gtk_widget_set_sensitive(tab->stop_button, FALSE);
  char *home_tip = g_strdup_printf("Home (%s)", home_url ? home_url : "");
  tab->home_button = tool_button(toolbar, "go-home-symbolic", home_tip, G_CALLBACK(on_home_clicked), tab);
  // GTK keeps its own copy of the tooltip text, so the string can go as soon as the button exists.
  g_free(home_tip);
  tab->url_entry = build_address_entry(tab);
  gtk_box_append(GTK_BOX(toolbar), tab->url_entry);
  tab->go_button =
      tool_button(toolbar, "go-jump-symbolic", "Load the URL in the address bar", G_CALLBACK(on_go_clicked), tab);
  gtk_box_append(GTK_BOX(toolbar), build_stage_indicator(tab));
  qb_window_build_feature_buttons(tab, toolbar);
  GtkWidget *logo = build_logo(tab);
  g_signal_connect(logo, "clicked", G_CALLBACK(on_logo_clicked), tab);
  gtk_box_append(GTK_BOX(toolbar), logo);
}

// Builds the find row closed inside a revealer at the end of the page box. No signals are
// connected here; the widgets are only stored in the tab.
void qb_window_build_search_bar(qb_window *tab, GtkWidget *page_box)
{
  tab->find_revealer = gtk_revealer_new();
  gtk_revealer_set_transition_type(GTK_REVEALER(tab->find_revealer), GTK_REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_widget_set_margin_start(row, 4);
  gtk_widget_set_margin_end(row, 4);
  gtk_widget_set_margin_top(row, 4);
  gtk_widget_set_margin_bottom(row, 4);
  gtk_box_append(GTK_BOX(row), gtk_label_new("Find:"));
  tab->find_entry = gtk_search_entry_new();
  gtk_widget_set_hexpand(tab->find_entry, TRUE);
  gtk_box_append(GTK_BOX(row), tab->find_entry);
  tab->find_case_toggle = gtk_toggle_button_new_with_label("Aa");
  gtk_widget_set_tooltip_text(tab->find_case_toggle, "Match case");
  gtk_widget_add_css_class(tab->find_case_toggle, "flat");
  gtk_box_append(GTK_BOX(row), tab->find_case_toggle);
  tab->find_label = gtk_label_new("");
  gtk_widget_add_css_class(tab->find_label, "dim-label");
  gtk_widget_set_margin_start(tab->find_label, 8);
  gtk_accessible_update_property(GTK_ACCESSIBLE(tab->find_label), GTK_ACCESSIBLE_PROPERTY_LABEL, "Search matches", -1);
  gtk_box_append(GTK_BOX(row), tab->find_label);
  gtk_revealer_set_child(GTK_REVEALER(tab->find_revealer), row);
  gtk_revealer_set_reveal_child(GTK_REVEALER(tab->find_revealer), FALSE);
  gtk_box_append(GTK_BOX(page_box), tab->find_revealer);
}

// Does nothing before the indicator is built, so it may be called early. Any stage other than idle
// picks its icon and tooltip from kStages and shows the busy page.
void qb_window_set_stage(qb_window *tab, guint32 stage)
{
  if (!tab || !tab->stage_stack)
    return;
  // A pending return to idle from an earlier Done must be cancelled, or a load started within
  // those 1100 ms would have its stage reset in the middle.
  if (tab->stage_timer)
    g_source_remove(tab->stage_timer);
  tab->stage_timer = 0;
  tab->stage = stage;
  if (stage == QB_STAGE_IDLE) {
    show_idle(tab);
    return;
  }
  const StageLook &look = stage < G_N_ELEMENTS(kStages) ? kStages[stage] : kStages[0];
  gtk_stack_set_visible_child_name(GTK_STACK(tab->stage_detail_stack), look.page);
  if (stage == QB_STAGE_DONE)
    gtk_spinner_stop(GTK_SPINNER(tab->spinner));
  else
    gtk_spinner_start(GTK_SPINNER(tab->spinner));
  gtk_stack_set_visible_child_name(GTK_STACK(tab->stage_stack), "busy");
  gtk_widget_set_tooltip_text(tab->stage_stack, look.tooltip);
  // Done is shown for 1.1 seconds and then gives way to idle by itself; the other stages stay
  // until the next call.
  if (stage == QB_STAGE_DONE)
    tab->stage_timer = g_timeout_add(kStageDoneMs, stage_done_timeout, tab);
}

// Starts the animation for a nonzero value and restores the still icon for zero. Without frames
// the still icon is shown in both cases.
void qb_window_update_logo_loading(qb_window *tab, int loading)
{
  if (!tab || !tab->logo_image)
    return;
  if (loading && qb_logo_anim_frames()) {
    // A timer that is already running means the logo is moving, so repeated calls during a load do
    // not throw it back to the first frame.
    if (tab->logo_timer)
      return;
    tab->logo_frame = 0;
    show_logo_frame(tab, 0);
    tab->logo_timer =
        g_timeout_add(qb_logo_frame_delay(g_array_index(logo_frames, qb_image_frame, 0).duration_ms), logo_tick, tab);
    return;
  }
  if (tab->logo_timer)
    g_source_remove(tab->logo_timer);
  tab->logo_timer = 0;
  tab->logo_frame = 0;
  show_logo_icon(tab);
}

// Cancels the tab's timers and zeroes their ids, so calling it twice is harmless. It covers the
// refresh, relayout and zoom timers too.
void qb_window_stop_indicator_timers(qb_window *tab)
{
  for (guint *timer : {&tab->stage_timer, &tab->logo_timer, &tab->refresh_timer, &tab->relayout_timer,
                        &tab->zoom_relayout}) {
    if (*timer)
      g_source_remove(*timer);
    *timer = 0;
  }
  // With the pointer cleared, later calls to qb_window_update_logo_loading return at once and
  // cannot start a new timer.
  tab->logo_image = nullptr;
}

void qb_window_free_logo_frames(void)
{
  g_clear_pointer(&logo_frames, g_array_unref);
  // Lets the next request search for and decode the file again instead of returning null for good.
  logo_tried = false;
}
