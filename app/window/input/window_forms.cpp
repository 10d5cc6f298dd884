// Forms of the page, submitted and reset natively: validation, the "submit" and
// "reset" events, method, encoding, action and target from the form and the
// submitter's overrides, then a GET load, a POST navigation or the closing of the
// form's dialog. A target of "_blank" submits into a new tab.
#include "window_input.h"

#include "qb_body_encode.h"
#include "qb_form.h"
#include "qb_form_data.h"
#include "qb_form_validity.h"
#include "qb_tree_walk.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// Where form owners, validity and form data are looked up.
qb_node *lookup_root(qb_window *tab, qb_node *node)
{
  return tab->dom ? tab->dom : qb_node_root(node);
}

// Reads a chosen file through the descriptor its chooser opened (a confined process
// cannot open most of the home folder by path), else by its path.
int read_chosen_file(const char *path, char **data, gsize *size, void *)
{
  int fd = qb_window_open_chosen_file(path);
  if (fd < 0)
    fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  GString *bytes = g_string_new(nullptr);
  char buffer[65536];
  off_t offset = 0;
  ssize_t got;
  while ((got = pread(fd, buffer, sizeof buffer, offset)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0) {
      g_string_append_len(bytes, buffer, got);
      offset += got;
    }
  close(fd);
  *size = bytes->len;
  *data = g_string_free(bytes, got < 0);
  return got == 0;
}

// The first chosen file of the form that cannot be read, or NULL: a file the user
// chose is uploaded whole or the form is not sent at all.
const char *unreadable_upload(qb_node *form, qb_node *root)
{
  const char *failed = nullptr;
  qb::walk_subtree(root, qb::kUnlimitedDepth, [&](qb_node *node, int) {
    const char *path = qb_node_is_element_named(node, "input") ? qb_form_file_selection_path(node) : nullptr;
    if (path && qb_form_owner(node, root) == form && !qb_element_effectively_disabled(node)) {
      char *data = nullptr;
      gsize size = 0;
      if (!qb_form_read_chosen_file(path, &data, &size))
        failed = path;
      g_free(data);
    }
    return failed ? qb::WalkStep::stop : qb::WalkStep::descend;
  });
  return failed;
}

void report_unreadable(qb_window *tab, const char *path)
{
  GtkWidget *dialog =
      gtk_message_dialog_new(tab->toplevel ? GTK_WINDOW(tab->toplevel) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                             GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "The form was not sent");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "The chosen file %s could not be read.", path);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_window_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

struct Submission {
  GString *body = g_string_new(nullptr);
  std::string content_type;
  ~Submission() { g_string_free(body, TRUE); }
};

void collect(qb_node *form, qb_node *root, qb_node *data_submitter, bool multipart, Submission &out)
{
  qb_form_submitter submitter{data_submitter, 0, 0};
  const qb_form_submitter *given = data_submitter ? &submitter : nullptr;
  if (multipart) {
    char *boundary = qb_multipart_boundary();
    qb_form_collect_multipart(form, root, root, out.body, boundary, given);
    g_string_append_printf(out.body, "--%s--\r\n", boundary);
    out.content_type = std::string("multipart/form-data; boundary=") + boundary;
    g_free(boundary);
  } else {
    int first = 1;
    qb_form_collect_inputs(form, root, root, out.body, &first, given);
    out.content_type = "application/x-www-form-urlencoded";
  }
}

// The tab a submission loads in: this one, or a new active tab of the window for "_blank".
qb_window *target_tab(qb_window *tab, const char *target)
{
  if (g_strcmp0(target, "_blank") != 0 || !tab->toplevel)
    return tab;
  qb_window *opened = qb_window_new(tab->toplevel);
  if (opened)
    qb_window_activate(tab->toplevel, opened);
  return opened;
}

void close_dialog(qb_window *tab, qb_node *form, qb_node *submitter, bool from_field)
{
  qb_node *dialog = form;
  while (dialog && !qb_node_is_element_named(dialog, "dialog"))
    dialog = dialog->parent;
  if (!dialog || !tab->js)
    return;
  const char *value =
      !from_field && qb_form_is_submit_trigger(submitter) ? qb_element_get_attr(submitter, "value") : nullptr;
  qb_window_script_close_dialog(tab, dialog, value);
}

// Validation: the first invalid control stops the submission (a field takes the focus).
bool form_valid(qb_window *tab, qb_node *form, qb_node *submitter, qb_node *root)
{
  if (qb_element_get_attr(form, "novalidate") || qb_element_get_attr(submitter, "formnovalidate"))
    return true;
  qb_node *invalid = qb_form_first_invalid(form, root, root);
  if (!invalid)
    return true;
  if (qb_node_is_text_input(invalid))
    qb_window_focus_for_typing(tab, invalid);
  qb_window_dispatch_event(tab, invalid, "invalid");
  return false;
}

void send(qb_window *tab, qb_node *form, qb_node *submitter, qb_node *root, bool from_field, bool post)
{
  qb_node *overrides = from_field || submitter == form ? nullptr : submitter;
  const char *enctype = qb_form_setting(form, overrides, "enctype", "formenctype");
  bool multipart = post && (qb_form_has_file_upload(form, root, root) ||
                            (enctype && g_ascii_strcasecmp(enctype, "multipart/form-data") == 0));
  if (multipart)
    if (const char *path = unreadable_upload(form, root)) {
      report_unreadable(tab, path);
      return;
    }
  Submission submission;
  collect(form, root, overrides, multipart, submission);
  const char *action = qb_form_setting(form, overrides, "action", "formaction");
  char *url = action && *action ? qb_resolve_url(tab, action) : g_strdup(qb_window_current_url(tab));
  char *page = g_strdup(qb_window_current_url(tab));
  qb_window *loading = url ? target_tab(tab, qb_form_setting(form, overrides, "target", "formtarget")) : nullptr;
  if (loading && post)
    qb_window_post(loading, url, page, reinterpret_cast<const guint8 *>(submission.body->str), submission.body->len,
                   submission.content_type.c_str());
  else if (loading)
    qb_window_navigate_from(loading, qb_form_get_url(url, submission.body->str).c_str(), QB_LOAD_NEW, page);
  g_free(page);
  g_free(url);
}

} // namespace

