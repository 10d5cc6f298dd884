// 2D affine matrices: the maths behind DOMMatrix and the context's transform.
#include "qb_canvas.h"

#include <cmath>

// Builds and combines affine matrices passed by value, so no function alters the matrix it is
// given. A matrix maps (x, y) to (a*x + c*y + e, b*x + d*y + f). Translate, scale and rotate put
// their step before the existing mapping, as a multiply with m on the left does.
qb_matrix2d qb_matrix2d_identity(void)
{
  return {1, 0, 0, 1, 0, 0};
}

int qb_matrix2d_is_identity(qb_matrix2d m)
{
  return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0;
}

// The result applies n first, then m: with m moving by (10, 0) and n doubling, (1, 0) becomes (12,
// 0).
qb_matrix2d qb_matrix2d_multiply(qb_matrix2d m, qb_matrix2d n)
{
  return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,       m.a * n.c + m.c * n.d,
          m.b * n.c + m.d * n.d, m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

qb_matrix2d qb_matrix2d_translate(qb_matrix2d m, double tx, double ty)
{
  return {m.a, m.b, m.c, m.d, m.a * tx + m.c * ty + m.e, m.b * tx + m.d * ty + m.f};
}

qb_matrix2d qb_matrix2d_scale(qb_matrix2d m, double sx, double sy)
{
  return {m.a * sx, m.b * sx, m.c * sy, m.d * sy, m.e, m.f};
}

qb_matrix2d qb_matrix2d_rotate_degrees(qb_matrix2d m, double degrees)
{
  const double theta = G_PI * degrees / 180;
  const double cos_t = std::cos(theta), sin_t = std::sin(theta);
  return {m.a * cos_t + m.c * sin_t,
          m.b * cos_t + m.d * sin_t,
          m.c * cos_t - m.a * sin_t,
          m.d * cos_t - m.b * sin_t,
          m.e,
          m.f};
}

qb_matrix2d qb_matrix2d_inverse(qb_matrix2d m)
{
  const double det = m.a * m.d - m.b * m.c;
  // A zero determinant has no inverse, and NaN in all six fields marks that without a separate
  // status.
  if (det == 0)
    return {NAN, NAN, NAN, NAN, NAN, NAN};
  const double g = 1 / det;
  return {m.d * g, -m.b * g, -m.c * g, m.a * g, (m.c * m.f - m.d * m.e) * g, (m.b * m.e - m.a * m.f) * g};
}

void qb_matrix2d_transform_point(qb_matrix2d m, double point[4])
{
  // The translation is weighted by w, so a point with w = 0 is not moved by e and f.
  const double x = point[0], y = point[1], w = point[3];
  point[0] = m.a * x + m.c * y + m.e * w;
  point[1] = m.b * x + m.d * y + m.f * w;
}

char *qb_matrix2d_to_string(qb_matrix2d m)
{
  // %g in the C locale whatever the user's locale says about decimal commas.
  char n[6][G_ASCII_DTOSTR_BUF_SIZE];
  const double values[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
  for (int i = 0; i < 6; i++)
    g_ascii_formatd(n[i], sizeof n[i], "%g", values[i] + 0.0); // + 0.0: no "-0"
  return g_strdup_printf("matrix(%s, %s, %s, %s, %s, %s)", n[0], n[1], n[2], n[3], n[4], n[5]);
}
