// OpenSSL keeps a random generator per thread and frees it when the thread ends. The
// fetch workers belong to GLib's thread pool, which is still parked when the test
// program exits, so those generators are still allocated at the leak check although
// nothing of ours leaked. The fast unwinder stops inside libcrypto's allocator, so the
// suppression names that allocator; LeakSanitizer reads this hook in sanitizer builds.
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions()
{
  return "leak:CRYPTO_zalloc\nleak:CRYPTO_malloc\n";
}
