// The animation runtime of one tab: its records, keyframe sets, running slots,
// pruning, rebasing and the getters paint reads.
#include "anim_internal.h"

#include <cmath>
#include <cstring>

using namespace qb::anim;

namespace {

// Keeps one tab's animation state between style changes and frames: keyframe sets copied from
// stylesheets, one State per followed element, and a capped count of running parts. A part takes a
// slot when it starts and gives it back when it ends. Once the parts of a state have changed,
// refile keeps two sets in step with them: active for states a tick must move, shown for states
// that paint may read. The getters compute nothing; they read what was last stored, the keyframe
// sample before the transition.
void free_keyframes(qb_css_keyframes &set)
{
  g_free(set.name);
  g_free(set.stops);
}

// Name and stops get memory of their own, which free_keyframes later releases. The stops are
// copied byte for byte.
qb_css_keyframes copy_keyframes(const qb_css_keyframes &set)
{
  qb_css_keyframes copy{};
  copy.name = g_strdup(set.name);
  copy.stop_count = set.stop_count;
  copy.stops = static_cast<qb_css_keyframe *>(g_memdup2(set.stops, sizeof(qb_css_keyframe) * set.stop_count));
  return copy;
}

// Gives back the slots of a state's running parts.
void release_slots(qb_anim *anim, State &state)
{
  // The active flags stay set, so this suits only a state that is about to be destroyed; calling
  // it twice would give the same slots back twice.
  if (!state.parts)
    return;
  Parts &p = *state.parts;
  for (bool running : {p.opacity.active, p.transform.active, p.color.active, p.background.active, p.keyframe.active})
    if (running)
      give_slot(anim);
}

const State *state_of(const qb_anim *anim, const qb_node *element)
{
  // With nothing shown there is nothing to read, so the lookup is skipped. The getters rely on the
  // result having parts, which is why a state without them counts as absent.
  if (!anim || !element || anim->shown.empty())
    return nullptr;
  auto it = anim->states.find(element);
  if (it == anim->states.end() || !it->second->parts)
    return nullptr;
  return it->second.get();
}

// The sample of the element's animation when it shows one.
const qb_anim_sample *shown_sample(const State *state)
{
  const Keyframe &k = state->parts->keyframe;
  return k.active || k.holding ? &k.sample : nullptr;
}

// Plays a part that has run again from `time`, when a slot is free.
template <typename T> void replay(qb_anim *anim, Transition<T> &t, gint64 time)
{
  t.clock.start = time;
  // `ran` tells a part that once started from one that never did. A part still running keeps the
  // slot it has and only gets the new start time.
  if (t.ran && !t.active && take_slot(anim)) {
    t.active = true;
    // The getters may read before the next tick, so the start value must be in place now.
    t.current = t.from;
  }
}

} // namespace

namespace qb::anim {

bool State::active() const
{
  if (!parts)
    return false;
  return parts->opacity.active || parts->transform.active || parts->color.active || parts->background.active ||
         parts->keyframe.active;
}

// A finished animation that holds its end value is still painted, although no tick has to move it.
bool State::shows() const
{
  return active() || (parts && parts->keyframe.holding);
}

// Every success must be matched by one give_slot when the part ends or is dropped. On false
// nothing was taken, and the caller must not mark its part active.
bool take_slot(qb_anim *anim)
{
  if (anim->running >= QB_ANIM_MAX_RUNNING)
    return false;
  anim->running++;
  return true;
}

void give_slot(qb_anim *anim)
{
  if (anim->running > 0)
    anim->running--;
}

// Must run after any change to a state's active or holding flags, since ticking and the getters go
// by these sets and not by the flags. Inserting or erasing twice does no harm.
void refile(qb_anim *anim, State *state)
{
  if (state->active())
    anim->active.insert(state);
  else
    anim->active.erase(state);
  if (state->shows())
    anim->shown.insert(state);
  else
    anim->shown.erase(state);
}

const qb_css_keyframes *keyframes_named(const qb_anim *anim, const std::string &name)
{
  // A set without stops counts as missing, so there is always at least one stop to sample. The
  // pointer leads into the map, and loading a set of the same name changes what it points to.
  auto it = anim->keyframes.find(name);
  return it == anim->keyframes.end() || it->second.stop_count < 1 ? nullptr : &it->second;
}

double final_progress(const Keyframe &k)
{
  // The last iteration has index iterations - 1. With direction 2 and 2 iterations, the second
  // runs backwards and ends at 0; with direction 3 and 1 iteration, the only one runs backwards
  // and also ends at 0.
  bool even = k.iterations % 2 == 0;
  if (k.direction == 1 || (k.direction == 2 && even) || (k.direction == 3 && !even))
    return 0;
  return 1;
}

// Returns whether the animation shows anything at this time, and sets `progress` only then. The
// end is reported apart in `ended`, because an ended animation may still show its last value.
bool keyframe_progress(const Keyframe &k, double elapsed, double *progress, bool *ended)
{
  *ended = false;
  double g = k.clock.duration > 0 ? k.clock.duration : 1;
  if (elapsed < 0) {
    if (k.fill != 2 && k.fill != 3)
      return false;
    *progress = k.direction == 1 || k.direction == 3 ? 1 : 0;
    return true;
  }
  double i = std::trunc(elapsed / g);
  // A count of zero or less never ends. For a duration of 200 and direction 2, elapsed 250 gives
  // iteration 1 and 0.25, turned round to 0.75; elapsed 450 gives iteration 2 and stays 0.25.
  if (k.iterations <= 0 || i < k.iterations) {
    double p = std::fmod(elapsed, g) / g;
    bool odd = std::fmod(i, 2) != 0;
    if (k.direction == 1 || (k.direction == 2 && odd) || (k.direction == 3 && !odd))
      p = 1 - p;
    *progress = p;
    return true;
  }
  *ended = true;
  if (k.fill != 1 && k.fill != 3)
    return false;
  *progress = final_progress(k);
  return true;
}

void sample_keyframe(const qb_anim *anim, Keyframe &k, double progress)
{
  // The set is looked up by name at each sample, so a reloaded set takes effect at the next one.
  // Without a set the sample stays as the caller left it.
  const qb_css_keyframes *set = keyframes_named(anim, k.name);
  if (set)
    qb_anim_sample_keyframes(set, qb_anim_ease(&k.clock.timing, progress) * 100, &k.sample);
}

bool debug_enabled()
{
  static const bool enabled = g_getenv("QB_ANIM_DEBUG") != nullptr;
  return enabled;
}

std::string element_label(const qb_node *element)
{
  const char *id = qb_element_get_attr(const_cast<qb_node *>(element), "id");
  const char *cls = qb_element_get_attr(const_cast<qb_node *>(element), "class");
  std::string label = element->name ? element->name : "?";
  label += " id=";
  label += id ? id : "";
  label += " class=";
  label += cls ? cls : "";
  return label;
}

} // namespace qb::anim

