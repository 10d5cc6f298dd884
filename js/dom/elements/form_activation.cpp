// Activation from script and form submission: click() with its synthetic click and
// the element's activation behaviour (checkboxes, radio buttons, popover buttons,
// links, submit and reset buttons), submit(), requestSubmit() and reset(). The request
// a submitted form makes is the window's: it gets the form and its submitter through
// the page's form-submit callback.
#include "dom/nodes/attribute_changes.h"
#include "dom/document/document_object.h"
#include "element_behaviour.h"
#include "qb_dom_state.h"
#include "element_natives.h"
#include "dom/nodes/natives.h"
#include "qb_form.h"
#include "qb_form_data.h"
#include "qb_form_validity.h"

namespace qb::js {

namespace {

bool is_named_ci(const qb_node *element, const char *name)
{
  return element && element->kind == QB_NODE_ELEMENT && element->name &&
         g_ascii_strcasecmp(element->name, name) == 0;
}

bool attr_is_ci(const qb_node *element, const char *name, const char *value)
{
  const char *text = qb_element_get_attr(element, name);
  return text && g_ascii_strcasecmp(text, value) == 0;
}

bool is_form(const qb_node *element)
{
  return is_named_ci(element, "form");
}

// The form's method, the submitter's formmethod first.
bool method_is_dialog(const qb_node *form, const qb_node *submitter)
{
  const char *method = submitter ? qb_element_get_attr(submitter, "formmethod") : nullptr;
  if (!method || !*method)
    method = qb_element_get_attr(form, "method");
  return method && g_ascii_strcasecmp(method, "dialog") == 0;
}

// A form of method "dialog" closes its dialog, with the submit button's value as the
// return value. False when the form is not of that method or has no dialog around it.
bool form_method_dialog(qb_js *page, qb_node *form, qb_node *submitter)
{
  if (!method_is_dialog(form, submitter))
    return false;
  qb_node *dialog = form;
  while (dialog && !qb_node_is_element_named(dialog, "dialog"))
    dialog = dialog->parent;
  if (!dialog)
    return false;
  const char *value = qb_form_is_submit_trigger(submitter) ? qb_element_get_attr(submitter, "value") : nullptr;
  std::string copy = value ? value : "";
  dialog_close(page, dialog, value ? copy.c_str() : nullptr);
  return true;
}

void send_form(qb_js *page, qb_node *form, qb_node *submitter)
{
  if (!form_method_dialog(page, form, submitter) && page->form_submit.fn)
    page->form_submit.fn(form, submitter, page->form_submit.data);
}

void fire_input_and_change(qb_js *page, qb_node *element)
{
  fire_simple_event(page, element, "input");
  fire_simple_event(page, element, "change");
}

} // namespace

bool activate_popover_button(qb_js *page, qb_node *button)
{
  const char *id = qb_element_get_attr(button, "popovertarget");
  if (!id)
    return false;
  qb_node *target = *id && page->document ? qb_node_find_by_id(page->document, id) : nullptr;
  if (!target || !qb_element_get_attr(target, "popover"))
    return true;
  bool show = !(target->flags & QB_NODE_POPOVER_OPEN);
  if (attr_is_ci(button, "popovertargetaction", "show"))
    show = true;
  else if (attr_is_ci(button, "popovertargetaction", "hide"))
    show = false;
  popover_set(page, target, show);
  return true;
}

namespace {

void follow_link(qb_js *page, qb_node *link)
{
  const char *href = qb_element_get_attr(link, "href");
  if (href && *href)
    script_navigate(page, href, 0);
}

void activate(qb_js *page, qb_node *element)
{
  if (is_named_ci(element, "input") && attr_is_ci(element, "type", "checkbox")) {
    if (qb_element_get_attr(element, "checked"))
      remove_attr_notify(page, element, "checked");
    else
      set_attr_notify(page, element, "checked", "");
    fire_input_and_change(page, element);
  } else if (is_named_ci(element, "input") && attr_is_ci(element, "type", "radio")) {
    qb_clear_radio_group_for(page->document ? page->document : qb_node_root(element), element);
    set_attr_notify(page, element, "checked", "");
    note_dom_changed(page, true);
    fire_input_and_change(page, element);
  } else if (activate_popover_button(page, element)) {
  } else if (is_named_ci(element, "a")) {
    follow_link(page, element);
  } else if (qb_form_is_submit_trigger(element)) {
    if (qb_node *form = owner_form(page, element))
      form_submit_with_validation(page, form, element);
  } else if ((is_named_ci(element, "button") || is_named_ci(element, "input")) && attr_is_ci(element, "type", "reset")) {
    if (qb_node *form = owner_form(page, element))
      form_reset(page, form);
  }
}

bool disabled_control(const qb_node *element)
{
  for (const char *name : {"button", "fieldset", "input", "optgroup", "option", "select", "textarea"})
    if (is_named_ci(element, name))
      return qb_element_effectively_disabled(element);
  return false;
}

} // namespace

qb_node *owner_form(qb_js *page, qb_node *control)
{
  return qb_form_owner(control, page && page->document ? page->document : qb_node_root(control));
}

void form_submit_with_validation(qb_js *page, qb_node *form, qb_node *submitter)
{
  if (!page || !form)
    return;
  bool validate = !qb_element_get_attr(form, "novalidate") &&
                  !(submitter && qb_element_get_attr(submitter, "formnovalidate"));
  qb_node *root = qb_node_root(form);
  if (validate)
    if (qb_node *invalid = qb_form_first_invalid(form, root, root)) {
      fire_event(page, invalid, "invalid", false, true);
      return;
    }
  bool cancelled = fire_filled(page, form, "submit", true, true, [&](JSContext *cx, JS::HandleObject event) {
    return define_node_field(cx, page, event, "submitter", submitter);
  });
  if (!cancelled)
    send_form(page, form, submitter);
}

void form_reset(qb_js *page, qb_node *form)
{
  if (!form)
    return;
  qb_node *root = qb_node_root(form);
  if (!page) {
    qb_form_reset_owned_controls(form, root, root);
    return;
  }
  if (fire_event(page, form, "reset", true, true))
    return;
  qb_node *lookup = page->document ? page->document : root;
  qb_form_reset_owned_controls(form, lookup, lookup);
  note_dom_changed(page, true);
}

bool element_click(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *element = this_node(cx, args);
  qb_js *page = current_page(cx);
  if (!page || !element || element->kind != QB_NODE_ELEMENT)
    return true;
  qb_document_active_modal(page->document); // drops a modal dialog that left the tree
  if (qb_element_effectively_inert(element) || disabled_control(element))
    return true;
  if (!fire_event(page, element, "click", true, true))
    activate(page, element);
  return true;
}

bool element_submit(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *form = this_node(cx, args);
  qb_js *page = current_page(cx);
  if (page && is_form(form))
    send_form(page, form, node_of_value(page, args.get(0)));
  return true;
}

bool element_request_submit(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *form = this_node(cx, args);
  qb_js *page = current_page(cx);
  if (!page || !is_form(form))
    return true;
  qb_node *submitter = nullptr;
  if (!args.get(0).isNullOrUndefined()) {
    submitter = node_of_value(page, args[0]);
    if (!submitter || submitter->kind != QB_NODE_ELEMENT)
      return throw_error(cx, JSEXN_TYPEERR, "requestSubmit submitter must be an Element");
    if (!qb_form_is_submit_trigger(submitter))
      return throw_error(cx, JSEXN_TYPEERR, "requestSubmit submitter must be a submit button");
    if (owner_form(page, submitter) != form)
      return throw_error(cx, JSEXN_TYPEERR, "NotFoundError: submitter is not owned by this form");
  }
  form_submit_with_validation(page, form, submitter);
  return true;
}

bool element_reset(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *form = this_node(cx, args);
  if (is_form(form))
    form_reset(current_page(cx), form);
  return true;
}

} // namespace qb::js
