// Forms of a headless page, with the window's rules: a submit button, a field's
// Return or the page's script submits the form that owns it once its controls are
// valid and the page did not cancel "submit"; a GET form's data (the submitter's
// pair among them) becomes the URL to follow. A POST form is not followed: the run
// only follows URLs. A reset button resets the form's controls.
#include "headless.h"

#include "input/input_rules.h"
#include "qb_form.h"
#include "qb_form_data.h"
#include "qb_form_validity.h"
#include "qb_url.h"

#include <cstdio>

namespace {

// The first invalid control stops the submission (a field takes the focus).
bool form_valid(qb_headless_page *page, qb_node *form, qb_node *submitter)
{
  if (qb_element_get_attr(form, "novalidate") || qb_element_get_attr(submitter, "formnovalidate"))
    return true;
  qb_node *invalid = qb_form_first_invalid(form, page->document, page->document);
  if (!invalid)
    return true;
  fprintf(stderr, "[headless] form not sent: <%s> is invalid\n", invalid->name ? invalid->name : "(text)");
  if (qb_node_is_text_input(invalid))
    headless_set_focus(page, invalid);
  headless_dispatch(page, invalid, "invalid");
  return false;
}

bool method_is(qb_node *form, qb_node *overrides, const char *name)
{
  const char *method = qb_form_setting(form, overrides, "method", "formmethod");
  return method && g_ascii_strcasecmp(method, name) == 0;
}

// A form of method "dialog" closes the dialog around it, with the submit
// button's value as its return value (none from a field's Return).
void close_dialog(qb_headless_page *page, qb_node *form, qb_node *overrides)
{
  qb_node *dialog = form;
  while (dialog && !qb_node_is_element_named(dialog, "dialog"))
    dialog = dialog->parent;
  if (!dialog)
    return;
  const char *value = qb_form_is_submit_trigger(overrides) ? qb_element_get_attr(overrides, "value") : nullptr;
  headless_script_close_dialog(page, dialog, value);
}

void send(qb_headless_page *page, qb_node *form, qb_node *overrides)
{
  // Any method but these two is GET; the page's own submission closed a dialog already.
  if (method_is(form, overrides, "dialog"))
    return;
  if (method_is(form, overrides, "post")) {
    fputs("[headless] form not followed: method post\n", stderr);
    return;
  }
  GString *query = g_string_new(nullptr);
  int first = 1;
  qb_form_submitter submitter{overrides, 0, 0};
  qb_form_collect_inputs(form, page->document, page->document, query, &first, overrides ? &submitter : nullptr);
  const char *action = qb_form_setting(form, overrides, "action", "formaction");
  char *url = action && *action && page->base_url ? qb_url_resolve(page->base_url, action) : nullptr;
  std::string target = qb_form_get_url(url ? url : action && *action ? action : page->base_url ? page->base_url : "",
                                       query->str);
  g_free(url);
  g_string_free(query, TRUE);
  g_free(page->follow_url);
  page->follow_url = g_strdup(target.c_str());
}

void reset(qb_headless_page *page, qb_node *button)
{
  qb_node *form = qb_form_owner(button, page->document);
  if (!form || headless_dispatch(page, form, "reset"))
    return;
  qb_form_reset_owned_controls(form, nullptr, page->document);
  headless_document_changed(page);
}

} // namespace

void headless_submit(qb_headless_page *page, qb_node *submitter)
{
  if (!submitter || qb_element_effectively_disabled(submitter) || qb_element_effectively_inert(submitter))
    return;
  if (qb_form_is_reset_trigger(submitter)) {
    reset(page, submitter);
    return;
  }
  bool from_field = false;
  qb_node *form = qb_form_submitted_by(submitter, page->document, &from_field);
  if (!form || !form_valid(page, form, submitter))
    return;
  qb_node *overrides = from_field || submitter == form ? nullptr : submitter;
  if (headless_dispatch_submit(page, form, overrides))
    return;
  if (method_is(form, overrides, "dialog"))
    close_dialog(page, form, overrides);
  else
    send(page, form, overrides);
}

// The page's script validated the form and fired its "submit" already (or skipped
// both, as form.submit() does): only the request is left.
long headless_on_form_submit(qb_node *form, qb_node *submitter, void *page)
{
  if (form)
    send(static_cast<qb_headless_page *>(page), form, submitter == form ? nullptr : submitter);
  return 0;
}

void headless_document_changed(qb_headless_page *page)
{
  page->host_changed = true;
  if (page->js)
    qb_js_consume_mutated(page->js);
}
