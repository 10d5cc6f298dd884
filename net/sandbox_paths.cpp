// The registry of paths named on the command line that the sandbox keeps reachable.
#include "sandbox_paths.h"

#include "qb_sandbox.h"

namespace {

void add_path(std::vector<std::string> &list, const char *path)
{
  if (path && *path)
    list.emplace_back(path);
}

} // namespace

SandboxPaths &sandbox_paths()
{
  static SandboxPaths paths;
  return paths;
}

void qb_security_add_writable_dir(const char *path)
{
  add_path(sandbox_paths().writable_dirs, path);
}

void qb_security_add_writable_file(const char *path)
{
  add_path(sandbox_paths().writable_files, path);
}

void qb_security_add_readable_path(const char *path)
{
  add_path(sandbox_paths().readable_paths, path);
}
