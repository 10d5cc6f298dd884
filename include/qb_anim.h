// The transitions and keyframe animations of one tab. The relayout driver shows
// the runtime every new computed style; the tab's frame clock advances it; paint
// asks it for the animated opacity, transform and colours of an element, which
// override the computed values while it reports them. Main thread only.
#pragma once

#include <glib.h>

#include "qb_css.h"
#include "qb_css_sheet.h"
#include "qb_dom.h"

G_BEGIN_DECLS

typedef struct qb_style qb_style;
typedef struct qb_anim qb_anim;

// Transitions and keyframe animations running at once in one runtime.
#define QB_ANIM_MAX_RUNNING 64

// Colour channels of qb_anim_get_color.
enum { QB_ANIM_CHANNEL_COLOR = 4, QB_ANIM_CHANNEL_BACKGROUND = 5 };

qb_anim *qb_anim_new(void);
void qb_anim_free(qb_anim *anim);

// Copies the named @keyframes sets of the sheet, replacing sets of the same name.
void qb_anim_load_from_stylesheet(qb_anim *anim, const qb_css_stylesheet *sheet);
// The element's new computed style at `now` (monotonic µs): starts, retargets or
// stops its transitions and its keyframe animation.
void qb_anim_observe(qb_anim *anim, qb_node *element, const qb_style *style, gint64 now);
// Advances everything running to `now`; non-zero when some value changed.
int qb_anim_tick(qb_anim *anim, gint64 now);
// Drops the state of every element that is not a key of `live` (a style table).
void qb_anim_prune(qb_anim *anim, GHashTable *live);
// Starts everything that has run, or runs, over again at `time`: the next ticks
// sample each transition and animation from its beginning (the headless pictures).
void qb_anim_rebase(qb_anim *anim, gint64 time);
// Non-zero while some transition or animation runs (the frame clock keeps ticking).
int qb_anim_running(const qb_anim *anim);
// Non-zero while some element shows an animated value (running, or held at the end).
int qb_anim_showing(const qb_anim *anim);

// The animated values: 0 or NULL when the value is not animated now.
int qb_anim_get_opacity(const qb_anim *anim, const qb_node *element, double *out);
const qb_css_transform_list *qb_anim_get_transform(const qb_anim *anim, const qb_node *element);
int qb_anim_get_color(const qb_anim *anim, const qb_node *element, int channel, guint8 out_rgba[4]);

/* ---- Pieces of the runtime, exposed for their tests ------------------------ */

// The eased progress of `x` under the timing function.
double qb_anim_ease(const qb_css_timing *timing, double x);
// Each operation of `from` moved linearly toward the same slot of `to`.
void qb_anim_lerp_transform(const qb_css_transform_list *from, const qb_css_transform_list *to,
                            qb_css_transform_list *out, double fraction);
void qb_anim_lerp_color(const guint8 from[4], const guint8 to[4], double fraction, guint8 out[4]);

// What a keyframe set gives at one point: each value present or absent.
typedef struct qb_anim_sample {
  int has_opacity;
  double opacity;
  int has_transform;
  qb_css_transform_list transform;
  int has_color;
  guint8 color[4];
  int has_background;
  guint8 background[4];
} qb_anim_sample;

// The set at `percent` (0..100), each value between the stops that set it.
void qb_anim_sample_keyframes(const qb_css_keyframes *set, double percent, qb_anim_sample *out);

G_END_DECLS
