// The memory budget of a page's canvas pixels, and the status messages.
#include "canvas_internal.h"

namespace qb::canvas {

bool budget_reserve(qb_canvas_budget *budget, uint64_t bytes)
{
  if (!budget)
    return true;
  if (bytes > budget->limit || budget->used > budget->limit - bytes)
    return false;
  budget->used += bytes;
  return true;
}

void budget_release(qb_canvas_budget *budget, uint64_t bytes)
{
  if (budget)
    budget->used = bytes > budget->used ? 0 : budget->used - bytes;
}

cairo_surface_t *new_image_surface(int width, int height)
{
  if (width < 1 || height < 1)
    return nullptr;
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

} // namespace qb::canvas

qb_canvas_budget *qb_canvas_budget_new(uint64_t limit)
{
  auto *budget = new qb_canvas_budget;
  budget->limit = limit;
  return budget;
}

qb_canvas_budget *qb_canvas_budget_ref(qb_canvas_budget *budget)
{
  if (budget)
    budget->refs++;
  return budget;
}

void qb_canvas_budget_unref(qb_canvas_budget *budget)
{
  if (budget && --budget->refs == 0)
    delete budget;
}

void qb_canvas_budget_set_limit(qb_canvas_budget *budget, uint64_t limit)
{
  if (budget)
    budget->limit = limit;
}

uint64_t qb_canvas_budget_used(const qb_canvas_budget *budget)
{
  return budget ? budget->used : 0;
}

const char *qb_canvas_status_message(qb_canvas_status status)
{
  switch (status) {
  case QB_CANVAS_OK:
    return "";
  case QB_CANVAS_OVER_BUDGET:
    return "canvas memory budget exceeded";
  case QB_CANVAS_NO_MEMORY:
    return "out of memory for canvas pixels";
  case QB_CANVAS_TOO_LARGE:
    return "ImageData too large";
  case QB_CANVAS_TAINTED:
    return "SecurityError: the canvas has been tainted by cross-origin data";
  case QB_CANVAS_PATH_TOO_COMPLEX:
    return "the path is too complex to draw";
  }
  return "";
}

int qb_canvas_budget_reserve(qb_canvas_budget *budget, uint64_t bytes)
{
  return qb::canvas::budget_reserve(budget, bytes);
}

void qb_canvas_budget_release(qb_canvas_budget *budget, uint64_t bytes)
{
  qb::canvas::budget_release(budget, bytes);
}
