// The completion of a page fetch: stale completions are dropped whole; failures
// become the error page; downloads go to the save dialog; everything else replaces
// the tab's document.
#include "qb_css.h"
#include "qb_css_match.h"
#include "qb_csp.h"
#include "qb_debug_log.h"
#include "qb_pages.h"
#include "qb_url.h"
#include "qb_pdf.h"
#include "window/features/window_features.h"
#include "window/window_internal.h"

#include <cstring>
#include <initializer_list>
#include <cstring>

namespace {

// An HTML error body of at most this many bytes is not worth showing as the server's
// own error page.
constexpr guint kShortErrorBody = 64;

const char *const kDownloadTypes[] = {
    "application/octet-stream", "application/zip",
    "application/x-tar",        "application/gzip",      "application/x-gzip",
    "application/x-bzip2",      "application/x-xz",      "application/x-7z-compressed",
    "application/x-rar-compressed", "application/x-debian-package", "application/vnd.android.package-archive",
    "application/x-msdownload",
};

bool starts_with_nocase(const char *text, const char *prefix)
{
  return text && g_ascii_strncasecmp(text, prefix, strlen(prefix)) == 0;
}

bool is_download(const qb_response *response)
{
  const char *disposition = response->content_disposition;
  if (disposition) {
    char *lower = g_ascii_strdown(disposition, -1);
    bool attachment = strstr(lower, "attachment") != nullptr;
    g_free(lower);
    if (attachment)
      return true;
  }
  for (const char *type : kDownloadTypes)
    if (starts_with_nocase(response->content_type, type))
      return true;
  // Only a PDF response opens the PDF reader.
  return starts_with_nocase(response->content_type, "application/pdf") && !qb_pdf_available();
}

void follow_final_url(qb_window *tab, const qb_response *response)
{
  const char *final_url = response->final_url;
  if (!final_url || !qb_url_is_http_or_https(final_url))
    return;
  // The fragment was never sent: the entry keeps it, and so do the address bar and the
  // page's location.
  char *entry = tab->fragment && !strchr(final_url, '#') ? g_strconcat(final_url, "#", tab->fragment, nullptr)
                                                         : g_strdup(final_url);
  if (tab->url_entry) {
    char *display = qb_url_to_display(entry);
    const char *shown = display ? display : entry;
    if (g_strcmp0(gtk_editable_get_text(GTK_EDITABLE(tab->url_entry)), shown) != 0)
      gtk_editable_set_text(GTK_EDITABLE(tab->url_entry), shown);
    g_free(display);
  }
  if (g_strcmp0(qb_window_current_url(tab), entry) != 0)
    qb_history_replace(tab->history, &tab->history_index, entry);
  g_free(entry);
}

void show_error(qb_window *tab, const char *url, long status, const char *error)
{
  // "Go back" leads to the entry before the failed one.
  const char *back = tab->history_index > 0 ? static_cast<const char *>(tab->history->pdata[tab->history_index - 1])
                                            : nullptr;
  char *page = qb_build_error_page_with_back(url, status, error, back);
  qb_window_show_error_page(tab, page);
  g_free(page);
}

// A page that came only through an unverified TLS retry is shown after the user chose
// to proceed for its host; until then the error page says what happened.
bool held_back_as_insecure(qb_window *tab, const qb_response *response)
{
  if (!response->insecure_note)
    return false;
  char *host = qb_url_host_from(response->final_url);
  bool accepted = host && tab->insecure_hosts && g_hash_table_contains(tab->insecure_hosts, host);
  if (!accepted) {
    char *page = qb_build_error_page(response->final_url, 0, response->insecure_note);
    char *link = g_markup_printf_escaped("<p><a href=\"qb-proceed:%s\">Proceed to %s (unsafe)</a></p>",
                                         host ? host : "", host ? host : "");
    char *with_choice = g_strconcat(page, link, nullptr);
    qb_window_show_error_page(tab, with_choice);
    g_free(tab->tls_error_host);
    tab->tls_error_host = g_strdup(host);
    g_free(with_choice);
    g_free(link);
    g_free(page);
  }
  g_free(host);
  return !accepted;
}

// False when the tab or its load went away while the page's scripts ran.
bool install_document(qb_window *tab, const qb_response *response)
{
  qb_window_set_stage(tab, QB_STAGE_PARSING);
  const GByteArray *body = response->body;
  // An image is shown on a page of its own, as the page's only content.
  char *image_page = qb_window_image_document(tab, response);
  if (body && body->len > 0) {
    char *text = image_page ? image_page : qb_html_decode_body(reinterpret_cast<const char *>(body->data), body->len);
    tab->doc_bytes = text ? text : g_strdup("");
    tab->doc_len = strlen(tab->doc_bytes);
    tab->doc_received = g_bytes_new(body->data, body->len);
    tab->mutated = 0;
  }
  // NB: the page's policy is in force before the early scan asks for any sheet, so a
  // sheet the policy forbids is never fetched (nor applied).
  if (response->content_security_policy && *response->content_security_policy)
    tab->csp = qb_csp_parse(response->content_security_policy);
  if (tab->doc_bytes && qb_content_type_is_html_like(response->content_type) && tab->doc_len > 0)
    qb_window_scan_early_stylesheets(tab, tab->doc_bytes, tab->doc_len);
  tab->content_type =
      g_strdup(image_page ? "text/html; charset=utf-8" : response->content_type ? response->content_type : "");
  bool html = qb_content_type_is_html_like(tab->content_type);
  tab->view_mode = html ? QB_VIEW_RENDERED : QB_VIEW_SOURCE;
  qb_css_set_target_fragment(tab->fragment && *tab->fragment ? tab->fragment : nullptr);
  qb_window_set_stage(tab, QB_STAGE_RENDERING);
  qb_window_render(tab);
  if (html) {
    qb_window_ensure_layout(tab, qb_window_page_width(tab));
    qb_window_update_title(tab);
    qb_window_request_favicon(tab);
  } else {
    qb_window_set_toplevel_title(tab, nullptr);
    qb_window_update_tab_label(tab);
  }
  // Back, Forward and Reload find the page where it was left, also below a fragment.
  if (qb_window_return_to_entry_on_load(tab))
    g_clear_pointer(&tab->fragment, g_free);
  else if (tab->fragment)
    qb_window_scroll_to_fragment(tab);
  else if (tab->vadjustment)
    gtk_adjustment_set_value(tab->vadjustment, 0);
  if (!tab->dom)
    return true;
  qb_window_apply_meta_refresh(tab, response);
  return qb_window_run_page_scripts(tab);
}

void render_response(qb_window *tab, qb_response *response)
{
  qb_window_reset_document(tab);
  tab->shown_index = tab->history_index;
  if (!qb_window_show_pdf(tab, response) && !install_document(tab, response))
    return;
  qb_window_set_loading(tab, 0);
  qb_window_set_stage(tab, QB_STAGE_DONE);
}

void complete_with_response(qb_window *tab, qb_response *response)
{
  follow_final_url(tab, response);
  const char *final_url = response->final_url ? response->final_url : "";
  qb_debug_log_emit(QB_DLOG_NET, "fetch", "status=%ld %s len=%zu type=%s", static_cast<long>(response->status),
                    response->final_url ? response->final_url : "(no-url)",
                    static_cast<size_t>(response->body ? response->body->len : 0),
                    response->content_type ? response->content_type : "?");
  if (response->error) {
    qb_window_console_append(tab, "[error] page transport error: %s", response->error);
    show_error(tab, final_url, static_cast<long>(response->status), response->error);
    qb_window_set_loading(tab, 0);
    return;
  }
  if (response->status < 400 && is_download(response)) {
    qb_window_start_download(tab, response);
    qb_window_set_loading(tab, 0);
    return;
  }
  if (response->insecure_note) {
    qb_window_console_append(tab, "[warn] TLS: %s", response->insecure_note);
    if (held_back_as_insecure(tab, response)) {
      qb_window_set_loading(tab, 0);
      return;
    }
  } else if (response->status >= 400) {
    qb_window_console_append(tab, "[error] HTTP %ld: %s", static_cast<long>(response->status), final_url);
    bool own_page = (starts_with_nocase(response->content_type, "text/html") ||
                     starts_with_nocase(response->content_type, "application/xhtml")) &&
                    response->body->len > kShortErrorBody;
    if (!own_page) {
      show_error(tab, final_url, static_cast<long>(response->status), nullptr);
      qb_window_set_loading(tab, 0);
      return;
    }
  }
  render_response(tab, response);
}

} // namespace

