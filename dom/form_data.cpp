// Form-data collection: the successful controls of a form in document order and
// what each contributes, written as URL-encoded pairs or multipart parts.
#include <gio/gio.h>
#include <string.h>

#include <string>

#include "form_data_internal.h"
#include "qb_body_encode.h"
#include "qb_form.h"
#include "qb_form_data.h"
#include "qb_text.h"
#include "qb_tree_walk.h"
#include "form_type.h"
#include "qb_dom_text.h"

using qb::dom::type_is;

namespace {

bool is_submitter(const qb_node *node, const qb_form_submitter *submitter)
{
  return submitter && submitter->element == node;
}

// An image button sends the point it was activated at, under its name with
// ".x" and ".y" (plain "x" and "y" without a name), instead of a value.
void image_point(const char *name, const qb_form_submitter *submitter, const qb::dom::FormSink &sink)
{
  std::string prefix = name && *name ? std::string(name) + "." : std::string();
  char number[16];
  g_snprintf(number, sizeof number, "%d", submitter->x);
  sink.value((prefix + "x").c_str(), number);
  g_snprintf(number, sizeof number, "%d", submitter->y);
  sink.value((prefix + "y").c_str(), number);
}

void input_entries(qb_node *input, const char *name, const qb_form_submitter *submitter, const qb::dom::FormSink &sink)
{
  const char *type = qb_element_get_attr(input, "type");
  const char *value = qb_element_get_attr(input, "value");
  if (type_is(type, "checkbox") || type_is(type, "radio")) {
    if (qb_element_get_attr(input, "checked"))
      sink.value(name, value ? value : "on");
  } else if (type_is(type, "submit")) {
    if (is_submitter(input, submitter))
      sink.value(name, value ? value : "Submit");
  } else if (type_is(type, "file")) {
    sink.file(name, input);
  } else if (!type_is(type, "button") && !type_is(type, "reset")) {
    sink.value(name, value);
    qb::dom::direction_entry(input, value, sink);
  }
}

void select_entries(qb_node *select, const char *name, const qb::dom::FormSink &sink)
{
  GPtrArray *options = qb_select_submitted_options(select);
  for (guint i = 0; i < options->len; i++) {
    char *value = qb_option_value_dup(static_cast<qb_node *>(options->pdata[i]));
    sink.value(name, value);
    g_free(value);
  }
  g_ptr_array_unref(options);
}

void control_entries(qb_node *control, const qb_form_submitter *submitter, const qb::dom::FormSink &sink)
{
  const char *name = qb_element_get_attr(control, "name");
  if (qb_node_is_element_named(control, "input") && type_is(qb_element_get_attr(control, "type"), "image")) {
    if (is_submitter(control, submitter))
      image_point(name, submitter, sink);
    return;
  }
  if (!name || !*name)
    return;
  if (qb_node_is_element_named(control, "input")) {
    input_entries(control, name, submitter, sink);
  } else if (qb_node_is_element_named(control, "textarea")) {
    char *text = qb_node_collect_text(control);
    sink.value(name, text);
    qb::dom::direction_entry(control, text, sink);
    g_free(text);
  } else if (qb_node_is_element_named(control, "select")) {
    select_entries(control, name, sink);
  } else {
    const char *type = qb_element_get_attr(control, "type");
    if ((!type || type_is(type, "submit")) && is_submitter(control, submitter)) {
      const char *value = qb_element_get_attr(control, "value");
      char *text = value ? nullptr : qb_node_collect_text(control);
      sink.value(name, value ? value : text);
      g_free(text);
    }
  }
}

bool is_control(const qb_node *node)
{
  for (const char *name : {"input", "textarea", "select", "button"})
    if (qb_node_is_element_named(node, name))
      return true;
  return false;
}

void append_disposition(GString *body, const char *boundary, const char *name)
{
  g_string_append_printf(body, "--%s\r\nContent-Disposition: form-data; name=\"", boundary);
  qb_multipart_quote_field(body, name);
  g_string_append_c(body, '"');
}

// The MIME type of a file from its name and first bytes.
char *guessed_mime_type(const char *path, const char *data, gsize size)
{
  char *content_type = g_content_type_guess(path, reinterpret_cast<const guchar *>(data), MIN(size, 4096), nullptr);
  char *mime = content_type ? g_content_type_get_mime_type(content_type) : nullptr;
  g_free(content_type);
  if (mime && *mime)
    return mime;
  g_free(mime);
  return g_strdup("application/octet-stream");
}

// The chosen file of a file input, read: false without a choice or when the file
// cannot be read.
struct ChosenFile {
  std::string name;
  std::string type;
  std::string bytes;
};

bool read_chosen_file(const qb_node *input, ChosenFile *out)
{
  const char *path = qb_form_file_selection_path(input);
  char *data = nullptr;
  gsize size = 0;
  if (!qb_form_read_chosen_file(path, &data, &size))
    return false;
  const char *slash = strrchr(path, '/');
  char *mime = guessed_mime_type(path, data, size);
  out->name = slash ? slash + 1 : path;
  out->type = mime;
  out->bytes.assign(data, size);
  g_free(mime);
  g_free(data);
  return true;
}

// The part of a file input: the chosen file's bytes, an empty file part without
// a choice, nothing when the chosen file cannot be read.
void append_file_part(GString *body, const char *boundary, const char *name, const qb_node *input)
{
  ChosenFile file;
  if (!read_chosen_file(input, &file)) {
    if (qb_form_file_selection_path(input))
      return;
    append_disposition(body, boundary, name);
    g_string_append(body, "; filename=\"\"\r\nContent-Type: application/octet-stream\r\n\r\n\r\n");
    return;
  }
  append_disposition(body, boundary, name);
  g_string_append(body, "; filename=\"");
  qb_multipart_quote_field(body, file.name.c_str());
  g_string_append_printf(body, "\"\r\nContent-Type: %s\r\n\r\n", file.type.c_str());
  g_string_append_len(body, file.bytes.data(), gssize(file.bytes.size()));
  g_string_append(body, "\r\n");
}

} // namespace

