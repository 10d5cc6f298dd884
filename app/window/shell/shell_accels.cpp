// The keyboard accelerators: each names an action, so keys, buttons and menus end in
// the same place.
#include "window/features/window_features.h"
#include "window_shell.h"

namespace {

// One action with up to three keys. Slots left out of an initializer are null, and GTK reads the
// list up to the first null.
struct Accelerator {
  const char *action;
  const char *keys[3];
};

const Accelerator kAccelerators[] = {
    {"app.new-window", {"<Primary>n"}},
    {"app.new-tab", {"<Primary>t"}},
    {"app.quit", {"<Primary>q"}},
    {"win.focus-url", {"<Primary>l", "<Alt>d", "F6"}},
    {"win.reload", {"<Primary>r", "F5"}},
    {"win.hard-reload", {"<Primary><Shift>r", "<Primary>F5"}},
    {"win.stop", {"Escape"}},
    {"win.close", {"<Primary>w", "<Primary>F4"}},
    {"win.close-window", {"<Primary><Shift>w"}},
    {"win.back", {"<Alt>Left"}},
    {"win.forward", {"<Alt>Right"}},
    {"win.home", {"<Alt>Home"}},
    {"win.next-tab", {"<Primary>Page_Down", "<Primary>Tab"}},
    {"win.prev-tab", {"<Primary>Page_Up", "<Primary><Shift>Tab"}},
    {"win.reopen-tab", {"<Primary><Shift>t"}},
    {"win.fullscreen", {"F11"}},
    {"win.find", {"<Primary>f"}},
    {"win.find-next", {"F3", "<Primary>g"}},
    {"win.find-prev", {"<Shift>F3", "<Primary><Shift>g"}},
    {"win.zoom-in", {"<Primary>plus", "<Primary>equal"}},
    {"win.zoom-out", {"<Primary>minus"}},
    {"win.zoom-reset", {"<Primary>0"}},
    {"win.ctx-view-source", {"<Primary>u"}},
};

} // namespace

void qb_shell_set_accelerators(GtkApplication *app)
{
  for (const Accelerator &accel : kAccelerators) {
    // The fourth slot keeps the list terminated even when all three keys are set, as for
    // win.focus-url.
    const char *keys[4] = {accel.keys[0], accel.keys[1], accel.keys[2], nullptr};
    gtk_application_set_accels_for_action(app, accel.action, keys);
  }
  qb_shell_set_feature_accelerators(app);
  // The digit keys pass their number as the action's parameter: Primary+3 triggers
  // "win.select-tab(3)", so one action serves nine keys.
  for (int n = 1; n <= 9; n++) {
    char action[32];
    char keys[16];
    // Both buffers are reused in the next round, which works because GTK parses the strings during
    // the call. The longest results, 17 and 10 characters, fit with their NUL.
    g_snprintf(action, sizeof action, "win.select-tab(%d)", n);
    g_snprintf(keys, sizeof keys, "<Primary>%d", n);
    const char *list[] = {keys, nullptr};
    gtk_application_set_accels_for_action(app, action, list);
  }
}
