/*
 * Checks matrix, quaternion, vector, response curve and random number routines, mostly against
 * hand-worked values or a second way to the same result. Matrices are 16 floats in rows and
 * multiply row vectors, with the translation in elements 12 to 14; the local Mul follows that
 * order and serves as the reference for products and inverses. Exact comparisons are used where a
 * routine should copy or follow a fixed formula, and tolerances where rounding may differ. Several
 * tests pass the same object as input and output, because the routines must read their inputs
 * before overwriting them. The random number test changes a global seed, fixed-seed setting and
 * clock, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/qornmath.h"
#include "core/qornrand.h"
#include "core/responsecurve.h"
#include "core/vector3.h"
#include "platform/os/ostime.h"

namespace {

// A general affine matrix with distinct rows (rows 0 to 2 the axes, row 3 the translation).
const Mtx_t kAffine = {{2, 3, 5, 0,     //
                        7, 11, 13, 0,   //
                        17, 19, 23, 0,  //
                        29, 31, 37, 1}};

// Row-vector product a x b (apply a first, then b).
Mtx_t Mul(const Mtx_t& a, const Mtx_t& b) {
  // A plain triple loop, kept independent of the routines under test so that it can judge them.
  Mtx_t r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[4 * i + k] * b.m[4 * k + j];
      r.m[4 * i + j] = s;
    }
  return r;
}

Mtx_t Identity() {
  Mtx_t m;
  // The qualified name is needed: a bare Identity would find this helper, which takes no argument.
  Corvanth::Math::Identity(&m);
  return m;
}

void ExpectMtxNear(const Mtx_t& a, const Mtx_t& b, float tol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

void ExpectMtxEq(const Mtx_t& a, const Mtx_t& b) {
  // EXPECT_EQ treats 0 and -0 as equal, so the sign of a zero element is not checked.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.m[i], b.m[i]) << "element " << i;
}

void ExpectQNear(const Q_t& a, const Q_t& b, float tol) {
  // q and -q are the same rotation but differ here; a test that expects a flipped sign has to
  // apply it first.
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
  EXPECT_NEAR(a.w, b.w, tol);
}

Q_t Unit(float x, float y, float z, float w) {
  // The four values must not all be zero, or the division gives NaN.
  const float n = std::sqrt(x * x + y * y + z * z + w * w);
  return Q_t{x / n, y / n, z / n, w / n};
}

V_t Row(const Mtx_t& m, int r) { return V_t{m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]}; }

}  // namespace

TEST(MtxProducts, UnitVectorsPickRowsAndColumns) {
  const Mtx_t& m = kAffine;
  struct Case {
    V_t in;
    int row;
  } cases[] = {{{1, 0, 0}, 0}, {{0, 1, 0}, 1}, {{0, 0, 1}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const V_t row = Row(m, c.row);
    V_t out;
    // For (0, 1, 0) the point comes out as (7 + 29, 11 + 31, 13 + 37) = (36, 42, 50), and the
    // direction below as (7, 11, 13). Since all the numbers in the matrix's rows differ, picking a
    // wrong element can't pass by chance.
    Mtx_MulV(&m, &c.in, &out);  // the point: its row plus the translation
    EXPECT_EQ(out.x, row.x + m.m[12]);
    EXPECT_EQ(out.y, row.y + m.m[13]);
    EXPECT_EQ(out.z, row.z + m.m[14]);
    Mtx_MulV3(&m, &c.in, &out);  // the direction: its row alone
    EXPECT_EQ(out.x, row.x);
    EXPECT_EQ(out.y, row.y);
    EXPECT_EQ(out.z, row.z);
    Mtx_VMul3(&m, &c.in, &out);  // by the transpose: a column
    EXPECT_EQ(out.x, m.m[c.row]);
    EXPECT_EQ(out.y, m.m[4 + c.row]);
    EXPECT_EQ(out.z, m.m[8 + c.row]);
  }
  for (int r = 0; r < 4; ++r) {
    float in[4] = {0, 0, 0, 0};
    // A 1 in the last slot picks row 3, the translation, so this loop also covers the fourth
    // column.
    in[r] = 1;
    float out[4];
    Mtx_MulV4(&m, in, out);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], m.m[4 * r + c]);
  }
}

TEST(MtxProducts, OutputMayBeTheInput) {
  const V_t p = {1.5f, -2.0f, 0.25f};
  V_t expect, v = p;
  Mtx_MulV(&kAffine, &p, &expect);
  // Each output component needs all three inputs. Storing x before y and z are worked out would
  // spoil them, and the comparison with the separate-output result would show it.
  Mtx_MulV(&kAffine, &v, &v);
  EXPECT_EQ(v.x, expect.x);
  EXPECT_EQ(v.y, expect.y);
  EXPECT_EQ(v.z, expect.z);
  // x m0 + y m4 + z m8 + m12 written out.
  EXPECT_EQ(expect.x, 1.5f * 2 + -2.0f * 7 + 0.25f * 17 + 29);

  v = p;
  Mtx_MulV3(&kAffine, &v, &v);
  Mtx_MulV3(&kAffine, &p, &expect);
  EXPECT_EQ(v.z, expect.z);
  v = p;
  Mtx_VMul3(&kAffine, &v, &v);
  Mtx_VMul3(&kAffine, &p, &expect);
  EXPECT_EQ(v.z, expect.z);

  float four[4] = {1, 2, 3, 4};
  float expect4[4];
  Mtx_MulV4(&kAffine, four, expect4);
  Mtx_MulV4(&kAffine, four, four);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(four[c], expect4[c]);
}

TEST(MtxQ, NearIdentityQuaternionsGiveTheExactIdentity) {
  // Only x, y and z decide the shortcut: 0.000009 still gives the identity, and w = -1 does too,
  // as it is the same rotation. The cut lies between 0.000009 and the 0.00002 tried below.
  const Q_t exact[] = {{0, 0, 0, 1}, {0.000001f, 0, 0, 1}, {0, -0.000009f, 0.000009f, 0.999995f}, {0, 0, 0, -1}};
  for (const Q_t& q : exact) {
    Mtx_t m;
    Mtx_Q(&m, &q);
    ExpectMtxEq(m, Identity());
  }
  // Just past the threshold the full formula runs (and leaves an off-diagonal term).
  const Q_t q = {0.00002f, 0, 0, 1};
  Mtx_t m;
  Mtx_Q(&m, &q);
  // Element 6 is 2 * (y z - w x), here -0.00004. The opposite sign would mean the transposed
  // matrix.
  EXPECT_EQ(m.m[6], 2.0f * (0.0f - 1.0f * 0.00002f));
  EXPECT_NE(m.m[9], 0.0f);

  Q_t back;
  const Mtx_t id = Identity();
  Q_Mtx(&back, &id);
  EXPECT_EQ(back.x, 0.0f);
  EXPECT_EQ(back.y, 0.0f);
  EXPECT_EQ(back.z, 0.0f);
  EXPECT_EQ(back.w, 1.0f);
}

TEST(MtxQ, QuaternionSurvivesTheRoundTripThroughEveryBranch) {
  struct Case {
    const char* what;
    Q_t q;
    // Both q and -q build the same matrix, so the sign can't survive. With a positive trace, w
    // comes back positive. The other cases have a positive largest component and come back as
    // given, even with a negative w as in the y case.
    bool negated;  // w < 0 with a positive trace comes back as -q
  } cases[] = {
      {"positive trace", Unit(0.1f, 0.2f, 0.3f, 0.9f), false},
      {"positive trace, w < 0", Unit(0.1f, -0.2f, 0.3f, -0.9f), true},
      {"x largest", Unit(0.9f, 0.2f, -0.1f, 0.1f), false},
      {"y largest", Unit(0.2f, 0.9f, 0.3f, -0.1f), false},
      {"z largest", Unit(-0.1f, 0.3f, 0.9f, 0.2f), false},
      {"half turn about x", Q_t{1, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mtx_t m;
    // For a unit quaternion the trace of the 3 x 3 part is 4 w w - 1, positive once |w| exceeds
    // 0.5. The last four cases fall below that, so each has to go through the branch of its
    // largest component.
    Mtx_Q(&m, &c.q);
    Q_t back;
    Q_Mtx(&back, &m);
    const float sign = c.negated ? -1.0f : 1.0f;
    ExpectQNear(back, Q_t{sign * c.q.x, sign * c.q.y, sign * c.q.z, sign * c.q.w}, 2e-6f);
  }
}

TEST(MtxQ, BuildersFollowTheRowVectorConvention) {
  // Mtx_Q is the transpose of the matrix that rotates like q v q*: a row vector
  // times Mtx_Q(q) equals q* v q, and Mtx_VMul3 by it equals Q_RotateV.
  const Q_t q = Unit(0.3f, -0.5f, 0.2f, 0.7f);
  const V_t v = {1.0f, 2.0f, -3.0f};
  Mtx_t m;
  Mtx_Q(&m, &q);
  V_t a, b;
  Mtx_VMul3(&m, &v, &a);
  Q_RotateV(&q, &v, &b);
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);

  // A quarter turn about z: q v q* takes x to y.
  const float h = std::sqrt(0.5f);
  // Here the conventions part: Mtx_Q of this quaternion has the row (0, -1, 0) for x, while
  // Mtx_EulerZ at the same angle has (0, 1, 0). Mixing the two builders with Mtx_MulV turns
  // opposite ways unless one is inverted.
  const Q_t qz = {0, 0, h, h};
  const V_t x = {1, 0, 0};
  Q_RotateV(&qz, &x, &b);
  EXPECT_NEAR(b.x, 0.0f, 1e-6f);
  EXPECT_NEAR(b.y, 1.0f, 1e-6f);

  const V_t p = {4, 5, 6};
  Mtx_t mv;
  Mtx_QV(&mv, &q, &p);
  // The first 12 elements must equal Mtx_Q's exactly, so the position touches nothing but row 3.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(mv.m[i], m.m[i]);
  EXPECT_EQ(mv.m[12], 4.0f);
  EXPECT_EQ(mv.m[13], 5.0f);
  EXPECT_EQ(mv.m[14], 6.0f);
  EXPECT_EQ(mv.m[15], 1.0f);
}

TEST(MtxEuler, SingleAxisAnglesMatchTheAxisBuildersExactly) {
  for (float a : {0.0f, 0.3f, -1.2f, 2.5f, 3.1415927f}) {
    SCOPED_TRACE(a);
    Mtx_t e, z, y;
    // With the other two angles at 0, their sines are 0 and cosines 1, so the combined formula
    // adds no rounding and can be compared exactly.
    Mtx_Euler(&e, 0, 0, a);
    Mtx_EulerZ(&z, a);
    ExpectMtxEq(e, z);
    Mtx_Euler(&e, 0, a, 0);
    Mtx_EulerY(&y, a);
    ExpectMtxEq(e, y);
  }
  Mtx_t z;
  Mtx_EulerZ(&z, 0.5f);
  EXPECT_EQ(z.m[0], std::cos(0.5f));
  // A positive sine in row 0 means that a positive angle turns x towards y for row vectors.
  EXPECT_EQ(z.m[1], std::sin(0.5f));
  EXPECT_EQ(z.m[4], -std::sin(0.5f));
}

TEST(MtxEuler, IsTheProductOfXThenYThenZ) {
  struct Angles {
    float x, y, z;
  } cases[] = {{0.4f, 0, 0}, {0.3f, -0.7f, 1.1f}, {-2.0f, 0.5f, 0.25f}};
  for (const Angles& a : cases) {
    const float cx = std::cos(a.x), sx = std::sin(a.x);
    // The x rotation is written out by hand, with +sin above the diagonal as in the z builder.
    // Mul(Mul(X, Y), Z) applies x first, and any other order fails for the cases with several
    // angles.
    Mtx_t X = Identity();
    X.m[5] = cx;
    X.m[6] = sx;
    X.m[9] = -sx;
    X.m[10] = cx;
    Mtx_t Y, Z, e;
    Mtx_EulerY(&Y, a.y);
    Mtx_EulerZ(&Z, a.z);
    Mtx_Euler(&e, a.x, a.y, a.z);
    ExpectMtxNear(e, Mul(Mul(X, Y), Z), 1e-6f);
  }
}

TEST(MtxInverse, AffineInverseUndoesTheMatrix) {
  Mtx_t r, m;
  Mtx_Euler(&r, 0.3f, -0.4f, 1.0f);
  m = r;
  // Changing single elements makes the axes neither unit nor perpendicular, so an inverse that
  // only transposes could not pass.
  m.m[0] *= 2.0f;  // a scaled, sheared affine matrix
  m.m[4] += 0.5f;
  m.m[12] = 3;
  m.m[13] = -4;
  m.m[14] = 5;
  Mtx_t inv;
  Mtx_Inverse(&inv, &m);
  ExpectMtxNear(Mul(m, inv), Identity(), 1e-5f);
  EXPECT_EQ(inv.m[3], 0.0f);
  EXPECT_EQ(inv.m[7], 0.0f);
  EXPECT_EQ(inv.m[11], 0.0f);
  EXPECT_EQ(inv.m[15], 1.0f);

  Mtx_t same = m;
  // Inverting in place must give the very same elements; each cofactor needs inputs that an early
  // write would destroy.
  Mtx_Inverse(&same, &same);
  ExpectMtxEq(same, inv);
}

TEST(MtxInverse, SingularMatrixScalesTheCofactorsByTenMillion) {
  // diag(1, 1, 0): every cofactor but the last is 0, the last is 1.
  Mtx_t m = Identity();
  m.m[10] = 0;
  m.m[12] = 1;
  m.m[13] = 2;
  m.m[14] = 3;
  Mtx_t inv;
  Mtx_Inverse(&inv, &m);
  // When the determinant is 0 its reciprocal is replaced by 10000000. The one nonzero cofactor
  // becomes 1e7, and the translation row becomes -3 * 1e7 in z. The result is finite but not an
  // inverse, and nothing tells the caller so.
  Mtx_t expect = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10000000.0f, 0, -0.0f, -0.0f, -30000000.0f, 1}};
  ExpectMtxEq(inv, expect);

  // Rows (1, 2, 3), (2, 4, 6), (0, 0, 1): dependent rows, det exactly 0.
  const Mtx_t s = {{1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  Mtx_Inverse(&inv, &s);
  // The cofactors are spelled out with their factors: 4 * 1 - 6 * 0 = 4 gives 4e7, and 0 * 3 - 1 *
  // 2 = -2 gives -2e7.
  EXPECT_EQ(inv.m[0], (4.0f * 1 - 6.0f * 0) * 10000000.0f);
  EXPECT_EQ(inv.m[1], (0.0f * 3 - 1.0f * 2) * 10000000.0f);
  EXPECT_EQ(inv.m[4], (6.0f * 0 - 2.0f * 1) * 10000000.0f);
  EXPECT_EQ(inv.m[5], 1.0f * 10000000.0f);
}

TEST(MtxInverse, FastInverseOfARigidMatrix) {
  Mtx_t m;
  const Q_t q = Unit(0.2f, 0.4f, -0.1f, 0.8f);
  const V_t t = {7, -3, 2};
  Mtx_QV(&m, &q, &t);
  Mtx_t fast, full;
  // The fast form transposes the rotation and takes minus the translation's dot product with each
  // row. That is an inverse only when the rows are unit and perpendicular, which Mtx_QV with a
  // unit quaternion provides.
  Mtx_FastInverse(&fast, &m);
  Mtx_Inverse(&full, &m);
  ExpectMtxNear(fast, full, 1e-5f);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(fast.m[4 * r + c], m.m[4 * c + r]);
  EXPECT_EQ(fast.m[12], -(7 * m.m[0] + -3 * m.m[1] + 2 * m.m[2]));

  const V_t p = {1, 2, 3};
  V_t world, back;
  Mtx_MulV(&m, &p, &world);
  Mtx_MulV(&fast, &world, &back);
  EXPECT_NEAR(back.x, 1, 1e-5f);
  EXPECT_NEAR(back.y, 2, 1e-5f);
  EXPECT_NEAR(back.z, 3, 1e-5f);

  Mtx_FastInverse(&m, &m);
  ExpectMtxEq(m, fast);
}

TEST(Quat, ProductOfUnitQuaternions) {
  struct Case {
    Q_t a, b, ab;
  } cases[] = {
      {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},   // i j = k
      {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, -1, 0}},  // j i = -k
      {{0, 0, 0, 1}, {1, 2, 3, 4}, {1, 2, 3, 4}},   // identity on the left
      {{1, 2, 3, 4}, {5, 6, 7, 8}, {24, 48, 48, -6}},
  };
  for (const Case& c : cases) {
    Q_t out;
    // Components are x, y, z, w. For the last case w = 4 * 8 - 5 - 12 - 21 = -6 and x = 4 * 5 + 1
    // * 8 + 2 * 7 - 3 * 6 = 24. The inputs there aren't unit, and the product isn't normalised.
    Q_MulQ(&out, &c.a, &c.b);
    EXPECT_EQ(out.x, c.ab.x);
    EXPECT_EQ(out.y, c.ab.y);
    EXPECT_EQ(out.z, c.ab.z);
    EXPECT_EQ(out.w, c.ab.w);
    Q_t alias = c.a;
    // The output may be either operand, so it is tried on the left and then on the right.
    Q_MulQ(&alias, &alias, &c.b);
    EXPECT_EQ(alias.z, c.ab.z);
    alias = c.b;
    Q_MulQ(&alias, &c.a, &alias);
    EXPECT_EQ(alias.w, c.ab.w);
  }
}

TEST(Quat, SlerpEndsAndMiddle) {
  const Q_t a = Unit(0.1f, 0.2f, 0.3f, 0.9f);
  const Q_t b = Unit(-0.4f, 0.1f, 0.5f, 0.6f);
  Q_t out;
  Q_Slerp(&out, &a, &b, 0.0f);
  ExpectQNear(out, a, 1e-7f);
  Q_Slerp(&out, &a, &b, 1.0f);
  ExpectQNear(out, b, 1e-7f);
  for (float t : {0.0f, 0.3f, 0.8f}) {
    // The angle between equal quaternions is 0, so the usual division by its sine would give NaN;
    // this has to be caught before it.
    Q_Slerp(&out, &a, &a, t);
    ExpectQNear(out, a, 1e-6f);
  }
  // Halfway from the identity to a quarter turn about z is an eighth turn.
  const float h = std::sqrt(0.5f);
  const Q_t id = {0, 0, 0, 1}, qz = {0, 0, h, h};
  Q_Slerp(&out, &id, &qz, 0.5f);
  // A quaternion holds half the turn: an eighth turn is 0.785 rad, so its sine and cosine are
  // taken at 0.3927.
  ExpectQNear(out, Q_t{0, 0, std::sin(0.39269908f), std::cos(0.39269908f)}, 1e-6f);
  // No shorter-way flip: towards -qz it goes the long way round.
  const Q_t nqz = {0, 0, -h, -h};
  Q_Slerp(&out, &id, &nqz, 0.5f);
  // The two ends are 135 degrees apart as 4D vectors, so halfway w = cos(67.5 deg) = 0.383,
  // against 0.924 on the shorter way. A caller who wants the shorter way must first flip one end,
  // as Q_MakeClosest does.
  EXPECT_LT(out.w, 0.5f);
  Q_t alias = a;
  Q_Slerp(&alias, &alias, &b, 0.25f);
  Q_Slerp(&out, &a, &b, 0.25f);
  ExpectQNear(alias, out, 0.0f);
}

TEST(Quat, SlerpOfOppositeQuaternionsUsesThePerpendicular) {
  const Q_t a = Unit(0.1f, 0.2f, 0.3f, 0.9f);
  const Q_t b = {-a.x, -a.y, -a.z, -a.w};
  Q_t out;
  Q_Slerp(&out, &a, &b, 1.0f);
  // Opposite ends leave the path undefined, so it heads for (-y, x, -w, z), which is perpendicular
  // to a: -xy + xy - zw + zw = 0. At t = 1 it lands there and not on b.
  EXPECT_EQ(out.x, -a.y);
  EXPECT_EQ(out.y, a.x);
  EXPECT_EQ(out.z, -a.w);
  EXPECT_EQ(out.w, a.z);  // the fourth component is not interpolated
  Q_Slerp(&out, &a, &b, 0.0f);
  EXPECT_EQ(out.x, a.x);
  EXPECT_EQ(out.y, a.y);
  EXPECT_EQ(out.z, a.z);
  EXPECT_EQ(out.w, a.z);
}

TEST(Quat, MakeClosestNegatesOnlyBelowZero) {
  const Q_t ref = {0, 0, 0, 1};
  struct Case {
    Q_t q;
    bool negate;
  } cases[] = {{{0, 0, 0.6f, -0.8f}, true}, {{0, 0, 0.6f, 0.8f}, false}, {{1, 0, 0, 0}, false}};
  for (const Case& c : cases) {
    Q_t q = c.q;
    // The sign follows the dot product with the reference: -0.8 flips q, and exactly 0, as for (1,
    // 0, 0, 0), leaves it alone.
    Q_MakeClosest(&q, &ref);
    const float s = c.negate ? -1.0f : 1.0f;
    EXPECT_EQ(q.x, s * c.q.x);
    EXPECT_EQ(q.z, s * c.q.z);
    EXPECT_EQ(q.w, s * c.q.w);
  }
}

TEST(Vect, NormAndSetLength) {
  struct Case {
    V_t in;
    V_t unit;
    float length;
  } cases[] = {
      {{0, 3, 4}, {0, 0.6f, 0.8f}, 5},
      {{0, 0, 0}, {1, 0, 0}, 0},
      {{-2, 0, 0}, {-1, 0, 0}, 2},
  };
  for (const Case& c : cases) {
    V_t v = c.in;
    // Normalises in place and returns the length from before. A zero vector becomes (1, 0, 0) with
    // a returned 0, so the result is a unit vector even then, and callers can spot the case by the
    // 0.
    EXPECT_EQ(V_Norm(&v), c.length);
    EXPECT_EQ(v.x, c.unit.x);
    EXPECT_EQ(v.y, c.unit.y);
    EXPECT_EQ(v.z, c.unit.z);
  }
  struct SetCase {
    V_t in;
    float length;
    V_t out;
    float former;
  } sets[] = {
      {{0, 0, 0}, 2, {2, 0, 0}, 0},
      {{0, 3, 4}, 10, {0, 6, 8}, 5},
      {{0, 3, 4}, -5, {0, -3, -4}, 5},
  };
  for (const SetCase& c : sets) {
    V_t out = {9, 9, 9};
    // Returns the old length, not the new one. A zero input takes the direction (1, 0, 0), and a
    // negative length reverses the vector: (0, 3, 4) at -5 gives (0, -3, -4).
    EXPECT_EQ(V_SetLength(&out, &c.in, c.length), c.former);
    EXPECT_EQ(out.x, c.out.x);
    EXPECT_EQ(out.y, c.out.y);
    EXPECT_EQ(out.z, c.out.z);
  }
  V_t v = {0, 3, 4};
  V_SetLength(&v, &v, 1);
  EXPECT_EQ(v.y, 0.6f);
  V_Add(&v, &v, 1, 2, 3);
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.y, 0.6f + 2.0f);
}

TEST(Vect, SlerpOfDirections) {
  const V_t x = {1, 0, 0}, y = {0, 1, 0}, nx = {-1, 0, 0};
  V_t out;
  V_Slerp(&out, &x, &y, 0.5f);
  EXPECT_NEAR(out.x, std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(out.y, std::sqrt(0.5f), 1e-6f);
  EXPECT_EQ(out.z, 0.0f);
  V_Slerp(&out, &x, &y, 1.0f);
  EXPECT_NEAR(out.x, 0.0f, 1e-6f);
  EXPECT_NEAR(out.y, 1.0f, 1e-6f);
  // Equal and opposite directions leave a.
  for (const V_t* b : {&x, &nx}) {
    // Both angles, 0 and a half turn, have a sine of 0, so there is no usable path. Unlike
    // Q_Slerp, this leaves the first direction even when the second is opposite.
    V_Slerp(&out, &x, b, 0.5f);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
  }
}

TEST(ResponseCurve, InterpolatesAndHoldsTheEnds) {
  const float one[] = {0, 10, 1, 20};
  struct Case {
    float x, y;
  } cases[] = {{0.25f, 12.5f}, {-5, 10}, {5, 20}, {0, 10}, {1, 20}, {0.5f, 15}};
  for (const Case& c : cases) {
    float out = -1;
    // The arguments are the number of keys, the table, the outputs per key, x and the output
    // array. Each row is a key's x followed by its outputs, in rising x. At 0.25 the value is 10 +
    // 0.25 * (20 - 10) = 12.5; outside the keys the end rows hold.
    ResponseCurve_Eval(2, one, 1, c.x, &out);
    EXPECT_EQ(out, c.y) << "x = " << c.x;
  }
  // Three rows of two outputs; a key's own x takes that row.
  const float two[] = {0, 0, 100, 1, 10, 200, 3, 30, 0};
  struct Case2 {
    float x, a, b;
  } cases2[] = {{2, 20, 100}, {1, 10, 200}, {0.5f, 5, 150}, {3, 30, 0}, {9, 30, 0}};
  for (const Case2& c : cases2) {
    float out[2] = {-1, -1};
    // A row takes 1 + 2 floats here. x = 2 is halfway between the keys at 1 and 3, giving (10 +
    // 30) / 2 = 20 and (200 + 0) / 2 = 100.
    ResponseCurve_Eval(3, two, 2, c.x, out);
    EXPECT_EQ(out[0], c.a) << "x = " << c.x;
    EXPECT_EQ(out[1], c.b) << "x = " << c.x;
  }
  float untouched = -1;
  // With no keys the output is not written, so a caller must set a default beforehand.
  ResponseCurve_Eval(0, one, 1, 0.5f, &untouched);
  EXPECT_EQ(untouched, -1.0f);
}

TEST(QornRand, FifteenBitsFromTheEnginesOwnGenerator) {
  QornRand_Seed(1);
  // Literal values pin the sequence itself; the replay further down would still pass if the
  // generator's arithmetic changed.
  const s32 first[] = {16838, 5758, 10113, 17515};
  for (s32 v : first) EXPECT_EQ(QornRand_Rand(), v);

  QornRand_Seed(0xDEADBEEF);
  std::vector<s32> seq;
  for (int i = 0; i < 2000; ++i) {
    const s32 v = QornRand_Rand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, QORNRAND_MAX);
    seq.push_back(v);
  }
  QornRand_Seed(0xDEADBEEF);
  for (s32 v : seq) ASSERT_EQ(QornRand_Rand(), v);

  // Opening seeds from the tick counter.
  OSSetManualTime(true, 0x123456789LL);
  QornRand_Open();
  const s32 a = QornRand_Rand();
  QornRand_Seed((u32)0x123456789LL);
  EXPECT_EQ(QornRand_Rand(), a);
  // A fixed seed (the launcher's setting) wins over the clock.
  QornRand_FixSeed(1);
  QornRand_Open();
  EXPECT_EQ(QornRand_Rand(), first[0]);
  u32 fixed = 0;
  EXPECT_TRUE(QornRand_FixedSeed(&fixed));
  EXPECT_EQ(fixed, 1u);
  // Unfixed, the clock seeds again.
  QornRand_UnfixSeed();
  EXPECT_FALSE(QornRand_FixedSeed(&fixed));
  QornRand_Open();
  EXPECT_EQ(QornRand_Rand(), a);
  // The clock setting is global, so manual time is switched off again before the test goes on.
  OSSetManualTime(false);

  // The second generator comes from the same seed, gives other numbers, and its draws leave the
  // first's sequence as it is.
  QornRand_Seed(0xDEADBEEF);
  std::vector<s32> look;
  for (int i = 0; i < 50; ++i) {
    look.push_back(QornRand_RandLook());
    ASSERT_LE(look.back(), QORNRAND_MAX);
    // Draws from both generators alternate. If they shared state, this sequence would drift from
    // the one recorded earlier without any look draws.
    ASSERT_EQ(QornRand_Rand(), seq[(size_t)i]);
  }
  EXPECT_NE(std::vector<s32>(seq.begin(), seq.begin() + 50), look);
  QornRand_Seed(0xDEADBEEF);
  // This time the look numbers are drawn with no calls to the first generator in between, so the
  // independence is shown in the other direction too.
  for (s32 v : look) ASSERT_EQ(QornRand_RandLook(), v);
}

TEST(Vector3, SharedZero) {
  const Corvanth::Math::Vector3& z = Corvanth::Math::Vector3::GetZero();
  // Comparing addresses shows that GetZero returns the shared object itself and not a copy.
  EXPECT_EQ(&z, &Corvanth::Math::g_zero);
  EXPECT_EQ(z.x, 0.0f);
  EXPECT_EQ(z.y, 0.0f);
  EXPECT_EQ(z.z, 0.0f);
  const Corvanth::Math::Vector3 v(V_t{1, 2, 3});
  EXPECT_EQ(v.z, 3.0f);
}
