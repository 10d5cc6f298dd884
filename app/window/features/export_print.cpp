// Printing the page through the GTK print dialog: the laid-out page scaled to the
// printable width, cut into pages at block edges, with a header and a footer.
#include "window_features.h"
#include "window/window_internal.h"

#include <algorithm>

namespace {

// Prints through a GtkPrintOperation whose three signal handlers share one PrintJob.
// on_print_begin lays out the tab and works out the scale and where each page starts,
// on_print_draw_page paints the bands and the content from that start, and on_print_done reports
// the outcome and frees the job. If the user chose the dialog's file printer, on_print_begin
// copies the settings and cancels, and on_print_done starts a second, exporting operation with
// them. Each handler looks the tab up by id, as it may close during the job.
constexpr double kBandHeight = 18; // header and footer bands, in points
constexpr double kRuleOffset = 16;
// In layout px, as page_height is.
constexpr double kMinPageHeight = 100;
constexpr double kBreakSlack = 0.2;  // a break may move up this share of a page
// Also in layout px. The slack rule alone already makes a page of 100 px advance by more than 80,
// so this floor decides only for page heights below 20.
constexpr double kMinPageAdvance = 16;

// Created by operation_new and passed as a bare pointer to all three handlers; on_print_done is
// the one place that frees it.
struct PrintJob {
  guint32 tab_id;
  double scale;       // printable points per layout px
  double page_height; // in layout px
  // starts[i] is the layout y where page i begins. It holds at least the 0 of the first page, so
  // the page count is never zero.
  std::vector<double> starts;
  char *title;
  char *url;
  bool exporting = false; // writes a file of the browser's own, not through a printer
  // What the user chose in the dialog for the file printer, which this job hands over
  // to a print to a file (GTK's file printer would write the file itself, and the
  // confined browser may not write where the user chose).
  GtkPrintSettings *file_settings = nullptr;
  GtkPageSetup *file_page_setup = nullptr;
};

void job_free(PrintJob *job)
{
  g_free(job->title);
  g_free(job->url);
  g_clear_object(&job->file_settings);
  g_clear_object(&job->file_page_setup);
  // The struct holds a vector and was made with new, so it needs delete rather than g_free.
  delete job;
}

// The dialog's file printer is the only one that names an output file.
bool prints_to_file(GtkPrintOperation *operation)
{
  GtkPrintSettings *settings = gtk_print_operation_get_print_settings(operation);
  return settings && gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
}

// Boxes whose edges are good places for a page break; their inline content is not.
bool breakable(qb_box_kind kind)
{
  switch (kind) {
  case QB_BOX_BLOCK:
  case QB_BOX_IMAGE:
  case QB_BOX_TABLE:
  case QB_BOX_CAPTION:
  case QB_BOX_ROW:
  case QB_BOX_VIDEO:
    return true;
  case QB_BOX_INLINE:
  case QB_BOX_TEXT:
  case QB_BOX_CELL:
    return false;
  }
  return false;
}

// Gathers the top and bottom edges of the breakable boxes below parent, but not those of parent
// itself. An explicit stack replaces recursion, so deep nesting does not use up the call stack.
// The edges come out unordered and qb_print_page_starts sorts them.
void collect_breaks(const qb_box *parent, std::vector<double> &out)
{
  std::vector<const qb_box *> stack;
  for (const qb_box *child = parent->first_child; child; child = child->next_sibling)
    stack.push_back(child);
  while (!stack.empty()) {
    const qb_box *box = stack.back();
    stack.pop_back();
    // This skips the whole subtree, so a block inside a table cell offers no break, although the
    // row around the cell does.
    if (!breakable(box->kind))
      continue;
    // The edges are those of the border box, with margins left out. With y 100, top margin 10,
    // height 50, paddings of 5 and borders of 1, top is 110 and height 62, giving breaks at 110
    // and 172.
    double top = box->y + box->margin[QB_SIDE_TOP];
    double height = box->padding[QB_SIDE_TOP] + box->height + box->padding[QB_SIDE_BOTTOM] +
                    box->border[QB_SIDE_TOP] + box->border[QB_SIDE_BOTTOM];
    out.push_back(top);
    out.push_back(top + height);
    if (height > 0)
      for (const qb_box *child = box->first_child; child; child = child->next_sibling)
        stack.push_back(child);
  }
}

qb_window *job_tab(gpointer data)
{
  return qb_window_for_id(static_cast<PrintJob *>(data)->tab_id);
}

void on_print_begin(GtkPrintOperation *operation, GtkPrintContext *context, gpointer data)
{
  auto *job = static_cast<PrintJob *>(data);
  // An exporting job is given the same settings, output file included, so without the exporting
  // test it would cancel itself and hand over again.
  if (!job->exporting && prints_to_file(operation)) {
    // Copies are kept because on_print_done needs the choices after this operation has been
    // cancelled.
    job->file_settings = gtk_print_settings_copy(gtk_print_operation_get_print_settings(operation));
    job->file_page_setup = gtk_page_setup_copy(gtk_print_context_get_page_setup(context));
    gtk_print_operation_cancel(operation);
    return;
  }
  // A single page starting at 0 is the fallback when the tab or its layout is missing.
  job->starts.assign(1, 0.0);
  job->page_height = 0;
  qb_window *tab = job_tab(data);
  if (tab)
    qb_window_ensure_layout(tab, qb_layout_viewport());
  double viewport = qb_layout_viewport();
  double total = tab && tab->box_root ? tab->box_root->height + 16 : 0;
  if (tab && tab->box_root && viewport > 0 && total > 0) {
    // For example, 540 points of width and a viewport of 1080 px give a scale of 0.5. A printable
    // height of 756 points less two bands of 18 is 720 points, so a page holds 720 / 0.5 = 1440
    // layout px.
    job->scale = gtk_print_context_get_width(context) / viewport;
    job->page_height = std::max(kMinPageHeight, (gtk_print_context_get_height(context) - 2 * kBandHeight) / job->scale);
    job->starts = qb_print_page_starts(tab->box_root, job->page_height, total);
  }
  gtk_print_operation_set_n_pages(operation, static_cast<int>(job->starts.size()));
}

void draw_band_text(cairo_t *cr, GtkPrintContext *context, const char *text, double width, bool at_foot,
                    double height)
{
  PangoLayout *layout = gtk_print_context_create_pango_layout(context);
  PangoFontDescription *font = pango_font_description_from_string("Sans 9");
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  // Pango takes widths in its own units, PANGO_SCALE to a point here, and needs a width set before
  // it can shorten long text with an ellipsis.
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_text(layout, text, -1);
  int pixel_height = 0;
  pango_layout_get_pixel_size(layout, nullptr, &pixel_height);
  // Text at the foot is placed upwards by its measured height: on a height of 756, text 12 high
  // starts at 742.
  cairo_move_to(cr, 0, at_foot ? height - pixel_height - 2 : 2);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

void draw_bands(cairo_t *cr, GtkPrintContext *context, const PrintJob *job, int page, double w, double h)
{
  // Saved and restored so the grey colour and thin line do not carry over into the page content.
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  draw_band_text(cr, context, job->title && *job->title ? job->title : "Quillembrook", w, false, h);
  char *footer = g_strdup_printf("%s   \xE2\x80\x94   Page %d of %d", job->url ? job->url : "", page + 1,
                                 static_cast<int>(job->starts.size()));
  draw_band_text(cr, context, footer, w, true, h);
  g_free(footer);
  cairo_set_line_width(cr, 0.3);
  // The rules lie at 16 points, inside the 18-point bands, which keeps them 2 points clear of the
  // content.
  cairo_move_to(cr, 0, kRuleOffset);
  cairo_line_to(cr, w, kRuleOffset);
  cairo_move_to(cr, 0, h - kRuleOffset);
  cairo_line_to(cr, w, h - kRuleOffset);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void on_print_draw_page(GtkPrintOperation *, GtkPrintContext *context, int page, gpointer data)
{
  auto *job = static_cast<PrintJob *>(data);
  qb_window *tab = job_tab(data);
  if (!tab)
    return;
  cairo_t *cr = gtk_print_context_get_cairo_context(context);
  double w = gtk_print_context_get_width(context), h = gtk_print_context_get_height(context);
  draw_bands(cr, context, job, page, w, h);
  // The scale stays 0 if on_print_begin had nothing to lay out; the sheet then carries just its
  // header and footer.
  if (!tab->box_root || job->scale <= 0)
    return;
  double top = page >= 0 && static_cast<size_t>(page) < job->starts.size() ? job->starts[page] : page * job->page_height;
  cairo_save(cr);
  // The order matters. The offset and the clip are in points, so they precede the scaling; the
  // shift by top is in layout px, so it follows, and puts the page's start right under the header
  // band.
  cairo_translate(cr, 0, kBandHeight);
  cairo_rectangle(cr, 0, 0, w, h - 2 * kBandHeight);
  cairo_clip(cr);
  cairo_scale(cr, job->scale, job->scale);
  cairo_translate(cr, 0, -top);
  qb_paint(cr, tab->box_root, nullptr);
  cairo_restore(cr);
}

void on_print_done(GtkPrintOperation *operation, GtkPrintOperationResult result, gpointer data)
{
  auto *job = static_cast<PrintJob *>(data);
  if (qb_window *tab = job_tab(data)) {
    // Tested before the result, because handing over to a file cancels the operation and would
    // otherwise look like the user backing out. The job is freed only after this call, which still
    // reads its settings.
    if (job->file_settings) {
      qb_window_print_to_file(tab, job->file_settings, job->file_page_setup);
    } else if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
      GError *error = nullptr;
      gtk_print_operation_get_error(operation, &error);
      char *text = g_strdup_printf("Print error: %s", error && error->message ? error->message : "unknown");
      qb_window_report_failure(tab, "Print failed", text);
      g_free(text);
      g_clear_error(&error);
    } else if (result == GTK_PRINT_OPERATION_RESULT_APPLY && !job->exporting) {
      size_t count = job->starts.size();
      qb_window_set_status(tab, "Sent %zu page%s to printer", count, count == 1 ? "" : "s");
    }
  }
  job_free(job);
}

} // namespace

// Returns the layout y of each page's start, beginning with 0. With a page height of 1000, a total
// of 2500 and edges at 900 and 1850, the first page would end at 1000 but breaks at 900, the next
// would end at 1900 but breaks at 1850, and the rest fits: 0, 900, 1850. The page height must be
// above zero, or the starts would never advance and the loop would not end.
std::vector<double> qb_print_page_starts(const qb_box *root, double page_height, double total)
{
  std::vector<double> breaks;
  collect_breaks(root, breaks);
  std::sort(breaks.begin(), breaks.end());
  std::vector<double> starts{0};
  while (starts.back() + page_height < total) {
    double last = starts.back();
    double target = last + page_height;
    // The lowest block edge in the last fifth of the page, else a cut at the page end.
    auto above = std::upper_bound(breaks.begin(), breaks.end(), target);
    double next = target;
    if (above != breaks.begin()) {
      // upper_bound finds the first edge past the target, so the one before it is the nearest at
      // or above; an edge exactly at the page end counts.
      double edge = *std::prev(above);
      if (edge > target - kBreakSlack * page_height && edge > last + kMinPageAdvance)
        next = edge;
    }
    starts.push_back(next);
  }
  return starts;
}

namespace {

GtkPrintOperation *operation_new(qb_window *tab, bool exporting)
{
  // The job takes over the title string and frees it later. The scale of 0 marks a job not yet
  // laid out.
  auto *job = new PrintJob{tab->id, 0, 0, {0.0}, qb_window_current_title(tab), nullptr};
  job->exporting = exporting;
  if (const char *url = qb_window_current_url(tab))
    job->url = g_strdup(url);
  GtkPrintOperation *operation = gtk_print_operation_new();
  // The band and rule sizes are in points and rely on the context reporting its width and height
  // in this unit.
  gtk_print_operation_set_unit(operation, GTK_UNIT_POINTS);
  // With this off, the context covers only the area inside the margins, so drawing at 0,0 starts
  // at the printable corner.
  gtk_print_operation_set_use_full_page(operation, FALSE);
  gtk_print_operation_set_embed_page_setup(operation, TRUE);
  gtk_print_operation_set_show_progress(operation, TRUE);
  gtk_print_operation_set_job_name(operation, job->title && *job->title ? job->title : "Quillembrook page");
  g_signal_connect(operation, "begin-print", G_CALLBACK(on_print_begin), job);
  g_signal_connect(operation, "draw-page", G_CALLBACK(on_print_draw_page), job);
  // Only "done" frees the job, so an operation made here has to be run, and only once.
  g_signal_connect(operation, "done", G_CALLBACK(on_print_done), job);
  return operation;
}

} // namespace

GtkPrintOperation *qb_window_print_operation_new(qb_window *tab)
{
  return operation_new(tab, false);
}

GtkPrintOperation *qb_window_print_export_new(qb_window *tab, const char *path)
{
  GtkPrintOperation *operation = operation_new(tab, true);
  gtk_print_operation_set_export_filename(operation, path);
  return operation;
}

namespace {

// The file printer proposes the page's title in the downloads folder, as saves do,
// rather than GTK's output.pdf in whatever folder the browser was started from.
void propose_output_file(qb_window *tab, GtkPrintOperation *operation)
{
  char *folder = qb_window_save_folder();
  char *name = qb_window_proposed_name(tab, "%s.pdf");
  char *path = g_build_filename(folder, name, nullptr);
  char *uri = g_filename_to_uri(path, nullptr, nullptr);
  GtkPrintSettings *settings = gtk_print_settings_new();
  // If the path cannot be turned into a URI, the dialog simply opens without a proposal.
  if (uri)
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  gtk_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  g_free(uri);
  g_free(path);
  g_free(name);
  g_free(folder);
}

} // namespace

void on_win_print(qb_window *tab)
{
  qb_window_ensure_layout(tab, qb_layout_viewport());
  // Checked before an operation is created, so an empty tab gets a status message and no dialog.
  if (!tab->box_root) {
    qb_window_set_status(tab, "Nothing to print");
    return;
  }
  GtkPrintOperation *operation = qb_window_print_operation_new(tab);
  propose_output_file(tab, operation);
  GError *error = nullptr;
  GtkWindow *parent = GTK_IS_WINDOW(tab->toplevel) ? GTK_WINDOW(tab->toplevel) : nullptr;
  if (gtk_print_operation_run(operation, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, parent, &error) ==
          GTK_PRINT_OPERATION_RESULT_ERROR &&
      error) {
    char *text = g_strdup_printf("Print failed: %s", error->message);
    qb_window_report_failure(tab, "Print failed", text);
    g_free(text);
  }
  g_clear_error(&error);
  g_object_unref(operation);
}
