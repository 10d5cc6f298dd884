// Reading gdb's backtraces: "Thread ... (LWP n)" starts a thread's stack, "#N ... in
// function (...)" is one frame, the sample marker ends a sample. A stack counts its
// innermost frame and its innermost function that does not merely wait.
#include "profile_counts.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::string_view kSampleEnd = "===SAMPLE-END===";
constexpr std::string_view kError = "===PROFILER-ERROR===";

// Matched as prefixes, so one entry also covers longer variants: "__futex_wait" matches
// "__futex_wait_cancelable" too.
constexpr std::string_view kIdlePrefixes[] = {
    "__GI___poll",           "__GI___libc_read",       "__GI___libc_recv",      "__GI___libc_send",
    "__GI___nanosleep",      "__GI___clock_nanosleep", "__pthread_cond_wait",   "___pthread_cond_wait",
    "__futex_abstimed_wait", "__futex_wait",           "__GI___select",         "__select",
    "g_main_loop_run",       "g_main_context_iteration", "g_main_context_dispatch", "g_main_context_poll",
    "g_main_context_iterate", "g_main_context_check",  "g_main_dispatch",       "g_cond_wait",
    "g_async_queue_pop",     "g_async_queue_timed_pop", "pthread_cond_wait",    "pthread_cond_timedwait",
};

// Compared whole, because as prefixes these short names would also hide working functions: "read"
// would match "read_config".
constexpr std::string_view kIdleNames[] = {"syscall", "poll", "ppoll",    "epoll_wait", "select",      "read",
                                           "recv",    "recvfrom", "recvmsg", "__poll",     "__libc_pause"};

} // namespace

bool qb_profile_is_idle(std::string_view function)
{
  for (std::string_view prefix : kIdlePrefixes)
    if (function.starts_with(prefix))
      return true;
  return std::find(std::begin(kIdleNames), std::end(kIdleNames), function) != std::end(kIdleNames);
}

// Counts the open stack and resets the state for the next thread. A stack whose frames all wait
// has an empty leaf_, so it adds to stacks_ and top_frames_ but not to leaves_.
void ProfileCounts::end_stack()
{
  if (!top_.empty())
    top_frames_[top_]++;
  if (!leaf_.empty())
    leaves_[leaf_]++;
  stacks_++;
  top_.clear();
  leaf_.clear();
  open_ = false;
}

void ProfileCounts::frame(int number, std::string_view rest)
{
  // A frame line without " in " is ignored. From "  0x7f01 in poll (fds=0x1)" the name becomes
  // "poll".
  size_t in = rest.find(" in ");
  if (in == std::string_view::npos)
    return;
  std::string_view name = rest.substr(in + 4);
  while (!name.empty() && name.front() == ' ')
    name.remove_prefix(1);
  // When none of these characters follows, find_first_of returns npos and substr keeps the whole
  // name.
  name = name.substr(0, name.find_first_of(" (\n"));
  if (name.empty())
    return;
  if (number == 0)
    top_ = name;
  bool candidate = !name.starts_with('?') && !name.starts_with('<') && !qb_profile_is_idle(name);
  // Frames arrive innermost first, so the first candidate wins: poll, g_main_context_poll, draw,
  // main gives the top frame poll and the leaf draw.
  if (candidate && leaf_.empty())
    leaf_ = name;
  open_ = true;
  seen_since_sample_ = true;
}

void ProfileCounts::feed(std::string_view line)
{
  if (line.find(kSampleEnd) != std::string_view::npos) {
    if (open_)
      end_stack();
    // The sample counts even when it held no readable stack.
    samples_++;
    seen_since_sample_ = false;
    return;
  }
  if (size_t at = line.find(kError); at != std::string_view::npos) {
    std::string_view rest = line.substr(at + kError.size());
    while (!rest.empty() && rest.front() == ' ')
      rest.remove_prefix(1);
    // A later error line replaces an earlier one.
    error_ = rest;
    return;
  }
  if (line.size() > 6 && line.starts_with("Thread ") && line.find("(LWP ") != std::string_view::npos) {
    // A stack opens only with its first named frame, so the first thread heading of a sample has
    // nothing to end.
    if (open_)
      end_stack();
    return;
  }
  if (line.size() > 1 && line[0] == '#' && g_ascii_isdigit(line[1])) {
    size_t digits = 1;
    while (digits < line.size() && g_ascii_isdigit(line[digits]))
      digits++;
    // For "#12  0x7f01 in f ()" digits stops at 3: the number is 12, and the rest starts at the
    // blank, which lets frame() find " in " even directly after the number.
    if (digits < line.size() && line[digits] == ' ')
      frame(atoi(std::string(line.substr(1, digits - 1)).c_str()), line.substr(digits));
  }
}

void ProfileCounts::finish()
{
  // Frames after the last marker make a cut-off sample count as one more: two markers followed by
  // a frame give 3 samples. Without such frames nothing is added.
  if (!seen_since_sample_)
    return;
  if (open_)
    end_stack();
  samples_++;
  seen_since_sample_ = false;
}

GArray *ProfileCounts::sorted(const std::map<std::string, uint32_t> &counts)
{
  std::vector<std::pair<std::string, uint32_t>> rows(counts.begin(), counts.end());
  // The map is in name order already; a stable sort by hits keeps it for ties.
  std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
  GArray *array = g_array_sized_new(FALSE, FALSE, sizeof(qb_profile_count), static_cast<guint>(rows.size()));
  for (const auto &[name, hits] : rows) {
    // The array has no clear function, so whoever receives it must free each name before the array
    // itself.
    qb_profile_count count{g_strdup(name.c_str()), hits};
    g_array_append_val(array, count);
  }
  return array;
}