void qb_window_submit_form(qb_window *tab, qb_node *submitter)
{
  qb_form_set_file_reader(read_chosen_file, nullptr);
  qb_node *root = lookup_root(tab, submitter);
  bool from_field = false;
  qb_node *form = qb_form_submitted_by(submitter, root, &from_field);
  if (!form || !form_valid(tab, form, submitter, root))
    return;
  qb_node *event_submitter = from_field || submitter == form ? nullptr : submitter;
  if (qb_window_dispatch_submit(tab, form, event_submitter))
    return;
  const char *method = qb_form_setting(form, from_field ? nullptr : submitter, "method", "formmethod");
  if (method && g_ascii_strcasecmp(method, "dialog") == 0) {
    close_dialog(tab, form, submitter, from_field);
    return;
  }
  send(tab, form, submitter, root, from_field, method && g_ascii_strcasecmp(method, "post") == 0);
}

int qb_window_activate_form_control(qb_window *tab, qb_node *element)
{
  if (!element || qb_element_effectively_disabled(element) || qb_element_effectively_inert(element))
    return 0;
  if (!qb_form_is_reset_trigger(element)) {
    qb_window_submit_form(tab, element);
    return 0;
  }
  qb_node *root = lookup_root(tab, element);
  qb_node *form = qb_form_owner(element, root);
  if (!form || qb_window_dispatch_event(tab, form, "reset"))
    return 0;
  qb_form_reset_owned_controls(form, nullptr, root);
  qb_window_document_changed(tab);
  return 0;
}

// The page's script validated the form and fired its "submit" already (or skipped
// both, as form.submit() does): only the request is left.
long qb_window_on_js_form_submit(qb_node *form, qb_node *submitter, void *data)
{
  auto *tab = static_cast<qb_window *>(data);
  if (!tab || !form)
    return 0;
  qb_form_set_file_reader(read_chosen_file, nullptr);
  qb_node *overrides = submitter == form ? nullptr : submitter;
  const char *method = qb_form_setting(form, overrides, "method", "formmethod");
  if (method && g_ascii_strcasecmp(method, "dialog") == 0)
    return 0;
  send(tab, form, overrides, lookup_root(tab, form), false, method && g_ascii_strcasecmp(method, "post") == 0);
  return 0;
}
