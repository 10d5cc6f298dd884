// Internal to the application shell.
#pragma once

#include <gtk/gtk.h>

// The style of the window chrome (header bar, tabs, toolbar, About) for the display.
void qb_shell_load_chrome_style(void);
// The keyboard accelerators of the application's and the windows' actions.
void qb_shell_set_accelerators(GtkApplication *app);
// Passes the desktop's theme preferences to the style engine now and on every change.
void qb_shell_watch_theme(void);
// The style engine's colour scheme (0 light, 1 dark) and reduced motion (0, 1) for the
// configured choice and the desktop's settings (NULL when there are none).
int qb_shell_color_scheme(int configured, GtkSettings *settings);
int qb_shell_reduced_motion(int configured, GtkSettings *settings);
