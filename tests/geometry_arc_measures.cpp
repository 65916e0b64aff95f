// Arc length, chain length and deviation of an ellipse arc against its chain.
//
// Reference values come from geometry (chord sums of a circle or an ellipse,
// distances from arc samples to straight chords) with tolerances well below the
// effect each test looks for. Where the count of chords or samples is decided by
// single-precision rounding of the running parameter, the count and the exact
// result were derived offline with a separate model in another language (double
// arithmetic rounded to single after every step the method rounds); the tests
// state the count and check the length it implies. Every measure is taken under
// each kernel choice, and all must give the same bits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "common/constants.h"
#include "common/kernel_choice.h"
#include "geometry/angles.h"
#include "geometry/arc_measures.h"
#include "geometry/working_points.h"

namespace arcseg {
namespace {

constexpr int direction_backward = travel_decreasing;  // from the last point to the first
constexpr int direction_forward = travel_increasing;   // from the first point to the last

// The kernel choices every measure is taken under: each must give the same bits.
const kernel_choice::level_t kernel_limits[] = {kernel_choice::plain, kernel_choice::narrow,
                                                kernel_choice::wide};

// One stretch's working points and, per kernel choice, a workspace of its own, so
// that every measure is taken under every choice and the results compared.
class ArcMeasures : public ::testing::Test {
 protected:
  ArcMeasures() {
    for (int k = 0; k < 3; ++k) work_[k].kernels = kernel_choice::at_most(kernel_limits[k]);
  }

  // Puts the chain into the working points, slots 1..n.
  void set_chain(std::initializer_list<std::pair<float, float>> chain) {
    points_.reserve(static_cast<int>(chain.size()));
    int i = 0;
    for (const auto& [x, y] : chain) {
      ++i;
      points_.x[i] = x;
      points_.y[i] = y;
    }
    points_.count = i;
  }

  // Points of the circle of radius 100 at the given parameters.
  void set_circle_100_chain(std::initializer_list<double> parameters) {
    points_.reserve(static_cast<int>(parameters.size()));
    int i = 0;
    for (double t : parameters) {
      ++i;
      points_.x[i] = static_cast<float>(100 * std::cos(t));
      points_.y[i] = static_cast<float>(100 * std::sin(t));
    }
    points_.count = i;
  }

  // Chain ends at parameters 0.5 and 1.0 of the ellipse with semi-axes a, b.
  void set_half_to_one_chain(double a, double b) {
    set_chain({{static_cast<float>(a * std::cos(0.5)), static_cast<float>(b * std::sin(0.5))},
               {static_cast<float>(a * std::cos(1.0)), static_cast<float>(b * std::sin(1.0))}});
  }

  // Arc length between the ends of the chain, the same bits under every kernel choice.
  float arc_length(double a, double b, int direction) {
    const arc_ends ends = end_parameters(points_, a, b, direction);
    const float length = compute_lgt(work_[0], a, b, ends);
    for (int k = 1; k < 3; ++k) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(compute_lgt(work_[k], a, b, ends)),
                std::bit_cast<std::uint32_t>(length))
          << "kernel choice " << k;
    }
    return length;
  }

  // Worst deviation of the arc between the ends of the chain, the same under every
  // kernel choice.
  worst_deviation deviation(double a, double b, int direction) {
    const arc_ends ends = end_parameters(points_, a, b, direction);
    const worst_deviation worst = compute_dev(points_, work_[0], a, b, ends);
    for (int k = 1; k < 3; ++k) {
      const worst_deviation other = compute_dev(points_, work_[k], a, b, ends);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(other.deviation), std::bit_cast<std::uint32_t>(worst.deviation))
          << "kernel choice " << k;
      EXPECT_EQ(other.segment, worst.segment) << "kernel choice " << k;
    }
    return worst;
  }

  working_points points_;
  arc_measure_workspace work_[3];
};

