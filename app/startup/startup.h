// Internal to start-up.
#pragma once

#include "qb_headless.h"

#include <glib.h>

// The program's path: /proc/self/exe, else argv[0] (absolute, found in PATH, or as given).
char *qb_startup_resolve_self_exe(const char *argv0);

// The command line as start-up reads it. Every text is borrowed from argv.
struct qb_startup_command {
  qb_headless_options options; // with the defaults where no option set a field
  bool headless;               // --headless
  bool dump_given;             // any --dump=, recognised or not
  bool print_config;           // --print-config met; nothing after it was read
  const char *proxy;           // the last --proxy= value, NULL when none
  const char *gsk_renderer;    // the last --gsk-renderer= value, NULL when none
};

// Reads the options in order, later ones overriding earlier ones; the first argument
// not starting with "-" is the URL unless one is set already. Unknown options are
// ignored. Changes nothing outside `command`.
void qb_startup_parse_command_line(int argc, char **argv, qb_startup_command *command);

// Before the sandbox starts: creates the folders of the output files named by
// --dump=png:, --dump=pdf: and --screenshot= and registers them as writable (the file
// alone where its folder is the current one, the home folder or one above it), and
// registers the folder of the local page `url` names as readable (the page alone where
// that folder is the root folder, the home folder or one above it).
void qb_startup_register_named_paths(int argc, char **argv, const char *url);

// Before the sandbox starts: temporary files (the print spool among them) go to a
// private folder of the user's runtime folder, the one place the confined browser may
// write, rather than to the system's /tmp.
void qb_startup_use_private_tmp(void);

// The canonical path of the existing local file a headless URL argument names, NULL
// for a URL with a scheme, about: or data:, or a path that does not exist.
char *qb_startup_local_file(const char *url);

// The GSK renderer for a configured or given choice: a name of the renderer table
// (as the table writes it), "cairo" for an automatic choice when `dri_dir` holds no
// GPU device, NULL to leave GTK's own choice (after a warning for an unknown name).
const char *qb_startup_renderer_for(const char *choice, const char *dri_dir);
// Sets GSK_RENDERER from the choice unless the environment already names one.
void qb_startup_choose_renderer(const char *choice);
