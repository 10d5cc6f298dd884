// One element's new computed style: its transitions start, retarget or stop, and
// its keyframe animation starts or stops.
#include "anim_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace qb::anim;

namespace {

enum { kAll = 1, kOpacity = 2, kTransform = 3, kColor = 4, kBackground = 5 };

const qb_css_value *list_value(const qb_style *style, int prop)
{
  const qb_css_value *v = style->values[prop];
  return v && v->kind == QB_CSS_VALUE_TRANSITION_LIST && v->transitions.count > 0 ? v : nullptr;
}

// The entry that animates one value: the first naming it, else the first for all.
// NULL when none applies or its duration is not positive.
const qb_css_transition_entry *entry_for(const qb_css_value *list, int code)
{
  if (!list)
    return nullptr;
  const qb_css_transition_entry *all = nullptr;
  for (int i = 0; i < std::min(list->transitions.count, QB_CSS_MAX_TRANSITIONS); i++) {
    const qb_css_transition_entry &e = list->transitions.items[i];
    if (e.property == code)
      return e.duration > 0 ? &e : nullptr;
    if (e.property == kAll && !all)
      all = &e;
  }
  return all && all->duration > 0 ? all : nullptr;
}

Parts &parts_of(State &state)
{
  if (!state.parts)
    state.parts = std::make_unique<Parts>();
  return *state.parts;
}

// Starts the transition toward `to`, or retargets it from where it is now. A new
// transition needs a free slot; without one the value just jumps.
template <typename T>
bool start_transition(qb_anim *anim, Transition<T> &t, const T &last, const T &to,
                      const qb_css_transition_entry &entry, gint64 now)
{
  if (!t.active) {
    if (!take_slot(anim))
      return false;
    t.from = last;
  } else {
    t.from = t.current;
  }
  t.active = t.ran = true;
  t.to = to;
  t.current = t.from;
  t.clock = Clock{now, entry.duration, entry.delay, entry.timing};
  return true;
}

// A running transition that no longer applies ends where the style now is.
template <typename T> void stop_transition(qb_anim *anim, Transition<T> *t)
{
  if (t && t->active) {
    t->active = false;
    give_slot(anim);
  }
}

template <typename T> Transition<T> *running(State &state, Transition<T> Parts::*part)
{
  return state.parts ? &((*state.parts).*part) : nullptr;
}

double opacity_of(const qb_style *style)
{
  const qb_css_value *v = style->values[QB_CSS_PROP_OPACITY];
  return v && v->kind == QB_CSS_VALUE_LENGTH ? std::clamp(v->length.number, 0.0, 1.0) : 1.0;
}

// Two transform lists differ unless they have the same operations with the same numbers.
bool transforms_differ(const qb_css_transform_list &a, const qb_css_transform_list &b)
{
  if (a.count != b.count)
    return true;
  for (int i = 0; i < std::min(a.count, QB_CSS_MAX_TRANSFORM_OPS); i++) {
    if (a.ops[i].kind != b.ops[i].kind)
      return true;
    for (int k = 0; k < 6; k++)
      if (std::fabs(a.ops[i].n[k] - b.ops[i].n[k]) > 0.001)
        return true;
  }
  return false;
}

bool same_kinds(const qb_css_transform_list &a, const qb_css_transform_list &b)
{
  if (a.count != b.count || a.count < 1)
    return false;
  for (int i = 0; i < std::min(a.count, QB_CSS_MAX_TRANSFORM_OPS); i++)
    if (a.ops[i].kind != b.ops[i].kind)
      return false;
  return true;
}

// One observation of a value: `changed` decides whether a transition is wanted,
// `allowed` whether this pair of values can be interpolated.
struct Change {
  const qb_css_transition_entry *entry;
  bool seen;
  bool changed;
  bool allowed;
};

// Returns true when a transition started or was retargeted.
template <typename T>
bool observe_value(qb_anim *anim, State &state, Transition<T> Parts::*part, const Change &c, const T &last,
                   const T &now_value, gint64 now)
{
  Transition<T> *t = running(state, part);
  if (!c.entry || !c.allowed) {
    // Nothing animates this value (or motion is reduced): it shows the style at once.
    stop_transition(anim, t);
    return false;
  }
  if (!c.seen || !c.changed)
    return false;
  return start_transition(anim, parts_of(state).*part, last, now_value, *c.entry, now);
}

void observe_opacity(qb_anim *anim, State &state, const qb_style *style, const qb_css_value *list, bool reduce,
                     gint64 now)
{
  double value = opacity_of(style);
  const qb_css_transition_entry *entry = entry_for(list, kOpacity);
  Change c{entry, state.opacity_seen, std::fabs(value - state.opacity) > 0.001, !reduce};
  if (observe_value(anim, state, &Parts::opacity, c, state.opacity, value, now) && debug_enabled())
    fprintf(stderr, "[anim] opacity transition <%s> %.2f->%.2f dur=%.0fms\n", element_label(state.element).c_str(),
            state.parts->opacity.from, value, entry->duration);
  state.opacity = value;
  state.opacity_seen = true;
}

// "none" counts as an empty list: it is recorded, and never interpolated.
void observe_transform(qb_anim *anim, State &state, const qb_style *style, const qb_css_value *list, bool reduce,
                       gint64 now)
{
  static const qb_css_transform_list kNone{};
  qb_css_value *v = style->values[QB_CSS_PROP_TRANSFORM];
  if (v && v->kind != QB_CSS_VALUE_TRANSFORM_LIST)
    v = nullptr;
  const qb_css_transform_list &next = v ? v->transform : kNone;
  const qb_css_transform_list &last = state.transform ? state.transform->transform : kNone;
  Transition<qb_css_transform_list> *t = running(state, &Parts::transform);
  const qb_css_transform_list &from = t && t->active ? t->current : last;
  const qb_css_transition_entry *entry = entry_for(list, kTransform);
  Change c{entry, state.transform_seen, transforms_differ(last, next), !reduce && same_kinds(from, next)};
  if (observe_value(anim, state, &Parts::transform, c, last, next, now) && debug_enabled())
    fprintf(stderr, "[anim] transform transition <%s> from(%d ops) to(%d ops) dur=%.0fms\n",
            element_label(state.element).c_str(), from.count, next.count, entry->duration);
  qb_css_value_ref(v);
  qb_css_value_release(state.transform);
  state.transform = v;
  state.transform_seen = true;
}

// Colours count only when the style holds a colour (currentcolor is left alone); a
// background without a value is the initial transparent one.
void observe_colour(qb_anim *anim, State &state, const qb_style *style, const qb_css_value *list, bool reduce,
                    gint64 now, bool text)
{
  const qb_css_value *v = style->values[text ? QB_CSS_PROP_COLOR : QB_CSS_PROP_BACKGROUND_COLOR];
  if (v ? v->kind != QB_CSS_VALUE_COLOR : text)
    return;
  Rgba value;
  if (v) {
    value.c[0] = v->color.r;
    value.c[1] = v->color.g;
    value.c[2] = v->color.b;
    value.c[3] = v->color.a;
  }
  Rgba &last = text ? state.color : state.background;
  bool &seen = text ? state.color_seen : state.background_seen;
  Change c{entry_for(list, text ? kColor : kBackground), seen, !(value == last), !reduce};
  observe_value(anim, state, text ? &Parts::color : &Parts::background, c, last, value, now);
  last = value;
  seen = true;
}

void stop_keyframe(qb_anim *anim, Keyframe &k)
{
  if (k.active)
    give_slot(anim);
  k = Keyframe{};
}

// Reduced motion: the animation shows where it would end, at once.
void finish_keyframe_now(qb_anim *anim, Keyframe &k)
{
  if (k.active)
    give_slot(anim);
  k.active = false;
  k.finished = true;
  k.holding = (k.fill == 1 || k.fill == 3) && k.iterations > 0;
  k.sample = qb_anim_sample{};
  if (k.holding)
    sample_keyframe(anim, k, final_progress(k));
}

void observe_keyframe(qb_anim *anim, State &state, const qb_style *style, bool reduce, gint64 now)
{
  const qb_css_value *list = list_value(style, QB_CSS_PROP_ANIMATION);
  const qb_css_transition_entry *e = list ? &list->transitions.items[0] : nullptr;
  Keyframe *k = state.parts ? &state.parts->keyframe : nullptr;
  if (!e || !e->name || !*e->name || !(e->duration > 0)) {
    if (k)
      stop_keyframe(anim, *k);
    return;
  }
  if (k && (k->active || k->finished) && k->name == e->name && k->clock.duration == e->duration) {
    if (reduce && k->active)
      finish_keyframe_now(anim, *k);
    return; // the same animation goes on (or stays as it ended)
  }
  Keyframe &kf = parts_of(state).keyframe;
  bool keeps_slot = kf.active;
  if (!keeps_slot && !reduce && !take_slot(anim))
    return;
  kf = Keyframe{};
  kf.active = true;
  kf.name = e->name;
  kf.clock = Clock{now, e->duration, e->delay, e->timing};
  kf.iterations = e->iterations;
  kf.direction = e->direction;
  kf.fill = e->fill_mode;
  if (reduce) {
    if (keeps_slot)
      give_slot(anim);
    kf.active = false; // nothing was taken for it
    finish_keyframe_now(anim, kf);
    return;
  }
  qb::anim::advance_keyframe(anim, kf, now);
  if (debug_enabled())
    fprintf(stderr, "[anim] keyframe animation '%s' <%s> dur=%.0fms\n", kf.name.c_str(),
            element_label(state.element).c_str(), e->duration);
}

} // namespace

void qb_anim_observe(qb_anim *anim, qb_node *element, const qb_style *style, gint64 now)
{
  if (!anim || !element || !style)
    return;
  const qb_css_value *list = list_value(style, QB_CSS_PROP_TRANSITION);
  auto found = anim->states.find(element);
  // NB: an element is followed from its first style with a transition or an
  // animation on; nothing of the others is kept (most of a page never animates).
  if (found == anim->states.end() && !list && !list_value(style, QB_CSS_PROP_ANIMATION))
    return;
  auto &slot = found != anim->states.end() ? found->second : anim->states[element];
  if (!slot) {
    slot = std::make_unique<State>();
    slot->element = element;
  }
  State &state = *slot;
  bool reduce = qb_css_get_reduced_motion() != 0;
  observe_opacity(anim, state, style, list, reduce, now);
  observe_transform(anim, state, style, list, reduce, now);
  observe_colour(anim, state, style, list, reduce, now, true);
  observe_colour(anim, state, style, list, reduce, now, false);
  observe_keyframe(anim, state, style, reduce, now);
  refile(anim, &state);
}
