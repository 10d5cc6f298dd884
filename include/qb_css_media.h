// Media queries and the sizes attribute, evaluated against the viewport and preferences.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

typedef enum {
  QB_CSS_RANGE_LENGTH = 0,
  QB_CSS_RANGE_RATIO = 1,
  QB_CSS_RANGE_RESOLUTION = 2,
} qb_css_range_kind;

// 1 for NULL or "", else qb_css_media_list_matches().
int qb_css_media_query_matches(const char *text);
// A comma-separated media query list; "" gives 0.
int qb_css_media_list_matches(const char *text);
// One media query.
int qb_css_media_query_eval(const char *query);
// One feature of the colon form; value NULL when it has none.
int qb_css_media_feature_matches(const char *name, const char *value);
// Recognises a range-form feature: its device value, how bounds are read, and the
// base of percentages (for lengths).
int qb_css_media_range_feature(const char *name, double *device_value, qb_css_range_kind *kind, double *percent_base);
int qb_css_media_range_compare(const char *op, double a, double b);
// A ratio "a/b" or "a" (> 0), else -1.
double qb_css_parse_ratio(const char *text);
// A resolution in dppx, else -1.
double qb_css_parse_resolution(const char *text);
// The slot width in px that a sizes attribute selects.
double qb_css_sizes_resolve(const char *sizes);

G_END_DECLS
