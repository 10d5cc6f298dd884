// The Landlock rules of the browser process. Reading is limited to the system folders,
// the product's own folders, fonts and themes, the CA bundle and the files the user
// named; writing to the product's folders, the runtime and downloads folders and the
// registered output paths.
#include "sandbox_rules.h"

#include "sandbox_paths.h"

#include <glib.h>

#include <string_view>

namespace {

using namespace landlock_access;

constexpr const char *kProduct = "quillembrook";

class RuleList {
public:
  void add(const std::string &path, uint64_t access) { rules_.push_back({path, access}); }
  void add(std::initializer_list<const char *> paths, uint64_t access)
  {
    for (const char *path : paths)
      add(path, access);
  }
  // Under `base`, each of `names`.
  void add_below(const std::string &base, std::initializer_list<const char *> names, uint64_t access)
  {
    for (const char *name : names)
      add(join(base, name), access);
  }
  void add_if_dir(const std::string &path, uint64_t access)
  {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
      add(path, access);
  }
  std::vector<SandboxRule> take() { return std::move(rules_); }

  static std::string join(const std::string &base, const char *name)
  {
    char *path = g_build_filename(base.c_str(), name, nullptr);
    std::string result(path);
    g_free(path);
    return result;
  }

private:
  std::vector<SandboxRule> rules_;
};

// True when `path` is `dir` itself or lies below it (a whole-component prefix).
bool path_within(std::string_view path, std::string_view dir)
{
  while (!dir.empty() && dir.back() == '/')
    dir.remove_suffix(1);
  return path.starts_with(dir) && (path.size() == dir.size() || path[dir.size()] == '/');
}

void add_system_folders(RuleList &rules)
{
  rules.add({"/usr", "/usr/local", "/lib", "/lib64"}, kReadExecute);
  rules.add({"/etc", "/var/lib/ca-certificates", "/var/cache/fontconfig", "/proc", "/sys", "/run", "/dev/urandom",
             "/dev/null", "/dev/shm", "/dev/dri", "/tmp/.X11-unix", "/tmp/.ICE-unix"},
            kReadOnly);
}

// Files named by the environment that the display connection and TLS need.
void add_environment_files(RuleList &rules)
{
  // NB: the X authority file itself, not its folder, which is usually the home folder.
  const char *xauthority = g_getenv("XAUTHORITY");
  if (xauthority && *xauthority)
    rules.add(xauthority, kReadOnly);
  const char *ca_bundle = g_getenv("CURL_CA_BUNDLE");
  if (!ca_bundle || !*ca_bundle)
    ca_bundle = g_getenv("SSL_CERT_FILE");
  if (ca_bundle && *ca_bundle)
    rules.add(ca_bundle, kReadOnly);
}

// Fonts, themes and desktop settings of the user; the rest of the user's
// configuration, data and cache folders stays closed.
void add_user_fonts_and_themes(RuleList &rules)
{
  std::string data = g_get_user_data_dir();
  std::string config = g_get_user_config_dir();
  std::string cache = g_get_user_cache_dir();
  rules.add_below(data, {"fonts", "icons", "themes"}, kReadOnly);
  rules.add_below(config, {"fontconfig", "gtk-4.0", "dconf"}, kReadOnly);
  rules.add_below(cache, {"fontconfig"}, kReadOnly);
  rules.add_below(g_get_home_dir(), {".fonts", ".fontconfig", ".icons", ".themes"}, kReadOnly);
}

void add_product_folders(RuleList &rules)
{
  rules.add(g_get_user_runtime_dir(), kReadWrite);
  std::string cache = RuleList::join(g_get_user_cache_dir(), kProduct);
  for (const std::string &dir :
       {RuleList::join(g_get_user_config_dir(), kProduct), RuleList::join(g_get_user_data_dir(), kProduct), cache,
        RuleList::join(cache, "cache")}) {
    g_mkdir_with_parents(dir.c_str(), 0700);
    rules.add(dir, kReadWrite);
  }
}

void add_downloads(RuleList &rules)
{
  const char *configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string home = g_get_home_dir();
  std::string downloads = configured && *configured ? configured : RuleList::join(home, "Downloads");
  // NB: only a folder strictly below the home folder; a download folder configured as
  // the home folder itself would open all of it for writing.
  if (!path_within(downloads, home) || path_within(home, downloads))
    return;
  g_mkdir_with_parents(downloads.c_str(), 0700);
  rules.add_if_dir(downloads, kReadWrite);
}

// The executable's folder and the data beside it, in an installed tree or a build tree.
void add_program_folders(RuleList &rules, const char *self_exe)
{
  char *dir = g_path_get_dirname(self_exe);
  std::string exe_dir(dir);
  g_free(dir);
  rules.add(exe_dir, kReadExecute);
  for (const char *data : {"../data", "../../data", "../share/quillembrook", "../share/icons"})
    rules.add_if_dir(RuleList::join(exe_dir, data), kReadOnly);
  for (const char *lib : {"../lib", "../lib64"})
    rules.add_if_dir(RuleList::join(exe_dir, lib), kReadExecute);
  for (const char *marker : {"../meson.build", "../../meson.build"}) {
    std::string path = RuleList::join(exe_dir, marker);
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
      char *source = g_path_get_dirname(path.c_str());
      rules.add(source, kReadOnly);
      g_free(source);
      break;
    }
  }
}

void add_registered_paths(RuleList &rules)
{
  const SandboxPaths &paths = sandbox_paths();
  for (const std::string &dir : paths.writable_dirs)
    rules.add(dir, kReadWrite);
  for (const std::string &file : paths.writable_files)
    rules.add(file, kReadWrite);
  for (const std::string &path : paths.readable_paths)
    rules.add(path, kReadOnly);
}

} // namespace

std::vector<SandboxRule> sandbox_rules(const char *self_exe)
{
  RuleList rules;
  add_system_folders(rules);
  add_environment_files(rules);
  add_user_fonts_and_themes(rules);
  add_product_folders(rules);
  add_downloads(rules);
  if (self_exe)
    add_program_folders(rules, self_exe);
  add_registered_paths(rules);
  return rules.take();
}