namespace qb::dom {

void collect_form_entries(qb_node *form, qb_node *start, qb_node *lookup_root, const qb_form_submitter *submitter,
                          const FormSink &sink)
{
  if (!form || !start)
    return;
  qb_node *root = lookup_root ? lookup_root : qb_node_root(start);
  qb::walk_subtree(start, qb::kUnlimitedDepth, [&](qb_node *n, int) {
    if (is_control(n) && qb_form_owner(n, root) == form && !qb_element_effectively_disabled(n))
      control_entries(n, submitter, sink);
    return true;
  });
}

} // namespace qb::dom

void qb_form_collect_inputs(qb_node *form, qb_node *start, qb_node *lookup_root, GString *body, int *first,
                            const qb_form_submitter *submitter)
{
  if (!body || !first)
    return;
  qb::dom::FormSink sink{
      [&](const char *name, const char *value) { qb_form_urlencoded_append_pair(body, first, name, value); },
      [](const char *, const qb_node *) {}};
  qb::dom::collect_form_entries(form, start, lookup_root, submitter, sink);
}

void qb_form_collect_multipart(qb_node *form, qb_node *start, qb_node *lookup_root, GString *body, const char *boundary,
                               const qb_form_submitter *submitter)
{
  if (!body || !boundary)
    return;
  qb::dom::FormSink sink{
      [&](const char *name, const char *value) {
        append_disposition(body, boundary, name);
        g_string_append(body, "\r\n\r\n");
        if (value) {
          // A part holds the value's bytes: a stored U+0000 (qb_dom_text.h) as the NUL byte.
          gsize start = body->len;
          g_string_append(body, value);
          g_string_set_size(body, start + qb_dom_text_unstore(body->str + start, body->len - start));
        }
        g_string_append(body, "\r\n");
      },
      [&](const char *name, const qb_node *input) { append_file_part(body, boundary, name, input); }};
  qb::dom::collect_form_entries(form, start, lookup_root, submitter, sink);
}

void qb_form_collect_entries(qb_node *form, qb_node *start, qb_node *lookup_root, const qb_form_submitter *submitter,
                             qb_form_entry_cb callback, void *user_data)
{
  if (!callback)
    return;
  qb::dom::FormSink sink{
      [&](const char *name, const char *value) {
        qb_form_entry entry{name, value ? value : "", 0, nullptr, nullptr, nullptr, 0};
        callback(&entry, user_data);
      },
      [&](const char *name, const qb_node *input) {
        ChosenFile file;
        bool chosen = read_chosen_file(input, &file);
        if (!chosen && qb_form_file_selection_path(input))
          return;
        qb_form_entry entry{name,
                            nullptr,
                            1,
                            file.name.c_str(),
                            chosen ? file.type.c_str() : "application/octet-stream",
                            file.bytes.data(),
                            file.bytes.size()};
        callback(&entry, user_data);
      }};
  qb::dom::collect_form_entries(form, start, lookup_root, submitter, sink);
}