// The float k units in the last place above x (x positive).
float ulps_above(float x, int k) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits += static_cast<std::uint32_t>(k);
  float result;
  std::memcpy(&result, &bits, sizeof result);
  return result;
}

// Sum of `chords` chords of the ellipse (a cos t, b sin t) from t1 in steps of h.
double chord_sum(double a, double b, double t1, double h, int chords) {
  double sum = 0.0;
  for (int k = 0; k < chords; ++k) {
    const double ta = t1 + k * h;
    const double tb = ta + h;
    sum += std::hypot(a * std::cos(tb) - a * std::cos(ta), b * std::sin(tb) - b * std::sin(ta));
  }
  return sum;
}

// ---------------------------------------------------------------- arc length

using GeometryArcLength = ArcMeasures;

TEST_F(GeometryArcLength, EndPointsRecoverTheirParameters) {
  // The measures take t from the angle of (x / a, y / b); for this chain the
  // parameters come back as exactly 0.5 and 1.0.
  set_half_to_one_chain(2.0, 1.0);
  EXPECT_EQ(angle(0, 0, static_cast<float>(points_.x[1] / 2.0), points_.y[1]), 0.5f);
  EXPECT_EQ(angle(0, 0, static_cast<float>(points_.x[2] / 2.0), points_.y[2]), 1.0f);
  // Forward the arc runs from the first point to the last; backward the ends are
  // exchanged and the lower one, now t2, wraps by the method's full turn, added in
  // double and rounded once (0.5 + 6.283182 = 6.783182).
  const arc_ends forward = end_parameters(points_, 2.0, 1.0, direction_forward);
  EXPECT_EQ(forward.t1, 0.5f);
  EXPECT_EQ(forward.t2, 1.0f);
  const arc_ends backward = end_parameters(points_, 2.0, 1.0, direction_backward);
  EXPECT_EQ(backward.t1, 1.0f);
  EXPECT_EQ(backward.t2, static_cast<float>(0.5 + full_turn));
  // Only the decreasing direction exchanges the ends.
  const arc_ends other = end_parameters(points_, 2.0, 1.0, 0);
  EXPECT_EQ(other.t1, 0.5f);
  EXPECT_EQ(other.t2, 1.0f);
}

struct ArcCase {
  const char* name;
  double a, b;
  int direction;
  int chords;   // chord count decided by rounding of the running t
  double span;  // t2 - t1 in exact arithmetic of the single-precision ends
  float exact;  // exact result of the offline model
};

TEST_F(GeometryArcLength, HalfToOneInBothDirections) {
  // Forward the arc runs 0.5 .. 1.0. The step rounds to 0.025000000373, and the
  // running t in single precision is 0x1.fffff0p-1, below 1.0, after twenty steps, so a
  // twenty-first chord is taken: the length is about 21/20 of the arc (0.525, not
  // 0.5). Backward the ends are exchanged and the end wraps by the method's full
  // turn: 1.0 .. 6.783182, a span of 5.783182 in twenty chords.
  const double long_span = static_cast<double>(static_cast<float>(0.5 + full_turn)) - 1.0;
  const ArcCase cases[] = {
      {"unit circle forward, 21 chords", 1, 1, direction_forward, 21, 0.5, 0x1.0ccaf0p-1f},
      {"unit circle backward, 20 chords", 1, 1, direction_backward, 20, long_span,
       0x1.70d5f0p+2f},
      // Radius 10: the products a cos t, b sin t are formed in double; products
      // in single would give ...ac and ...6c.
      {"circle radius 10 forward, 21 chords", 10, 10, direction_forward, 21, 0.5,
       0x1.4ffdb0p+2f},
      {"circle radius 10 backward, 20 chords", 10, 10, direction_backward, 20, long_span,
       0x1.cd0b6ap+5f},
      {"ellipse 2 x 1 forward, 21 chords", 2, 1, direction_forward, 21, 0.5, 0x1.a1a2b0p-1f},
      {"ellipse 2 x 1 backward, 20 chords", 2, 1, direction_backward, 20, long_span,
       0x1.1c5544p+3f},
  };
  for (const ArcCase& c : cases) {
    SCOPED_TRACE(c.name);
    set_half_to_one_chain(c.a, c.b);
    const double t1 = c.direction == direction_forward ? 0.5 : 1.0;
    const double h = static_cast<float>(c.span / arc_length_chords);
    const float length = arc_length(c.a, c.b, c.direction);
    // Geometry: chords of the nominal step, as many as the rounding allows. One
    // chord more or fewer moves the result by about 5 %.
    EXPECT_NEAR(length, chord_sum(c.a, c.b, t1, h, c.chords), 2e-5 * c.span * c.a);
    EXPECT_EQ(length, c.exact);
  }
}