qb_anim *qb_anim_new(void)
{
  return new qb_anim();
}

void qb_anim_free(qb_anim *anim)
{
  if (!anim)
    return;
  // The map does not own the memory inside its sets, so it has to be released before the map goes.
  for (auto &entry : anim->keyframes)
    free_keyframes(entry.second);
  delete anim;
}

void qb_anim_load_from_stylesheet(qb_anim *anim, const qb_css_stylesheet *sheet)
{
  if (!anim || !sheet || !sheet->keyframes)
    return;
  for (guint i = 0; i < sheet->keyframes->len; i++) {
    const auto &set = g_array_index(sheet->keyframes, qb_css_keyframes, i);
    if (!set.name || !*set.name)
      continue;
    auto [it, added] = anim->keyframes.try_emplace(set.name, qb_css_keyframes{});
    // A later set of the same name replaces the earlier one, whose memory must be freed before it
    // is overwritten.
    if (!added)
      free_keyframes(it->second);
    it->second = copy_keyframes(set);
  }
}

void qb_anim_prune(qb_anim *anim, GHashTable *live)
{
  if (!anim || !live)
    return;
  for (auto it = anim->states.begin(); it != anim->states.end();) {
    if (g_hash_table_contains(live, it->first)) {
      ++it;
      continue;
    }
    State *state = it->second.get();
    release_slots(anim, *state);
    // Both sets hold plain pointers to the state, so they must let go of it before the map
    // destroys it.
    anim->active.erase(state);
    anim->shown.erase(state);
    it = anim->states.erase(it);
  }
}

void qb_anim_rebase(qb_anim *anim, gint64 time)
{
  if (!anim)
    return;
  for (auto &entry : anim->states) {
    State *state = entry.second.get();
    if (!state->parts)
      continue;
    Parts &p = *state->parts;
    replay(anim, p.opacity, time);
    replay(anim, p.transform, time);
    replay(anim, p.color, time);
    replay(anim, p.background, time);
    Keyframe &k = p.keyframe;
    k.clock.start = time;
    // Without a free slot the animation stays finished and goes on holding its end value if it
    // did.
    if (k.finished && take_slot(anim)) {
      k.active = true;
      k.finished = k.holding = false;
    }
    refile(anim, state);
  }
}

int qb_anim_running(const qb_anim *anim)
{
  return anim && !anim->active.empty() ? 1 : 0;
}

int qb_anim_showing(const qb_anim *anim)
{
  return anim && !anim->shown.empty() ? 1 : 0;
}

int qb_anim_get_opacity(const qb_anim *anim, const qb_node *element, double *out)
{
  const State *state = state_of(anim, element);
  if (!state || !out)
    return 0;
  if (const qb_anim_sample *s = shown_sample(state); s && s->has_opacity) {
    *out = s->opacity;
    return 1;
  }
  if (!state->parts->opacity.active)
    return 0;
  *out = state->parts->opacity.current;
  return 1;
}

// The pointer leads into the element's state: later ticks change the list, and pruning the element
// ends it.
const qb_css_transform_list *qb_anim_get_transform(const qb_anim *anim, const qb_node *element)
{
  const State *state = state_of(anim, element);
  if (!state)
    return nullptr;
  if (const qb_anim_sample *s = shown_sample(state); s && s->has_transform)
    return &s->transform;
  const auto &t = state->parts->transform;
  return t.active && t.current.count > 0 ? &t.current : nullptr;
}

int qb_anim_get_color(const qb_anim *anim, const qb_node *element, int channel, guint8 out_rgba[4])
{
  if (channel != QB_ANIM_CHANNEL_COLOR && channel != QB_ANIM_CHANNEL_BACKGROUND)
    return 0;
  const State *state = state_of(anim, element);
  if (!state || !out_rgba)
    return 0;
  bool text = channel == QB_ANIM_CHANNEL_COLOR;
  if (const qb_anim_sample *s = shown_sample(state); s && (text ? s->has_color : s->has_background)) {
    memcpy(out_rgba, text ? s->color : s->background, 4);
    return 1;
  }
  const Transition<Rgba> &t = text ? state->parts->color : state->parts->background;
  if (!t.active)
    return 0;
  memcpy(out_rgba, t.current.c, 4);
  return 1;
}
