// 2D matrix maths of DOMMatrix: products, the builders, the inverse, points and text.
#include "qb_canvas.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expect_matrix(qb_matrix2d m, qb_matrix2d expected, const char *what)
{
  const double got[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
  const double want[6] = {expected.a, expected.b, expected.c, expected.d, expected.e, expected.f};
  for (int i = 0; i < 6; i++)
    EXPECT_NEAR(got[i], want[i], 1e-12) << what << " member "
                                        << "abcdef"[i];
}

std::string text(qb_matrix2d m)
{
  char *s = qb_matrix2d_to_string(m);
  std::string out(s);
  g_free(s);
  return out;
}

} // namespace

TEST(Matrix2d, ProductsAndBuilders)
{
  const qb_matrix2d m = {1, 2, 3, 4, 5, 6};
  expect_matrix(qb_matrix2d_multiply(m, qb_matrix2d_identity()), m, "m × I");
  // N applies first: translating by (1, 0) then m moves by m's first column.
  expect_matrix(qb_matrix2d_multiply(m, {1, 0, 0, 1, 1, 0}), {1, 2, 3, 4, 6, 8}, "m × T");
  expect_matrix(qb_matrix2d_translate(m, 1, 0), {1, 2, 3, 4, 6, 8}, "translate");
  expect_matrix(qb_matrix2d_scale(m, 2, 3), {2, 4, 9, 12, 5, 6}, "scale");
  expect_matrix(qb_matrix2d_rotate_degrees(qb_matrix2d_identity(), 90), {0, 1, -1, 0, 0, 0}, "rotate 90");
  // The cosine of a right angle is not exactly 0, and a full turn is not the identity.
  EXPECT_NE(qb_matrix2d_rotate_degrees(qb_matrix2d_identity(), 90).a, 0);
  EXPECT_FALSE(qb_matrix2d_is_identity(qb_matrix2d_rotate_degrees(qb_matrix2d_identity(), 360)));
  EXPECT_TRUE(qb_matrix2d_is_identity(qb_matrix2d_identity()));
}

TEST(Matrix2d, InverseOfRegularAndSingularMatrices)
{
  expect_matrix(qb_matrix2d_inverse({2, 0, 0, 4, 10, 20}), {0.5, 0, 0, 0.25, -5, -5}, "inverse");
  const qb_matrix2d m = {1, 2, 3, 4, 5, 6};
  expect_matrix(qb_matrix2d_multiply(m, qb_matrix2d_inverse(m)), qb_matrix2d_identity(), "m × m⁻¹");
  const qb_matrix2d singular = qb_matrix2d_inverse({1, 2, 2, 4, 0, 0});
  for (double n : {singular.a, singular.b, singular.c, singular.d, singular.e, singular.f})
    EXPECT_TRUE(std::isnan(n));
}

TEST(Matrix2d, PointsWeighTheTranslationByW)
{
  double p[4] = {1, 1, 0, 1};
  qb_matrix2d_transform_point({1, 0, 0, 1, 10, 20}, p);
  EXPECT_EQ(p[0], 11);
  EXPECT_EQ(p[1], 21);
  double q[4] = {1, 1, 3, 2};
  qb_matrix2d_transform_point({1, 0, 0, 1, 10, 20}, q);
  EXPECT_EQ(q[0], 21);
  EXPECT_EQ(q[1], 41);
  EXPECT_EQ(q[2], 3);
}

TEST(Matrix2d, TextUsesSixSignificantDigits)
{
  EXPECT_EQ(text({1, 2, 3, 4, 5, 6}), "matrix(1, 2, 3, 4, 5, 6)");
  EXPECT_EQ(text({1.0 / 3, 0, 0, 1, 1e21, NAN}), "matrix(0.333333, 0, 0, 1, 1e+21, nan)");
}