TEST_F(GeometryArcLength, ChordCountOnACircleOfRadiusTen) {
  // From (10, 0) at t1 = 0 to a pixel on the circle. To (6, 8), t2 = 0.9272952:
  // twenty steps of 0.046364762 carry t past t2, 20 chords, 9.2721 (the arc is
  // 9.2730). To (0, 10), t2 = 1.5707955: after twenty steps of 0.078539774 the
  // running t is two ulps below t2, so a 21st chord ends a whole step beyond:
  // 16.489, not 15.704.
  struct Case {
    const char* name;
    float x_last, y_last;
    float t2;
    int chords;
  };
  const Case cases[] = {
      {"to (6, 8): 20 chords", 6, 8, 0x1.dac670p-1f, 20},
      {"to (0, 10): 21 chords", 0, 10, 1.5707955f, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_chain({{10, 0}, {c.x_last, c.y_last}});
    ASSERT_EQ(angle(0, 0, c.x_last / 10, c.y_last / 10), c.t2);
    const float length = arc_length(10.0, 10.0, direction_forward);
    const double h = static_cast<float>(static_cast<double>(c.t2) / arc_length_chords);
    EXPECT_NEAR(length, c.chords * 20 * std::sin(h / 2), 1e-4);
  }
}

TEST_F(GeometryArcLength, SpanFormedInSingle) {
  // Ends at t1 = 0.033321 and t2 = 1.8157732 (the quotients x / 30, y / 30 of
  // (30, 1) and (-1, 4)): t2 - t1 is not a single float, so its rounding to single
  // before the division by 20 matters. Step 0x1.6d0bd4p-4 gives ...a2 in 20
  // chords; the span kept in double would give the step ...d6 and the length ...a4.
  set_chain({{30, 1}, {-1, 4}});
  ASSERT_EQ(angle(0, 0, 1, static_cast<float>(1 / 30.0)), 0x1.10f732p-5f);
  ASSERT_EQ(angle(0, 0, static_cast<float>(-1 / 30.0), static_cast<float>(4 / 30.0)),
            0x1.d0d684p+0f);
  const float length = arc_length(30.0, 30.0, direction_forward);
  EXPECT_NEAR(length, 20 * 60 * std::sin(0x1.6d0bd4p-4 / 2), 1e-4);
  EXPECT_EQ(length, 0x1.aba5a2p+5f);
}

// ---------------------------------------------------------------- chain length

struct PolyCase {
  const char* name;
  std::initializer_list<std::pair<float, float>> chain;
  float expected;
};

using GeometryPolyLength = ArcMeasures;

TEST_F(GeometryPolyLength, ChainLengths) {
  const PolyCase cases[] = {
      {"3-4-5 then vertical", {{0, 0}, {3, 4}, {3, 10}}, 11.0f},
      {"single point", {{4, 4}}, 0.0f},
      {"repeated point", {{4, 4}, {4, 4}}, 0.0f},
      // sqrt(2) + sqrt(37) = 7.4969761: each addition is formed in double and
      // rounded once, giving ...74; adding single-precision roots would give ...76.
      {"running sum rounded once per chord", {{0, 0}, {1, 1}, {2, 7}}, 0x1.dfce74p+2f},
      // The sum of squares 18018009 is rounded to single (18018008) before the root:
      // ...32; a sum kept in double would give ...34.
      {"sum of squares in single", {{0, 0}, {3000, 3003}}, 0x1.094c32p+12f},
  };
  for (const PolyCase& c : cases) {
    SCOPED_TRACE(c.name);
    set_chain(c.chain);
    for (auto& work : work_) EXPECT_EQ(compute_poly_lgt(points_, work), c.expected);
  }
}

// ---------------------------------------------------------------- deviation

// Pixels exactly on the circle of radius 25 (integer Pythagorean points). The
// last chord, (20, 15) - (0, 25), spans parameters 0.6435 .. 1.5708 and lies at
// 50 / sqrt(5) from the centre, on the line x + 2 y = 50.
class GeometryDeviation : public ArcMeasures {
 protected:
  void set_circle_chain() { set_chain({{25, 0}, {24, 7}, {20, 15}, {0, 25}}); }
};

TEST_F(GeometryDeviation, PixelsOnTheEllipseStillDeviate) {
  // Forward: samples at k * 0.15707955. The worst is the eighth (k = 7, t =
  // 1.0995569), nearest the last chord: its distance from that chord is
  // (25 (cos t + 2 sin t) - 50) / sqrt(5) = 2.6386. Every pixel is on the circle,
  // yet the deviation is clearly non-zero, because it runs from the arc samples to
  // the chords.
  set_circle_chain();
  const worst_deviation worst = deviation(25.0, 25.0, direction_forward);
  const double t = 7 * static_cast<double>(static_cast<float>(quarter_turn_d / deviation_steps));
  const double expected = (25 * (std::cos(t) + 2 * std::sin(t)) - 50) / std::sqrt(5.0);
  EXPECT_NEAR(worst.deviation, expected, 1e-4);
  EXPECT_GT(worst.deviation, 2.5f);
  EXPECT_EQ(worst.segment, 3);
}

TEST_F(GeometryDeviation, BackwardRunsTheLongWayRound) {
  // Backward: 1.5707955 .. 6.283182 through the third quadrant. The worst sample
  // is the sixth (k = 5, t = 3.9269895, near (-17.68, -17.68)); its nearest chain
  // segment is the last one, at 46.078 (the end pixels are 46.19 away).
  set_circle_chain();
  const worst_deviation worst = deviation(25.0, 25.0, direction_backward);
  const double h = static_cast<float>((full_turn - quarter_turn_d) / deviation_steps);
  const double t = static_cast<double>(1.5707955f) + 5 * h;
  const double expected = (50 - 25 * (std::cos(t) + 2 * std::sin(t))) / std::sqrt(5.0);
  EXPECT_NEAR(worst.deviation, expected, 1e-3);
  EXPECT_EQ(worst.segment, 3);
}

TEST_F(GeometryDeviation, TenStepsBetweenSamples) {
  // Chords 0 .. 0.3 and 0.3 .. 1.0 of the circle of radius 100; samples every
  // 0.1. The second chord's midpoint 0.65 falls between samples, so the worst
  // samples are 0.05 from it: 100 (cos 0.05 - cos 0.35) = 5.9378. Twenty steps
  // would sample the midpoint itself, 100 (1 - cos 0.35) = 6.0627.
  set_circle_100_chain({0.0, 0.3, 1.0});
  const worst_deviation worst = deviation(100.0, 100.0, direction_forward);
  EXPECT_NEAR(worst.deviation, 100 * (std::cos(0.05) - std::cos(0.35)), 1e-3);
  EXPECT_EQ(worst.segment, 2);
}

TEST_F(GeometryDeviation, NoSampleBeyondTheEnd) {
  // A fine chain, pixels every 0.04 from 0 to 1.0 on the circle of radius 100:
  // the samples inside the arc are at most the sagitta of one chord, 100 (1 -
  // cos 0.02) = 0.02, from it. A sample past the end (t = 1.1) would be 10 away.
  set_circle_100_chain({0.00, 0.04, 0.08, 0.12, 0.16, 0.20, 0.24, 0.28, 0.32,
                        0.36, 0.40, 0.44, 0.48, 0.52, 0.56, 0.60, 0.64, 0.68,
                        0.72, 0.76, 0.80, 0.84, 0.88, 0.92, 0.96, 1.00});
  EXPECT_NEAR(deviation(100.0, 100.0, direction_forward).deviation, 100 * (1 - std::cos(0.02)), 1e-4);
}

TEST_F(GeometryDeviation, AFarSampleKeepsTheSegmentOfTheSamplesBefore) {
  // An ellipse 10^7 long and 1 high; the chain runs from near its top, (0.5, 1),
  // across to (-0.5, 1) and down to (-0.3, -1), so the arc sampled runs from about
  // pi / 2 to 3 pi / 2. The first sample, (5.2, 1), lies near segment 1; every
  // later one lies millions of pixels out, nearer no segment than 1000000. The
  // second raises the deviation to 1000000, and its segment is the one carried
  // over from the first sample, not none.
  set_chain({{0.5f, 1.0f}, {-0.5f, 1.0f}, {-0.3f, -1.0f}});
  const worst_deviation worst = deviation(1e7, 1.0, direction_forward);
  EXPECT_EQ(worst.deviation, 1000000.0f);
  EXPECT_EQ(worst.segment, 1);
}

TEST_F(GeometryDeviation, FirstOfEquallyNearSegmentsWins) {
  // The chain runs (25, 0) - (24, 7) twice: segments 1 and 3 are the same and give
  // identical distances to every sample (segment 2, the reverse, rotates the other
  // way and rounds differently). The worst sample is the arc midpoint,
  // 25 (1 - cos(atan(7 / 24) / 2)) = 0.2513 from the chord; segment 1 is reported.
  set_chain({{25, 0}, {24, 7}, {25, 0}, {24, 7}});
  const worst_deviation worst = deviation(25.0, 25.0, direction_forward);
  EXPECT_NEAR(worst.deviation, 25 * (1 - std::cos(std::atan(7.0 / 24.0) / 2)), 1e-4);
  EXPECT_EQ(worst.segment, 1);
}

// Nothing of one measure carries over to the next through the workspace: after a
// far arc on a long chain (semi-axes of 2e6: every sample farther than 1000000,
// the nearest segments searched through the runs of the chain's index), the circle
// arc on its four-pixel chain measures as on fresh workspaces.
TEST_F(GeometryDeviation, NothingCarriesOverBetweenMeasures) {
  set_circle_chain();
  const worst_deviation fresh = deviation(25.0, 25.0, direction_forward);
  ASSERT_LT(fresh.deviation, 3.0f);

  points_.reserve(400);
  for (int i = 1; i <= 400; ++i) {
    points_.x[i] = static_cast<float>(i);
    points_.y[i] = static_cast<float>(i % 3);
  }
  points_.count = 400;
  const worst_deviation far = deviation(2e6, 2e6, direction_forward);
  ASSERT_EQ(far.deviation, far_distance);

  set_circle_chain();
  const worst_deviation again = deviation(25.0, 25.0, direction_forward);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(again.deviation), std::bit_cast<std::uint32_t>(fresh.deviation));
  EXPECT_EQ(again.segment, fresh.segment);
  EXPECT_EQ(again.segment, 3);
}

