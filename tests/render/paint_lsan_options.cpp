// The paint tests draw text, so fontconfig's process-lifetime caches are still
// allocated at the leak check; the suppression file names that library. (The
// default suppressions hook of this program belongs to the network tests.)
extern "C" const char *__lsan_default_options();
extern "C" const char *__lsan_default_options()
{
  return "suppressions=" QB_TEST_SOURCE_DIR "/paint_lsan.supp";
}
