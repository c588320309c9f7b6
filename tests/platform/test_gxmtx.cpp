// The graphics stand-in's matrix library.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gx/mtx.h"

namespace {

// p' = m x (x, y, z, 1), divided by w.
void Project(const Mtx44 m, const f32 p[3], f32 out[3]) {
  f32 v[4];
  for (int i = 0; i < 4; ++i) v[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3];
  // Needs a nonzero w, since nothing here guards the division.
  for (int i = 0; i < 3; ++i) out[i] = v[i] / v[3];
}

// Matrices are passed as flat row-major floats, so n is 12 for an Mtx, 16 for an Mtx44 and 3 for a
// point.
void ExpectMtxNear(const f32* got, const f32* want, int n) {
  for (int i = 0; i < n; ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << "element " << i;
}

TEST(GXMatrix, OrthoMapsTheBoxCornersToClipSpace) {
  Mtx44 m;
  // The depth range comes out as -1 to 0, not -1 to 1: z' = -(z + 1000) / 2000, so z = 1000 gives
  // -1, 0 gives -0.5 and -1000 gives 0.
  C_MTXOrtho(m, 480, 0, 0, 640, -1000, 1000);
  const struct {
    f32 in[3], out[3];
  } cases[] = {
      {{640, 480, 1000}, {1, 1, -1}},
      {{0, 0, -1000}, {-1, -1, 0}},
      {{320, 240, 0}, {0, 0, -0.5f}},
  };
  for (const auto& c : cases) {
    f32 got[3];
    Project(m, c.in, got);
    ExpectMtxNear(got, c.out, 3);
  }
  // Project divides by w and would hide a matrix scaled as a whole, so the bottom row is checked
  // directly.
  EXPECT_EQ(m[3][0], 0.0f);
  EXPECT_EQ(m[3][3], 1.0f);
}

TEST(GXMatrix, InverseTransposeOfScaleAndTranslation) {
  const Mtx scaled = {{2, 0, 0, 1}, {0, 4, 0, 2}, {0, 0, 8, 3}};
  // The diagonal holds the reciprocals 1/2, 1/4 and 1/8, and the translation (1, 2, 3) must leave
  // zeros in the last column.
  const Mtx want = {{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 0.125f, 0}};
  Mtx got;
  EXPECT_EQ(PSMTXInvXpose(scaled, got), 1u);
  ExpectMtxNear(&got[0][0], &want[0][0], 12);

  // A shear: the inverse transpose times the transpose of the matrix is the identity.
  const Mtx shear = {{1, 2, 0, 5}, {0, 1, 3, 6}, {1, 0, 1, 7}};
  // Stops on failure, because got still holds the previous result and the loop below would check
  // that instead.
  ASSERT_EQ(PSMTXInvXpose(shear, got), 1u);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      f32 s = 0;
      // Multiplying by shear's row j is multiplying by its transpose; k stops at 2, so the
      // translation takes no part.
      for (int k = 0; k < 3; ++k) s += got[i][k] * shear[j][k];
      EXPECT_NEAR(s, i == j ? 1.0f : 0.0f, 1e-5f);
    }

  // Singular: refused, the output untouched.
  const Mtx flat = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}};
  // The nines are a marker that any write to the checked element would replace.
  Mtx keep = {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
  EXPECT_EQ(PSMTXInvXpose(flat, keep), 0u);
  EXPECT_EQ(keep[2][2], 9.0f);
}

TEST(GXMatrix, ProductsMayWriteIntoAnInput) {
  const Mtx a0 = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  const Mtx b = {{0, 1, 0, -1}, {2, 0, 1, 3}, {1, 1, 1, 0.5f}};
  Mtx separate, a, bb;
  PSMTXConcat(a0, b, separate);
  // Row 0: (1, 2, 3) x b's columns, plus a's translation 4.
  EXPECT_EQ(separate[0][0], 1 * 0 + 2 * 2 + 3 * 1);
  // -1 + 6 + 1.5 + 4 = 10.5, exact in binary, so equality is fair.
  EXPECT_EQ(separate[0][3], 1 * -1 + 2 * 3 + 3 * 0.5f + 4);
  std::memcpy(a, a0, sizeof a);
  // The output is the left operand here and the right one below; storing elements before all reads
  // of them are done would change later sums.
  PSMTXConcat(a, b, a);
  EXPECT_EQ(std::memcmp(a, separate, sizeof a), 0);
  std::memcpy(bb, b, sizeof bb);
  PSMTXConcat(a0, bb, bb);
  EXPECT_EQ(std::memcmp(bb, separate, sizeof bb), 0);

  Mtx44 p, q, pq, t;
  // p counts 1 to 16 and q cycles through -2 to 2. q is not symmetric (q[0][1] is -1, q[1][0] is
  // 2), so a transpose that did nothing would show.
  for (int i = 0; i < 16; ++i) (&p[0][0])[i] = (f32)(i + 1), (&q[0][0])[i] = (f32)(i % 5) - 2;
  PSMTX44Concat(p, q, pq);
  PSMTX44Concat(p, q, p);
  EXPECT_EQ(std::memcmp(p, pq, sizeof p), 0);
  // q stays intact as the reference for the in-place transpose of t.
  PSMTX44Copy(q, t);
  PSMTX44Transpose(t, t);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(t[i][j], q[j][i]);
}

TEST(GXMatrix, Builders) {
  Mtx44 m;
  PSMTX44Identity(m);
  PSMTX44Scale(m, 2, 3, 4);
  const f32 scale[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
  ExpectMtxNear(&m[0][0], scale, 16);
  Mtx t, c;
  PSMTXTrans(t, 5, 6, 7);
  // Translation sits in the fourth column, at flat elements 3, 7 and 11.
  const f32 trans[12] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7};
  ExpectMtxNear(&t[0][0], trans, 12);
  PSMTXCopy(t, c);
  EXPECT_EQ(std::memcmp(c, t, sizeof c), 0);
}

}  // namespace
