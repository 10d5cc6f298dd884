// The external player: which URLs a player may get, and the broker starting it while
// the browser itself can no longer start programs. The confined side runs in a child
// of this test program (MediaBrokerProbe.Run) with fake players and desktop files.
#include "qb_media.h"
#include "qb_sandbox.h"

#include "program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <glib/gstdio.h>
#include <string>

namespace {

TEST(MediaUrl, OnlyPlainMediaUrlsReachAPlayer)
{
  struct Case {
    std::string url;
    int local_allowed;
    int ok;
  } cases[] = {
      {"https://media.example/clip.webm", 0, 1},
      {"rtsp://cam.example/live", 0, 1},
      {"mms://old.example/stream", 1, 0},
      {"HTTPS://media.example/upper", 0, 0},
      {"-https://media.example/", 1, 0},
      {"--playlist=/etc/passwd", 1, 0},
      {"https://media.example/a\tb", 0, 0},
      {"https://media.example/a\nb", 0, 0},
      {"https://media.example/a\x7f" "b", 0, 0},
      {"https://media.example/caf\xC3\xA9", 0, 1},
      {"file:///home/u/v.mp4", 1, 1},
      {"/home/u/v.mp4", 1, 1},
      {"file:///home/u/v.mp4", 0, 0},
      {"/home/u/v.mp4", 0, 0},
      {"", 1, 0},
      {"https://m.example/" + std::string(8192 - 18, 'a'), 0, 1},
      {"https://m.example/" + std::string(8193 - 18, 'a'), 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(qb_media_url_ok(c.url.c_str(), c.local_allowed), c.ok) << c.url.substr(0, 40) << " local "
                                                                      << c.local_allowed;
  EXPECT_EQ(qb_media_url_ok(nullptr, 1), 0);
}

// The child side: a browser that started its broker, confined itself, and then asks
// for each URL of QB_MEDIA_PROBE_URLS ("page:" marks a streaming page).
TEST(MediaBrokerProbe, Run)
{
  const char *urls = g_getenv("QB_MEDIA_PROBE_URLS");
  if (!urls)
    GTEST_SKIP() << "the child of the MediaBroker tests";
  // The test program's own temporary home gives way to the probe's folders.
  std::string root = g_getenv("QB_MEDIA_PROBE_ROOT");
  for (auto [name, folder] : {std::pair{"XDG_CONFIG_HOME", "/config"}, std::pair{"XDG_DATA_HOME", "/data"},
                              std::pair{"XDG_CACHE_HOME", "/cache"}, std::pair{"XDG_RUNTIME_DIR", "/run"},
                              std::pair{"HOME", "/home"}})
    g_setenv(name, (root + folder).c_str(), TRUE);
  qb_media_broker_start();
  qb_security_sandbox_init(nullptr);
  qb_security_seccomp_init();
  char *true_argv[] = {const_cast<char *>("/bin/true"), nullptr};
  bool ran = g_spawn_sync(nullptr, true_argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr);
  printf("exec %s\n", ran ? "allowed" : "refused");
  char **list = g_strsplit(urls, "\n", -1);
  for (char **url = list; *url && **url; url++) {
    bool page = g_str_has_prefix(*url, "page:");
    const char *target = page ? *url + 5 : *url;
    printf("handed %d %s\n", qb_media_launch_external(nullptr, target, 1, page), target);
  }
  g_strfreev(list);
  fflush(stdout);
}

struct Probe {
  TempDir root;
  std::string bin = root.path() + "/bin";
  std::string log = root.path() + "/started.log";

  // A program that records how it was started, one line per argument.
  void fake_program(const std::string &path)
  {
    write_file(path, "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done >> " + log + "\n");
    g_chmod(path.c_str(), 0755);
  }

  std::string run(const std::string &urls, const std::string &path_dirs, EnvList env = {})
  {
    g_mkdir_with_parents(bin.c_str(), 0700);
    env.insert(env.end(), {{"QB_MEDIA_PROBE_URLS", urls},
                {"PATH", path_dirs},
                {"QB_MEDIA_PROBE_ROOT", root.path()},
                {"XDG_DATA_DIRS", "/usr/share"}});
    char **environ_list = g_get_environ();
    for (const auto &[name, value] : env)
      environ_list = g_environ_setenv(environ_list, name.c_str(), value.c_str(), TRUE);
    char *self = g_file_read_link("/proc/self/exe", nullptr);
    char *argv[] = {self, const_cast<char *>("--gtest_filter=MediaBrokerProbe.Run"), nullptr};
    char *out = nullptr;
    EXPECT_TRUE(g_spawn_sync(nullptr, argv, environ_list, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr,
                             nullptr, nullptr));
    std::string text = out ? out : "";
    g_free(out);
    g_free(self);
    g_strfreev(environ_list);
    return text;
  }

  // The started programs' lines, once `lines` of them are there (players start after
  // the probe has ended).
  std::string started(size_t lines)
  {
    for (int i = 0; i < 250; i++) {
      std::string text = read_file(log);
      if (size_t(std::count(text.begin(), text.end(), '\n')) >= lines)
        return text;
      g_usleep(20000);
    }
    return read_file(log);
  }
};

TEST(MediaBroker, PlayerIsStartedThroughTheBrokerWhileTheBrowserCannotStartPrograms)
{
  Probe probe;
  probe.fake_program(probe.bin + "/mpv");
  std::string out = probe.run("-https://media.example/option\nhttps://media.example/a\tb\n"
                              "page:https://stream.example/watch\nhttps://media.example/clip.webm\n",
                              probe.bin + ":/usr/bin:/bin");
  EXPECT_NE(out.find("exec refused"), std::string::npos) << out;
  EXPECT_NE(out.find("handed 1 https://media.example/clip.webm"), std::string::npos) << out;
  EXPECT_NE(out.find("handed 0 https://stream.example/watch"), std::string::npos) << out; // no stream resolver
  EXPECT_EQ(probe.started(2), probe.bin + "/mpv\nhttps://media.example/clip.webm\n");
}

// Without a player on the PATH the desktop's default application plays the media; a
// URL naming another kind of file still goes to the video application, never to the
// one for that kind. (Unconfined: the sandbox would hide the fake applications, which
// live outside the system's folders.)
TEST(MediaBroker, DefaultApplicationIsAlwaysAPlayer)
{
  Probe probe;
  for (const char *name : {"mpv", "vlc", "celluloid", "totem", "mplayer", "ffplay"}) {
    char *found = g_find_program_in_path(name);
    bool installed = found && !g_str_has_prefix(found, probe.bin.c_str());
    g_free(found);
    if (installed)
      GTEST_SKIP() << name << " is installed";
  }
  std::string apps = probe.root.path() + "/data/applications/";
  for (const char *kind : {"player", "viewer"}) {
    std::string script = probe.root.path() + "/" + kind + ".sh";
    probe.fake_program(script);
    const char *types = std::string(kind) == "player" ? "video/mp4;" : "text/plain;";
    write_file(apps + "fake" + kind + ".desktop", std::string("[Desktop Entry]\nType=Application\nName=Fake ") + kind +
                                                       "\nExec=" + script + " %u\nMimeType=" + types + "\n");
  }
  write_file(probe.root.path() + "/config/mimeapps.list",
             "[Default Applications]\nvideo/mp4=fakeplayer.desktop\ntext/plain=fakeviewer.desktop\n");
  std::string out = probe.run("https://media.example/notes.txt\n", probe.bin + ":/usr/bin:/bin", {{"QB_NO_SANDBOX", "1"}});
  EXPECT_NE(out.find("handed 1 https://media.example/notes.txt"), std::string::npos) << out;
  EXPECT_EQ(probe.started(2), probe.root.path() + "/player.sh\nhttps://media.example/notes.txt\n");
}

} // namespace
