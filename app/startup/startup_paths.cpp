// The paths named on the command line that must stay reachable inside the sandbox,
// registered before it starts.
#include "startup.h"

#include "qb_sandbox.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// The headless driver writes a png or pdf dump twice: "-initial" before the page has
// run (inserted before the extension of the file name), then the final picture.
std::string initial_snapshot_path(const std::string &path)
{
  size_t dot = path.rfind('.');
  size_t separator = path.find_last_of("/\\");
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
    return path + "-initial";
  return path.substr(0, dot) + "-initial" + path.substr(dot);
}

// The sandbox can only name files that exist, so an output file registered alone is
// created (empty) now.
void register_output_file(const std::string &path)
{
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0)
    return;
  close(fd);
  qb_security_add_writable_file(path.c_str());
}

// True when `dir` is the home folder or holds it: opening it for writing would open
// all of the user's files.
bool holds_home(const char *dir)
{
  char *canonical = g_canonicalize_filename(dir, nullptr);
  std::string_view folder(canonical);
  while (!folder.empty() && folder.back() == '/')
    folder.remove_suffix(1);
  std::string_view home(g_get_home_dir());
  bool holds = home.starts_with(folder) && (home.size() == folder.size() || home[folder.size()] == '/');
  g_free(canonical);
  return holds;
}

// NB: the output's folder becomes writable, except when that would open the current
// folder (a bare file name), the home folder or one above it: then only the file is.
void register_output(const char *path, bool with_initial_snapshot)
{
  if (!*path || path[0] == '-')
    return;
  char *dir = g_path_get_dirname(path);
  g_mkdir_with_parents(dir, 0700);
  if (strcmp(dir, ".") == 0 || holds_home(dir)) {
    register_output_file(path);
    if (with_initial_snapshot)
      register_output_file(initial_snapshot_path(path));
  } else {
    qb_security_add_writable_dir(dir);
  }
  g_free(dir);
}

void register_outputs(int argc, char **argv)
{
  for (int i = 1; i < argc && argv[i]; i++) {
    const char *arg = argv[i];
    if (g_str_has_prefix(arg, "--dump=png:") || g_str_has_prefix(arg, "--dump=pdf:"))
      register_output(arg + strlen("--dump=png:"), true);
    else if (g_str_has_prefix(arg, "--screenshot="))
      register_output(arg + strlen("--screenshot="), false);
  }
}

// The file a file: URL names; its query and fragment (the page's :target) name no file.
char *file_url_path(const char *url)
{
  std::string_view text(url);
  text = text.substr(0, text.find_first_of("?#"));
  std::string without_suffix(text);
  return g_filename_from_uri(without_suffix.c_str(), nullptr, nullptr);
}

// A local page's folder becomes readable, so that the style sheets, images and frames
// beside it load.
// NB: only the page itself where its folder is the root folder, the home folder or one
// above it: reading those would open all of the user's files.
void register_page(const char *url)
{
  if (!url || !*url)
    return;
  char *path = g_str_has_prefix(url, "file:") ? file_url_path(url) : qb_startup_local_file(url);
  if (!path)
    return;
  char *dir = g_path_get_dirname(path);
  bool own_folder = !g_file_test(path, G_FILE_TEST_IS_DIR) && g_file_test(path, G_FILE_TEST_EXISTS) &&
                    strcmp(dir, "/") != 0 && strcmp(dir, ".") != 0 && !holds_home(dir);
  qb_security_add_readable_path(own_folder ? dir : path);
  g_free(dir);
  g_free(path);
}

} // namespace

char *qb_startup_local_file(const char *url)
{
  if (!url || strstr(url, "://") || g_str_has_prefix(url, "about:") || g_str_has_prefix(url, "data:"))
    return nullptr;
  if (!g_file_test(url, G_FILE_TEST_EXISTS))
    return nullptr;
  return g_canonicalize_filename(url, nullptr);
}

void qb_startup_register_named_paths(int argc, char **argv, const char *url)
{
  register_outputs(argc, argv);
  register_page(url);
}

void qb_startup_use_private_tmp(void)
{
  char *dir = g_build_filename(g_get_user_runtime_dir(), "quillembrook-tmp", nullptr);
  if (g_mkdir_with_parents(dir, 0700) == 0)
    g_setenv("TMPDIR", dir, TRUE);
  g_free(dir);
}
