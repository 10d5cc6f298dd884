// What the leak checker of the sanitizer build must not count. fontconfig keeps its
// configuration and font caches for the life of the process (the page-engine tests
// lay out and paint text). OpenSSL keeps a random generator per fetch-worker thread,
// freed only when the thread ends, and GLib's pool still parks those threads at exit.
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions()
{
  return "leak:libfontconfig\nleak:CRYPTO_zalloc\nleak:CRYPTO_malloc\n";
}