TEST_F(GeometryDeviation, FarArcKeepsTheInitialNearestAndIndexZero) {
  // Semi-axes of 1e8 put every sample further than 1000000 from the chain: no
  // segment is ever nearer, each sample keeps 1000000, the first raises the
  // deviation to it, and the index is the initial 0.
  set_chain({{1, 0}, {0.7f, 0.7f}, {0, 1}});
  const worst_deviation worst = deviation(1e8, 1e8, direction_forward);
  EXPECT_EQ(worst.deviation, far_distance);
  EXPECT_EQ(worst.segment, 0);
}

// ---------------------------------------------------------------- loop ends
//
// The loops step t in single precision and test t <= t2 after the step. Where the
// step leaves t unchanged they end after that iteration; these would not return
// otherwise (CTest's timeout bounds them if that is broken).

using GeometryLoopEnd = ArcMeasures;

TEST_F(GeometryLoopEnd, EqualEndParameters) {
  // A closed chain on the ellipse 5 x 3: first and last point are both at t = 0,
  // the step is 0. One zero-length chord; one sample at (5, 0), which lies on the
  // chain, so the deviation stays 0 and no segment is reported (index 0).
  set_chain({{5, 0}, {0, 3}, {-5, 0}, {5, 0}});
  for (int direction : {direction_forward, direction_backward}) {
    SCOPED_TRACE(direction);
    const arc_ends ends = end_parameters(points_, 5.0, 3.0, direction);
    EXPECT_EQ(ends.t1, 0.0f);
    EXPECT_EQ(ends.t2, 0.0f);
    EXPECT_EQ(arc_length(5.0, 3.0, direction), 0.0f);

    const worst_deviation worst = deviation(5.0, 3.0, direction);
    EXPECT_EQ(worst.deviation, 0.0f);
    EXPECT_EQ(worst.segment, 0);
  }
}

