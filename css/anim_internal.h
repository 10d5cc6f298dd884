// Internal to the animation runtime: the per-element state and the runtime record.
#pragma once

#include "qb_anim.h"
#include "qb_style.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qb::anim {

// Timing shared by every running part: start (monotonic µs), duration and delay (ms).
struct Clock {
  gint64 start = 0;
  double duration = 0;
  double delay = 0;
  qb_css_timing timing{};

  // Milliseconds since the end of the delay (negative before it).
  double elapsed(gint64 now) const { return static_cast<double>(now - start) / 1000.0 - delay; }
};

// One transition of a value type T. `ran` stays set after the end, so that a
// rebase can play it again.
template <typename T> struct Transition {
  bool active = false;
  bool ran = false;
  T from{}, to{}, current{};
  Clock clock;
};

struct Rgba {
  guint8 c[4] = {0, 0, 0, 0};
  bool operator==(const Rgba &o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2] && c[3] == o.c[3]; }
};

// The element's keyframe animation. `finished` keeps the name of an animation that
// has ended so that a later style with the same name does not start it again;
// `holding` keeps its final sample on screen (fill forwards or both).
struct Keyframe {
  bool active = false;
  bool holding = false;
  bool finished = false;
  std::string name;
  Clock clock;
  int iterations = 1; // 0 or less: infinite
  int direction = 0;  // 0 normal, 1 reverse, 2 alternate, 3 alternate-reverse
  int fill = 0;       // 0 none, 1 forwards, 2 backwards, 3 both
  qb_anim_sample sample{};
};

// What can run on one element; allocated the first time something starts.
struct Parts {
  Transition<double> opacity;
  Transition<qb_css_transform_list> transform;
  Transition<Rgba> color;
  Transition<Rgba> background;
  Keyframe keyframe;
};

// One observed element: the values last seen, and its running parts.
struct State {
  const qb_node *element = nullptr;
  bool opacity_seen = false, transform_seen = false, color_seen = false, background_seen = false;
  double opacity = 1;
  qb_css_value *transform = nullptr; // one reference to the last transform list value
  Rgba color, background;
  std::unique_ptr<Parts> parts;

  ~State() { qb_css_value_release(transform); }
  // Something runs, or a finished animation keeps showing its final sample.
  bool active() const;
  bool shows() const;
};

} // namespace qb::anim

struct qb_anim {
  std::unordered_map<const qb_node *, std::unique_ptr<qb::anim::State>> states;
  std::unordered_set<qb::anim::State *> active;  // states with a running part
  std::unordered_set<const qb::anim::State *> shown; // states with a value to show
  std::unordered_map<std::string, qb_css_keyframes> keyframes; // owned copies
  int running = 0;                                             // slots taken, at most QB_ANIM_MAX_RUNNING
  std::vector<qb::anim::State *> ticking; // a tick's copy of the active set, kept for its capacity
};

namespace qb::anim {

// Takes a running slot; false when all are taken.
bool take_slot(qb_anim *anim);
void give_slot(qb_anim *anim);
// Files the state in the active and shown sets after a change.
void refile(qb_anim *anim, State *state);
// The keyframe set of a name, or NULL.
const qb_css_keyframes *keyframes_named(const qb_anim *anim, const std::string &name);
// The progress of an animation at `elapsed` ms; false when it has nothing to show.
// `ended` is set when the last iteration is over.
bool keyframe_progress(const Keyframe &k, double elapsed, double *progress, bool *ended);
// Samples the animation's set at `progress` (before easing) into its sample.
void sample_keyframe(const qb_anim *anim, Keyframe &k, double progress);
// Moves a running animation to `now`: samples it, or ends it (keeping its final
// sample when it fills forwards). False when it is not running.
bool advance_keyframe(qb_anim *anim, Keyframe &k, gint64 now);
// The final progress of an animation that filled forwards.
double final_progress(const Keyframe &k);
// "[anim] " debug lines are wanted (QB_ANIM_DEBUG set).
bool debug_enabled();
// "<tag id=... class=...>" of an element, for the debug lines.
std::string element_label(const qb_node *element);

} // namespace qb::anim
