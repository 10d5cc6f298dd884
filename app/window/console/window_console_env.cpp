// The environment report at the top of the developer console: the engines this build
// runs (the HTML parser and the script engine with their versions), GTK, the system
// and the proxies a page's fetches go through.
#include "window/window_internal.h"

#include "qb_dom.h"
#include "qb_js.h"
#include "qb_net.h"

#include <sys/utsname.h>

#include <string>

namespace {

// Placeholder addresses: only their scheme decides which proxy applies.
constexpr const char *kHttpsProbe = "https://proxy-probe.invalid/";
constexpr const char *kHttpProbe = "http://proxy-probe.invalid/";

const std::string &system_name()
{
  static const std::string name = [] {
    struct utsname info = {};
    if (uname(&info) != 0)
      return std::string("Linux");
    return std::string(info.sysname) + " " + info.release + " (" + info.machine + ")";
  }();
  return name;
}

std::string proxy_for(const char *url)
{
  char *proxy = qb_net_effective_proxy_for(url);
  std::string shown = proxy && *proxy ? proxy : "(direct)";
  g_free(proxy);
  return shown;
}

} // namespace

void qb_env_each(void (*row)(const char *label, const char *value, void *user_data), void *user_data)
{
  const char *version = qb_html_engine_version();
  std::string parser = qb_html_engine_name();
  if (version && *version)
    parser += std::string(" ") + version;
  row("HTML parser", parser.c_str(), user_data);
  row("CSS engine", "Quillembrook", user_data);
  row("JS engine", qb_js_engine_name(), user_data);
  char *gtk = g_strdup_printf("%u.%u.%u", gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version());
  row("GTK", gtk, user_data);
  g_free(gtk);
  row("OS", system_name().c_str(), user_data);
  row("Proxy (https)", proxy_for(kHttpsProbe).c_str(), user_data);
  row("Proxy (http)", proxy_for(kHttpProbe).c_str(), user_data);
}
