// Internal to the profiler: the reading of gdb's backtraces, one line at a time.
#pragma once

#include "qb_profiler.h"

#include <map>
#include <string>
#include <string_view>

class ProfileCounts {
public:
  // One line of the run's output.
  void feed(std::string_view line);
  // The end of the output: a stack or sample left open is counted.
  void finish();
  uint32_t samples() const { return samples_; }
  uint32_t stacks() const { return stacks_; }
  const std::string &error() const { return error_; }
  void set_error(std::string error) { error_ = std::move(error); }
  // The counts sorted by hits, most first, then by name (GArrays of qb_profile_count).
  GArray *sorted_top_frames() const { return sorted(top_frames_); }
  GArray *sorted_leaves() const { return sorted(leaves_); }

private:
  static GArray *sorted(const std::map<std::string, uint32_t> &counts);
  void end_stack();
  void frame(int number, std::string_view rest);
  std::map<std::string, uint32_t> top_frames_, leaves_;
  std::string top_, leaf_;
  bool open_ = false;
  bool seen_since_sample_ = false;
  uint32_t samples_ = 0, stacks_ = 0;
  std::string error_;
};

// 1 for the functions of a thread that waits (polls, sleeps, main-loop plumbing).
bool qb_profile_is_idle(std::string_view function);
