// Class, centre, semi-axes and rotation of a conic, including the degenerate
// conics and the steps whose precision decides the last bit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fitting/conic_geometry.h"

namespace arcseg {
namespace {

constexpr float inf_f = std::numeric_limits<float>::infinity();
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

void set_conic(conic_coefficients& conic, float A, float B, float C, float D, float E, float F) {
  conic[0] = -777.0f;
  conic[1] = A;
  conic[2] = B;
  conic[3] = C;
  conic[4] = D;
  conic[5] = E;
  conic[6] = F;
}

// Coefficients (with F for the right-hand side 1) of the ellipse with semi-axes a
// along theta and b across it, centred at (x0, y0).
void ellipse_conic(conic_coefficients& conic, double a, double b, double theta, double x0,
                   double y0) {
  const double c = std::cos(theta), s = std::sin(theta);
  const double A = c * c / (a * a) + s * s / (b * b);
  const double B = 2.0 * c * s * (1.0 / (a * a) - 1.0 / (b * b));
  const double C = s * s / (a * a) + c * c / (b * b);
  const double D = -2.0 * A * x0 - B * y0;
  const double E = -B * x0 - 2.0 * C * y0;
  const double F = A * x0 * x0 + B * x0 * y0 + C * y0 * y0 - 1.0;
  set_conic(conic, static_cast<float>(A), static_cast<float>(B), static_cast<float>(C),
            static_cast<float>(D), static_cast<float>(E), static_cast<float>(F));
}

// ---- classification ----

struct class_case {
  std::string name;
  double A, B, C;
  int expected;
};

TEST(ConicClass, FromTheSignOfTheDiscriminantRoundedToSingle) {
  const std::vector<class_case> cases = {
      {"unit circle", 1.0, 0.0, 1.0, conic_ellipse},
      {"rotated ellipse", 0.5, 0.5, 0.5, conic_ellipse},
      {"rectangular hyperbola", 1.0, 0.0, -1.0, conic_hyperbola},
      {"cross term only", 0.0, 1.0, 0.0, conic_hyperbola},
      {"parabola (x + y)^2", 1.0, 2.0, 1.0, conic_parabola},
      {"not a number", std::nan(""), 0.0, 1.0, conic_parabola},
      // A C - B^2 / 4 = 2^-160 in double, which rounds to 0 in single: a parabola,
      // though the double value is positive.
      {"discriminant below the single range", 0x1p-80, 0.0, 0x1p-80, conic_parabola},
      // (1 + 2^-23)(1 - 2^-24) - 1 = 2^-24 - 2^-47 > 0 in double; in single the
      // product rounds to 1 and the difference would be 0 (a parabola).
      {"discriminant needing double products", 1.0 + 0x1p-23, 2.0, 1.0 - 0x1p-24, conic_ellipse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_conic_type(c.A, c.B, c.C), c.expected);
  }
}

// ---- centre ----

struct centre_case {
  std::string name;
  float A, B, C, D, E;
  float xc, yc;  // expected bits (NaN: any not-a-number)
};

TEST(ConicCentre, SolvesTheGradientEquations) {
  const std::vector<centre_case> cases = {
      {"unit circle", 1, 0, 1, 0, 0, 0.0f, 0.0f},
      {"circle about (3, -2)", 1, 0, 1, -6, 4, 3.0f, -2.0f},
      {"x^2 + xy + y^2 - 3x", 1, 1, 1, -3, 0, 2.0f, -1.0f},
      // g = 1 - 1 = 0: a parabola; nonzero numerators give infinities.
      {"parabola, nonzero numerators", 1, 2, 1, 1, 0, -inf_f, inf_f},
      // g = 0 and both numerators 0: not a number.
      {"parabola, zero numerators", 1, 2, 1, 0, 0, nan_f, nan_f},
      // g = 1 - 2^-30 only in double (single would make it 1). The numerator of xc,
      // 1 + 2^-24, is a tie between two singles; divided by the double g it lies
      // just above the tie and rounds up to 1 + 2^-23. With g rounded to single, or
      // the numerator summed in single, xc would be 1.
      {"denominator kept in double", 1, 0x1p-14f, 1, -2, 0x1p-8f, 0x1.000002p+0f, -0x1.04p-9f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    conic_coefficients conic;
    set_conic(conic, c.A, c.B, c.C, c.D, c.E, 5.0f);
    float xc = -1.0f, yc = -1.0f;
    conic_centre(conic, &xc, &yc);
    if (std::isnan(c.xc)) EXPECT_TRUE(std::isnan(xc)) << xc;
    else EXPECT_EQ(xc, c.xc);
    if (std::isnan(c.yc)) EXPECT_TRUE(std::isnan(yc)) << yc;
    else EXPECT_EQ(yc, c.yc);
  }
}

TEST(ConicCentre, RecoversTheCentreOfAnOffsetRotatedEllipse) {
  conic_coefficients conic;
  ellipse_conic(conic, 2.0, 1.0, 0.3, 1.5, -0.5);
  float xc = 0.0f, yc = 0.0f;
  conic_centre(conic, &xc, &yc);
  EXPECT_NEAR(xc, 1.5f, 1e-5f);
  EXPECT_NEAR(yc, -0.5f, 1e-5f);
}

// ---- semi-axes and rotation ----

struct parameter_case {
  std::string name;
  float A, B, C, D, E, F;
  float a, b, rotation;  // expected bits (NaN: any not-a-number)
};

TEST(EllipseParameters, ExactCases) {
  const std::vector<parameter_case> cases = {
      {"unit circle", 1, 0, 1, 0, 0, -1, 1.0f, 1.0f, 0.0f},
      // A = C: no rotation whatever B is, and the turned coefficients are A, C, D, E.
      {"A = C with a cross term", 1, 0.5f, 1, 0, 0, -1, 1.0f, 1.0f, 0.0f},
      // T = 16/8 + 4/8 + 1 = 3.5, a = b = sqrt(1.75).
      {"A = C with offsets", 2, 3, 2, 4, -2, -1, 0x1.52a7fap+0f, 0x1.52a7fap+0f, 0.0f},
      // x^2/4 + y^2 = 1: B / (A - C) = -0, theta = -0, a = 2, b = 1.
      {"axis-aligned ellipse", 0.25f, 0, 1, 0, 0, -1, 2.0f, 1.0f, -0.0f},
      // T = -1 < 0: an ellipse with no real points.
      {"imaginary ellipse", 1, 0, 1, 0, 0, 1, nan_f, nan_f, 0.0f},
      // Precision of the quotients. B / (A - C) = 2 / -5 in single is
      // -0x1.99999ap-2, not -0.4; from the double -0.4 theta would be
      // -0x1.85a376p-3. T / A' is rounded to single before the root; the root of the
      // double quotient would give a = 0x1.a3303ep-1.
      {"quotients in single", 2, 2, 7, 1, 2, -1, 0x1.a3304p-1f, 0x1.a4449p-2f, -0x1.85a378p-3f},
      // A turned, offset ellipse with full-mantissa coefficients, from a
      // step-by-step single-precision emulation. Each alternative changes a bit:
      // A' as A*(c*c) + ... gives a = 0x1.e2f46p-1, C' so grouped 0x1.e2f464p-1, T in
      // double 0x1.e2f464p-1, the theta quotient in double a = 0x1.e2f462p-1 and
      // theta = 0x1.6310bep-2, the root of the double quotient b = 0x1.a0e41ap+0.
      {"turned ellipse, every step in its precision", 0x1.61f3fep-1f, 0x1.45ae38p-2f,
       0x1.3c1804p-2f, 0x1.d15388p-1f, -0x1.e861bp-5f, -0x1.346f02p-2f, 0x1.e2f466p-1f,
       0x1.a0e418p+0f, 0x1.6310cp-2f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    conic_coefficients conic;
    set_conic(conic, c.A, c.B, c.C, c.D, c.E, c.F);
    float a = -1.0f, b = -1.0f, rotation = -1.0f;
    determine_parameters(conic, &a, &b, &rotation);
    if (std::isnan(c.a)) EXPECT_TRUE(std::isnan(a)) << a;
    else EXPECT_EQ(a, c.a);
    if (std::isnan(c.b)) EXPECT_TRUE(std::isnan(b)) << b;
    else EXPECT_EQ(b, c.b);
    EXPECT_EQ(rotation, c.rotation);
    EXPECT_EQ(std::signbit(rotation), std::signbit(c.rotation));
  }
}

struct ellipse_geometry_case {
  std::string name;
  double a, b, theta, x0, y0;
};

TEST(EllipseParameters, RecoverRotatedOffsetEllipses) {
  const std::vector<ellipse_geometry_case> cases = {
      {"wide, turned 0.3", 2.0, 1.0, 0.3, 0.0, 0.0},
      {"wide, turned -0.6, offset", 3.0, 0.5, -0.6, 1.5, -0.5},
      {"tall, turned 0.2, offset", 0.75, 2.5, 0.2, -4.0, 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    conic_coefficients conic;
    ellipse_conic(conic, c.a, c.b, c.theta, c.x0, c.y0);
    float a = 0.0f, b = 0.0f, rotation = 0.0f;
    determine_parameters(conic, &a, &b, &rotation);
    EXPECT_NEAR(rotation, c.theta, 1e-5);
    EXPECT_NEAR(a, c.a, 1e-4 * c.a);
    EXPECT_NEAR(b, c.b, 1e-4 * c.b);
  }
}

// A - C = 2^-24 makes the single quotient B / (A - C) overflow to an infinity;
// atan gives +-pi/2 and theta is the single float nearest +-pi/4.
TEST(EllipseParameters, OverflowingQuotientGivesTheQuarterTurnBound) {
  const float signs[] = {1.0f, -1.0f};
  for (const float sign : signs) {
    SCOPED_TRACE(sign);
    conic_coefficients conic;
    set_conic(conic, 1, sign * 0x1p120f, 1 - 0x1p-24f, 0, 0, -1);
    float a = 0.0f, b = 0.0f, rotation = 0.0f;
    determine_parameters(conic, &a, &b, &rotation);
    EXPECT_EQ(rotation, sign * 0x1.921fb6p-1f);
  }
}

TEST(EllipseParameters, HyperbolaHasOneAxisNotANumber) {
  conic_coefficients conic;
  set_conic(conic, 1, 0, -1, 0, 0, -1);  // x^2 - y^2 = 1
  float a = 0.0f, b = 0.0f, rotation = 5.0f;
  determine_parameters(conic, &a, &b, &rotation);
  EXPECT_EQ(rotation, 0.0f);
  EXPECT_EQ(a, 1.0f);
  EXPECT_TRUE(std::isnan(b)) << b;
}

}  // namespace
}  // namespace arcseg
