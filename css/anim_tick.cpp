// One frame of the animation runtime: every running transition and keyframe
// animation moves to the frame's time.
#include "anim_internal.h"

using namespace qb::anim;

namespace {

// Moves the states in the active set to one moment in time. Each running part works out its value
// from its own clock, and a part that reaches its end settles its final value and gives its slot
// back. A state is refiled once its parts have moved, so it leaves the active set when nothing in
// it runs.
double lerp(const double &from, const double &to, double p)
{
  return from + (to - from) * p;
}

qb_css_transform_list lerp(const qb_css_transform_list &from, const qb_css_transform_list &to, double p)
{
  qb_css_transform_list out;
  qb_anim_lerp_transform(&from, &to, &out, p);
  return out;
}

Rgba lerp(const Rgba &from, const Rgba &to, double p)
{
  Rgba out;
  qb_anim_lerp_color(from.c, to.c, p, out.c);
  return out;
}

template <typename T> bool advance(qb_anim *anim, Transition<T> &t, gint64 now)
{
  if (!t.active)
    return false;
  double elapsed = t.clock.elapsed(now);
  // The delay is not over: the start value shows, and the slot stays taken.
  if (elapsed < 0) {
    t.current = t.from;
  } else if (elapsed >= t.clock.duration) {
    t.current = t.to;
    t.active = false;
    give_slot(anim);
  } else {
    t.current = lerp(t.from, t.to, qb_anim_ease(&t.clock.timing, elapsed / t.clock.duration));
  }
  return true;
}

} // namespace

namespace qb::anim {

bool advance_keyframe(qb_anim *anim, Keyframe &k, gint64 now)
{
  if (!k.active)
    return false;
  double progress = 0;
  bool ended = false;
  bool shows = keyframe_progress(k, k.clock.elapsed(now), &progress, &ended);
  if (ended) {
    k.active = false;
    k.finished = true;
    // No later tick visits an ended animation, so the sample taken below is the one it holds.
    k.holding = shows;
    give_slot(anim);
  }
  // Cleared first, so that no property of the previous frame lingers.
  k.sample = qb_anim_sample{};
  if (shows)
    sample_keyframe(anim, k, progress);
  return true;
}

} // namespace qb::anim

int qb_anim_tick(qb_anim *anim, gint64 now)
{
  if (!anim || anim->active.empty())
    return 0;
  // The active set changes as parts end: walk a copy, whose storage is reused.
  anim->ticking.assign(anim->active.begin(), anim->active.end());
  bool changed = false;
  for (State *state : anim->ticking) {
    // Only a state with a running part is in the active set, so its parts exist.
    Parts &p = *state->parts;
    changed |= advance(anim, p.opacity, now);
    changed |= advance(anim, p.transform, now);
    changed |= advance(anim, p.color, now);
    changed |= advance(anim, p.background, now);
    changed |= advance_keyframe(anim, p.keyframe, now);
    refile(anim, state);
  }
  return changed ? 1 : 0;
}
