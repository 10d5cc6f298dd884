// The paths start-up registers for the Landlock sandbox, in the order added.
#pragma once

#include <string>
#include <vector>

struct SandboxPaths {
  std::vector<std::string> writable_dirs;
  std::vector<std::string> writable_files;
  std::vector<std::string> readable_paths;
};

// The process-wide registry (main thread, before the sandbox starts).
SandboxPaths &sandbox_paths();
