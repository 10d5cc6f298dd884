// The Profiler page of the developer console: a sample count and an interval, a run of
// the sampling profiler over the whole browser, and its listing of the functions where
// the time went. A run outlives its console and its tab: its callbacks find the tab
// again by its id and do nothing when it is gone.
#include "window_console.h"

#include "qb_profiler.h"

namespace {

// The Start button marks the tab as profiling and hands the run to the profiler; on_progress then
// updates the status line, and on_done resets the button and appends a listing to the tab's text
// buffer. The tab's profiling flag ties these together: on_start sets it before the run begins,
// and set_idle clears it on completion or when the run could not start, so clicks in between are
// ignored. Listings accumulate over successive runs until the Clear button empties the buffer.
constexpr const char *kReady = "Ready. Click \"Start sampling\" to capture a profile.";
constexpr const char *kNoGdb = "gdb not found in $PATH \xE2\x80\x94 profiler unavailable.";

// Clearing the flag is what lets on_start accept the next click, so it happens even when the tab
// has no start button.
void set_idle(qb_window *tab)
{
  tab->profiling = 0;
  if (tab->profile_start_button)
    gtk_button_set_label(GTK_BUTTON(tab->profile_start_button), "Start sampling");
}

void on_progress(uint32_t taken, uint32_t requested, void *tab_id)
{
  // The pointer carries the tab's id as a number, packed by GUINT_TO_POINTER in on_start; it is
  // not an address and must not be dereferenced.
  qb_window *tab = qb_window_for_id(GPOINTER_TO_UINT(tab_id));
  if (!tab || !tab->profile_status_label)
    return;
  char *status = g_strdup_printf("Sampling %u / %u\xE2\x80\xA6", taken, requested);
  gtk_label_set_text(GTK_LABEL(tab->profile_status_label), status);
  g_free(status);
}

// Prints at most limit entries in the order the array already has, without sorting. The
// denominator must not be zero; append_listing returns before calling this if it is.
void append_rows(GtkTextBuffer *buffer, const char *title, GArray *counts, guint limit, double denominator)
{
  char *head = g_strdup_printf("%s\n  hits   pct  function\n", title);
  qb_console_insert(buffer, head, nullptr);
  g_free(head);
  for (guint i = 0; i < counts->len && i < limit; i++) {
    const qb_profile_count &count = g_array_index(counts, qb_profile_count, i);
    // Multiplying by 100.0 makes the division floating-point: 30 hits over a denominator of 120
    // print as 25.0%.
    char *row = g_strdup_printf("  %4u  %5.1f%%  %s\n", count.hits, count.hits * 100.0 / denominator, count.name);
    qb_console_insert(buffer, row, nullptr);
    g_free(row);
  }
}

void append_listing(GtkTextBuffer *buffer, const qb_profile_result *result)
{
  // Microseconds to seconds: a wall_us of 1530000 prints as 1.53s.
  double wall = static_cast<double>(result->wall_us) / G_USEC_PER_SEC;
  char *head = g_strdup_printf("\n=== Profile run %s \xE2\x80\x94 samples=%u/%u threads=%u interval=%ums wall=%.2fs ===\n\n",
                               result->ok ? "ok" : "failed", result->samples, result->samples_requested,
                               result->stacks, result->interval_ms, wall);
  qb_console_insert(buffer, head, nullptr);
  g_free(head);
  // The error text does not end the listing: a failed run that still captured something goes on to
  // print its rows.
  if (!result->ok && result->error) {
    char *error = g_strdup_printf("error: %s\n", result->error);
    qb_console_insert(buffer, error, nullptr);
    g_free(error);
  }
  // Shares are taken of all stacks counted, or of the samples when the stack count is zero. With
  // 120 stacks and 30 samples, 30 hits are 25%; with no stacks counted the same hits would be
  // 100%. When both are zero there is nothing to divide by, and only the heading and any error are
  // shown.
  double denominator = result->stacks ? result->stacks : result->samples;
  if (denominator == 0)
    return;
  append_rows(buffer, "Hot C functions (leaf, ignoring poll/main-loop):", result->leaf_functions, 20, denominator);
  qb_console_insert(buffer, "\n", nullptr);
  append_rows(buffer, "Top-of-stack frames (raw frame #0):", result->top_frames, 10, denominator);
}

// The tab goes idle before the result is examined, so a failed run can be started again just like
// a successful one. The label and the buffer are tested separately, and either may be absent.
void on_done(const qb_profile_result *result, void *tab_id)
{
  qb_window *tab = qb_window_for_id(GPOINTER_TO_UINT(tab_id));
  if (!tab)
    return;
  set_idle(tab);
  if (tab->profile_status_label) {
    // Each branch yields a newly allocated string, so the one g_free below fits them all.
    char *status = result->ok ? g_strdup_printf("Captured %u samples in %.2fs", result->samples,
                                                static_cast<double>(result->wall_us) / G_USEC_PER_SEC)
                              : g_strdup(result->error ? result->error : "Failed");
    gtk_label_set_text(GTK_LABEL(tab->profile_status_label), status);
    g_free(status);
  }
  if (tab->profile_buffer)
    append_listing(tab->profile_buffer, result);
}

void on_start(GtkButton *, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  // The button stays clickable during a run and only its label changes, so this test is what
  // prevents a second run.
  if (tab->profiling)
    return;
  // The fallbacks passed below, 30 and 50, equal the starting values that the page gives its spin
  // buttons.
  auto spin_value = [](GtkWidget *spin, int fallback) {
    return spin ? gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin)) : fallback;
  };
  uint32_t samples = static_cast<uint32_t>(spin_value(tab->profile_samples_spin, 30));
  uint32_t interval = static_cast<uint32_t>(spin_value(tab->profile_interval_spin, 50));
  tab->profiling = 1;
  gtk_button_set_label(GTK_BUTTON(tab->profile_start_button), "Sampling\xE2\x80\xA6");
  gtk_label_set_text(GTK_LABEL(tab->profile_status_label), "Starting gdb\xE2\x80\xA6");
  // A false return is handled as a run that did not start, so the button is reset here instead of
  // in on_done.
  if (!qb_profiler_run_async(samples, interval, on_progress, on_done, GUINT_TO_POINTER(tab->id)))
    set_idle(tab);
}

