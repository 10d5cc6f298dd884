// Whether an origin may use WebGL: the user's decision per origin label, asked once per
// process run in two steps (a first question, then a confirmation) and kept until the
// process ends. While the question is open the asking page runs no script and cannot be
// freed; closing or navigating its tab answers no (and records nothing). Without a
// display nobody can be asked: the answer is no and nothing is recorded.
#include "webgl.h"
#include "qb_config.h"
#include "qb_url.h"

#include <gtk/gtk.h>

namespace qb::webgl {

namespace {

std::unordered_map<std::string, qb_webgl_decision> &decisions()
{
  static std::unordered_map<std::string, qb_webgl_decision> table;
  static bool seeded = false;
  if (!seeded) {
    seeded = true;
    // "label=allow,label=block": decisions given ahead, as by the user.
    const char *seed = g_getenv("QB_WEBGL_DECISIONS");
    gchar **items = g_strsplit(seed ? seed : "", ",", -1);
    for (gchar **item = items; *item; item++) {
      const char *equals = strrchr(*item, '=');
      if (!equals || equals == *item)
        continue;
      const std::string label(*item, equals - *item), answer = equals + 1;
      if (answer == "allow" || answer == "block")
        table[label] = answer == "allow" ? QB_WEBGL_ALLOWED : QB_WEBGL_BLOCKED;
    }
    g_strfreev(items);
  }
  return table;
}

qb_webgl_confirm_fn confirm_override = nullptr;

struct Prompt {
  GMainLoop *loop = nullptr;
  int answer = 0;
  qb_js *page = nullptr;
  bool done = false;
};

void finish(Prompt *prompt, int answer)
{
  if (prompt->done)
    return;
  prompt->done = true;
  prompt->answer = answer;
  g_main_loop_quit(prompt->loop);
}

// Buttons answer with their index; closing the dialog answers 0.
void on_response(GtkDialog *, int response, gpointer data)
{
  finish(static_cast<Prompt *>(data), response > 0 ? response : 0);
}

// A page whose tab was closed or navigated while it waited dismisses the question.
gboolean watch_page(gpointer data)
{
  auto *prompt = static_cast<Prompt *>(data);
  if (prompt->page && (prompt->page->halted || prompt->page->free_pending))
    finish(prompt, 0);
  return G_SOURCE_CONTINUE;
}

GtkWindow *parent_window()
{
  GApplication *application = g_application_get_default();
  return GTK_IS_APPLICATION(application) ? gtk_application_get_active_window(GTK_APPLICATION(application)) : nullptr;
}

int run_dialog(qb_js *page, const char *title, const char *detail, const char *const *labels)
{
  if (confirm_override)
    return confirm_override(title, detail, labels);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget *dialog = gtk_message_dialog_new(parent_window(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", title);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail);
  for (int index = 0; labels[index]; index++)
    gtk_dialog_add_button(GTK_DIALOG(dialog), labels[index], index);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  G_GNUC_END_IGNORE_DEPRECATIONS
  Prompt prompt;
  prompt.loop = g_main_loop_new(nullptr, FALSE);
  prompt.page = page;
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), &prompt);
  gtk_window_present(GTK_WINDOW(dialog));
  const guint watch = g_timeout_add(100, watch_page, &prompt);
  g_main_loop_run(prompt.loop);
  g_source_remove(watch);
  g_signal_handlers_disconnect_by_data(dialog, &prompt);
  gtk_window_destroy(GTK_WINDOW(dialog));
  g_main_loop_unref(prompt.loop);
  return prompt.answer;
}

bool page_gone(qb_js *page)
{
  return page->halted || page->free_pending;
}

// The two questions; the decision, or UNDECIDED when the page went away meanwhile.
qb_webgl_decision ask(qb_js *page, const std::string &label)
{
  // No script of the page runs while it waits, and the page is not freed under us.
  qb::js::PageUse use(page);
  const int saved_pump = page->in_pump;
  page->in_pump = 1;
  qb_config *config = qb_config_mut();
  const bool enabled = config && config->webgl_enabled != 0;
  char *title = enabled ? g_strdup_printf("Allow WebGL for %s?", label.c_str()) : g_strdup("Enable WebGL?");
  char *detail = g_strdup_printf("This page wants to use WebGL (hardware-accelerated 3D graphics) on %s.\n\n"
                                 "WebGL hands the page near-direct access to your GPU driver. Only allow it on "
                                 "sites you trust.",
                                 label.c_str());
  const char *first[] = {"Block", "Allow and trust this site", nullptr};
  qb_webgl_decision decision = QB_WEBGL_BLOCKED;
  if (run_dialog(page, title, detail, first) == 1 && !page_gone(page)) {
    char *sure = g_strdup_printf("Give %s near-direct access to your GPU driver?\n\n"
                                 "This stays enabled for this origin for the rest of the session.",
                                 label.c_str());
    const char *second[] = {"Cancel", "Enable WebGL", nullptr};
    if (run_dialog(page, "Are you sure?", sure, second) == 1) {
      decision = QB_WEBGL_ALLOWED;
      if (config && !config->webgl_enabled) {
        config->webgl_enabled = 1;
        qb_config_save(nullptr);
      }
    }
    g_free(sure);
  }
  g_free(title);
  g_free(detail);
  page->in_pump = saved_pump;
  return page_gone(page) ? QB_WEBGL_UNDECIDED : decision;
}

} // namespace

std::string origin_label(qb_js *page)
{
  const char *url = qb_js_current_url(page);
  char *origin = qb_url_origin_from(url);
  std::string label = origin && *origin ? origin : (url && *url ? url : "this page");
  g_free(origin);
  return label;
}

bool permitted(qb_js *page, const std::string &label)
{
  auto found = decisions().find(label);
  if (found != decisions().end())
    return found->second == QB_WEBGL_ALLOWED;
  if (!gdk_display_get_default())
    return false;
  const qb_webgl_decision decision = ask(page, label);
  if (decision != QB_WEBGL_UNDECIDED)
    decisions()[label] = decision;
  return decision == QB_WEBGL_ALLOWED;
}

} // namespace qb::webgl

qb_webgl_decision qb_webgl_decision_for(const char *label)
{
  auto found = qb::webgl::decisions().find(label ? label : "");
  return found == qb::webgl::decisions().end() ? QB_WEBGL_UNDECIDED : found->second;
}

void qb_webgl_seed_decision(const char *label, qb_webgl_decision decision)
{
  if (!label)
    return;
  if (decision == QB_WEBGL_UNDECIDED)
    qb::webgl::decisions().erase(label);
  else
    qb::webgl::decisions()[label] = decision;
}

void qb_webgl_set_confirm(qb_webgl_confirm_fn confirm)
{
  qb::webgl::confirm_override = confirm;
}