bool qb_content_type_is_html_like(const char *content_type)
{
  for (const char *type : {"text/html", "application/xhtml+xml", "application/xml", "text/xml"})
    if (starts_with_nocase(content_type, type))
      return true;
  return false;
}

void qb_window_on_fetch_done(GObject *, GAsyncResult *result, gpointer data)
{
  auto *ticket = static_cast<qb_window_load_ticket *>(data);
  qb_window *tab = qb_window_ticket_tab(*ticket);
  g_free(ticket);
  GError *error = nullptr;
  qb_response *response = qb_net_fetch_finish(result, &error);
  if (!tab) {
    qb_response_free(response);
    g_clear_error(&error);
    return;
  }
  g_clear_object(&tab->load_cancellable);
  if (!response) {
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      const char *text = error && error->message ? error->message : "unknown error";
      qb_window_console_append(tab, "[error] page fetch failed: %s", text);
      show_error(tab, qb_window_current_url(tab), 0, text);
    }
    g_clear_error(&error);
    qb_window_set_loading(tab, 0);
    return;
  }
  complete_with_response(tab, response);
  qb_response_free(response);
}

void qb_window_show_error_page(qb_window *tab, const char *page)
{
  qb_window_reset_document(tab);
  tab->shown_index = tab->history_index;
  tab->error_page = 1;
  tab->doc_bytes = g_strdup(page);
  tab->doc_len = strlen(page);
  tab->content_type = g_strdup("text/html; charset=utf-8");
  tab->mutated = 0;
  tab->view_mode = QB_VIEW_RENDERED;
  qb_window_render(tab);
  qb_window_ensure_layout(tab, qb_window_page_width(tab));
}