void on_clear(GtkButton *, gpointer buffer)
{
  gtk_text_buffer_set_text(GTK_TEXT_BUFFER(buffer), "", 0);
}

// The whole-number step of 5 also makes the button show no decimals, which suits reading it back
// as an integer.
GtkWidget *spin(double low, double high, double value)
{
  GtkWidget *button = gtk_spin_button_new_with_range(low, high, 5);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(button), value);
  return button;
}

} // namespace

GtkWidget *qb_console_build_profile_page(qb_window *tab)
{
  GtkWidget *page = qb_console_box(GTK_ORIENTATION_VERTICAL, 6, 6);
  GtkWidget *about = gtk_label_new("Attaches gdb to this process, sampling stacks to find C functions that take "
                                   "time. Requires gdb in $PATH. Interact with the page in the main window while "
                                   "sampling \xE2\x80\x94 the listing shows where time is spent.");
  gtk_label_set_wrap(GTK_LABEL(about), TRUE);
  gtk_label_set_xalign(GTK_LABEL(about), 0);
  gtk_box_append(GTK_BOX(page), about);

  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_append(GTK_BOX(row), gtk_label_new("Samples:"));
  tab->profile_samples_spin = spin(5, 500, 30);
  gtk_box_append(GTK_BOX(row), tab->profile_samples_spin);
  gtk_box_append(GTK_BOX(row), gtk_label_new("Interval (ms):"));
  tab->profile_interval_spin = spin(5, 1000, 50);
  gtk_box_append(GTK_BOX(row), tab->profile_interval_spin);
  tab->profile_start_button = gtk_button_new_with_label("Start sampling");
  g_signal_connect(tab->profile_start_button, "clicked", G_CALLBACK(on_start), tab);
  gtk_box_append(GTK_BOX(row), tab->profile_start_button);
  GtkWidget *clear = gtk_button_new_with_label("Clear");
  gtk_box_append(GTK_BOX(row), clear);
  gtk_box_append(GTK_BOX(page), row);

  tab->profile_status_label = gtk_label_new(qb_profiler_supported() ? kReady : kNoGdb);
  gtk_label_set_xalign(GTK_LABEL(tab->profile_status_label), 0);
  gtk_box_append(GTK_BOX(page), tab->profile_status_label);
  // The reference created here is dropped at the end of this function, after which
  // tab->profile_buffer is a borrowed pointer kept alive by the text view.
  tab->profile_buffer = gtk_text_buffer_new(nullptr);
  g_signal_connect(clear, "clicked", G_CALLBACK(on_clear), tab->profile_buffer);
  gtk_box_append(GTK_BOX(page), qb_console_text_view(tab->profile_buffer, GTK_WRAP_NONE, ConsoleScroll::kStays));
  g_object_unref(tab->profile_buffer); // the view keeps it
  return page;
}