// Ends of the unit-circle arc a few ulps apart: the first point is (1, y1) with
// y1 = 0.001f, at t1 = atan(y1) = 0x1.0624d8p-10 (one ulp there is 2^-33); each
// ulp added to y moves t2 by one ulp (derived offline). The arc length on the unit
// circle is then sum |delta sin t| = the distance the running t travels.
constexpr float y_first = 0x1.0624dep-10f;  // 0.001f
constexpr double ulp_near_t1 = 0x1p-33;

TEST_F(GeometryLoopEnd, StepTooSmallToMoveT) {
  // A span of 3 ulps: the step is 0.15 ulp, so t + step == t. The length is one
  // chord of length 0, and the deviation one sample.
  set_chain({{1, y_first}, {1, ulps_above(y_first, 3)}});
  const float t1 = angle(0, 0, 1, y_first);
  ASSERT_EQ(t1, 0x1.0624d8p-10f);
  ASSERT_EQ(angle(0, 0, 1, ulps_above(y_first, 3)), ulps_above(t1, 3));

  EXPECT_EQ(arc_length(1.0, 1.0, direction_forward), 0.0f);

  const worst_deviation worst = deviation(1.0, 1.0, direction_forward);
  // The single sample (cos t1, sin t1) lies beside the vertical segment x = 1,
  // 1 - cos t1 = 5e-7 away; cos t1 is rounded to single, whose spacing just
  // below 1 is 6e-8.
  EXPECT_NEAR(worst.deviation, 1.0 - std::cos(static_cast<double>(t1)), 6e-8);
  EXPECT_EQ(worst.segment, 1);
}

TEST_F(GeometryLoopEnd, FewUlpSpansAreNotCappedNearTwenty) {
  // Span 29 ulps: the step is 1.45 ulp, each addition rounds to one ulp, and t
  // passes t2 only after 30 steps: 30 chords, the arc length 30 ulps. A loop
  // capped at 21 chords would stop at 21 ulps.
  // Span 14 ulps: the step is 0.7 ulp, again one ulp per step: 15 chords.
  struct Case {
    const char* name;
    int span_ulps;
    int chords;
  };
  const Case cases[] = {{"29 ulps, 30 chords", 29, 30}, {"14 ulps, 15 chords", 14, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_chain({{1, y_first}, {1, ulps_above(y_first, c.span_ulps)}});
    EXPECT_EQ(arc_length(1.0, 1.0, direction_forward), static_cast<float>(c.chords * ulp_near_t1));
  }
}

}  // namespace
}  // namespace arcseg
