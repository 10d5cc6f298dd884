// The About window: the animated logo, name, version, build date, tagline and the
// legal notice.
#include "qb_image.h"
#include "window_features.h"

namespace {

// Builds a new modal About window on a click and runs its logo as a chain of one-shot timeouts.
// build_logo attaches an AboutLogo to the image widget; about_logo_tick shows the next frame and
// schedules its own successor; about_logo_free cancels the pending timeout when the widget goes
// away. With no frames available a fixed icon is used and no timer is started.
constexpr int kLogoPixels = 128;

// Animation state of one About window, owned by the image widget it points to. The frame field
// indexes frames, and timer is the id of the one timeout pending.
struct AboutLogo {
  GtkWidget *image;
  GArray *frames; // shared, owned by the toolbar's logo
  guint frame;
  guint timer;
};

void show_frame(AboutLogo *logo)
{
  auto &frame = g_array_index(logo->frames, qb_image_frame, logo->frame);
  // A frame without a texture leaves the previous picture up while its time still passes.
  if (frame.texture)
    gtk_image_set_from_paintable(GTK_IMAGE(logo->image), GDK_PAINTABLE(frame.texture));
}

gboolean about_logo_tick(gpointer data)
{
  auto *logo = static_cast<AboutLogo *>(data);
  // Wraps to the start: with 12 frames, 11 goes to (11 + 1) % 12 = 0. The array must not be empty,
  // which build_logo checks before starting the animation.
  logo->frame = (logo->frame + 1) % logo->frames->len;
  show_frame(logo);
  // Frames carry their own durations, so each tick adds a new timeout and ends the current one by
  // returning G_SOURCE_REMOVE. The new id must be stored, or about_logo_free would try to cancel a
  // source that has already ended.
  logo->timer = g_timeout_add(qb_logo_frame_delay(g_array_index(logo->frames, qb_image_frame, logo->frame).duration_ms),
                              about_logo_tick, logo);
  return G_SOURCE_REMOVE;
}

void about_logo_free(gpointer data)
{
  auto *logo = static_cast<AboutLogo *>(data);
  // Without this a pending tick would run on freed memory.
  if (logo->timer)
    g_source_remove(logo->timer);
  g_free(logo);
}

GtkWidget *build_logo()
{
  GtkWidget *image = gtk_image_new();
  gtk_image_set_pixel_size(GTK_IMAGE(image), kLogoPixels);
  gtk_widget_set_halign(image, GTK_ALIGN_CENTER);
  GArray *frames = qb_logo_anim_frames();
  if (!frames || frames->len == 0) {
    gtk_image_set_from_icon_name(GTK_IMAGE(image), "quillembrook");
    return image;
  }
  auto *logo = g_new0(AboutLogo, 1);
  *logo = {image, frames, 0, 0};
  show_frame(logo);
  logo->timer =
      g_timeout_add(qb_logo_frame_delay(g_array_index(frames, qb_image_frame, 0).duration_ms), about_logo_tick, logo);
  // From here the widget owns the logo state and releases it through about_logo_free.
  g_object_set_data_full(G_OBJECT(image), "qb-about-logo", logo, about_logo_free);
  return image;
}

GtkWidget *styled_label(const char *text, const char *css_class)
{
  GtkWidget *label = gtk_label_new(text);
  gtk_widget_add_css_class(label, css_class);
  return label;
}

void close_window(GtkButton *, gpointer window)
{
  gtk_window_destroy(GTK_WINDOW(window));
}

} // namespace

void on_about_clicked(GtkButton *, gpointer data)
{
  auto *tab = static_cast<qb_window *>(data);
  GtkWidget *window = gtk_window_new();
  // GTK_IS_WINDOW is false for null too, in which case the window opens without a parent.
  if (GTK_IS_WINDOW(tab->toplevel))
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(tab->toplevel));
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_title(GTK_WINDOW(window), "About Quillembrook");
  gtk_widget_add_css_class(window, "qb-about");
  GtkWidget *content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_add_css_class(content, "qb-about-content");
  gtk_widget_set_halign(content, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(content, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(content), build_logo());
  gtk_box_append(GTK_BOX(content), styled_label("Quillembrook", "qb-about-name"));
  gtk_box_append(GTK_BOX(content), styled_label("Version 0.9.9", "qb-about-version"));
  gtk_box_append(GTK_BOX(content), styled_label("Built 2026-06-04", "qb-about-version"));
  gtk_box_append(GTK_BOX(content), styled_label("The Quillembrook Web Navigator", "qb-about-tagline"));
  GtkWidget *copy = styled_label("\xC2\xA9 2026 The Quillembrook developers. All rights reserved.\n"
                                 "Licensed under the terms in License.md (about:license).",
                                 "qb-about-copy");
  gtk_label_set_justify(GTK_LABEL(copy), GTK_JUSTIFY_CENTER);
  gtk_box_append(GTK_BOX(content), copy);
  GtkWidget *close = gtk_button_new_with_label("Close");
  gtk_widget_set_halign(close, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(close, 16);
  // Destroying the window lets go of its content, the logo image included, and so ends the
  // animation.
  g_signal_connect(close, "clicked", G_CALLBACK(close_window), window);
  gtk_box_append(GTK_BOX(content), close);
  gtk_window_set_child(GTK_WINDOW(window), content);
  gtk_window_present(GTK_WINDOW(window));
}
