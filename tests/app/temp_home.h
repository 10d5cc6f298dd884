// Points the XDG directories at a fresh temporary folder before GLib caches them.
#pragma once

#include <glib.h>

#include <string>

class TempHome {
public:
  TempHome();
  const std::string &root() const { return root_; }
  std::string config_file() const;

private:
  std::string root_;
};

// The process-wide temporary home, created on first use (before any XDG lookup).
const TempHome &temp_home();
