// Angles, point distances and point-to-segment distances.
//
// Expected values are exact where geometry makes them exact (axis directions,
// 3-4-5 triangles). Where single-precision rounding decides the last bit, the
// expected bit pattern is written as a hex float; those patterns were derived
// offline with a separate model in another language (double arithmetic with
// explicit rounding to single after every step the method rounds), together with
// the pattern a wrong precision choice would give, so each such row fails if a
// step is done in the other precision.
#include <gtest/gtest.h>

#include <cmath>

#include "common/constants.h"
#include "geometry/angles.h"

namespace arcseg {
namespace {

struct AngleCase {
  const char* name;
  float x1, y1, x2, y2;
  float expected;
};

TEST(GeometryAngle, TableOfDirections) {
  const AngleCase cases[] = {
      {"positive x-axis", 0, 0, 1, 0, 0.0f},
      {"positive y-axis is the method's quarter turn", 0, 0, 0, 1, 1.5707955f},
      {"negative x-axis is the method's half turn", 0, 0, -1, 0, 3.141591f},
      // 6.283182 - 1.5707955 formed in double, rounded once.
      {"negative y-axis", 0, 0, 0, -1, 0x1.2d97bep+2f},
      {"zero vector counts as vertical", 0, 0, 0, 0, 1.5707955f},
      {"zero vector away from the origin", 7, -2, 7, -2, 1.5707955f},
      // 6.283182 - atan(1) = 5.4977837...
      {"fourth quadrant diagonal", 0, 0, 1, -1, 0x1.5fdbb0p+2f},
      // Just below the x-axis the full turn itself comes out, never a value under it.
      {"just below the positive x-axis", 0, 0, 1, -1e-8f, 6.283182f},
      // Further below, the result does move under the full turn.
      {"slightly more below the x-axis", 0, 0, 1, -1e-6f, 0x1.921fa4p+2f},
      // 3.141591 - atan(4/3) = 2.2142958; second quadrant.
      {"second quadrant 3-4-5", 0, 0, -3, 4, 0x1.1b6e0cp+1f},
      // Third quadrant, away from the origin: 3.141591 + atan(1) formed in double
      // gives ...794; adding in single (3.141591f + base) would give ...796.
      {"third quadrant sum in double", 2, 3, 1, 2, 0x1.f6a794p+1f},
      // atan(2/5): the quotient rounded to single gives ...378; a quotient kept in
      // double would give ...376.
      {"quotient in single", 0, 0, 5, 2, 0x1.85a378p-2f},
  };
  for (const AngleCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(angle(c.x1, c.y1, c.x2, c.y2), c.expected);
  }
}

TEST(GeometryAngle, FullTurnIsTheUpperBound) {
  // No direction below the x-axis, however slight, gives a negative angle or one
  // above the full turn.
  const float full = static_cast<float>(full_turn);
  for (float dy = -1e-3f; dy < 0.0f; dy *= 0.5f) {
    const float t = angle(0, 0, 1, dy);
    EXPECT_GT(t, 0.0f) << "dy " << dy;
    EXPECT_LE(t, full) << "dy " << dy;
  }
}

struct DistanceCase {
  const char* name;
  float x1, y1, x2, y2;
  float expected_euclid;
  float expected_distance;
};

TEST(GeometryDistance, SinglePrecisionAgainstDoublePrecision) {
  const DistanceCase cases[] = {
      {"3-4-5 triangle", 1, 1, 4, 5, 5.0f, 5.0f},
      {"arguments in either order", 4, 5, 1, 1, 5.0f, 5.0f},
      {"same point", -2, 9, -2, 9, 0.0f, 0.0f},
      // 3000^2 + 3003^2 = 18018009 is not a single float: euclid rounds the sum to
      // 18018008 before the root and so lands one ulp below the double result
      // sqrt(18018009) = 4244.7625375.
      {"sum of squares beyond single precision", 0, 0, 3000, 3003, 0x1.094c32p+12f,
       0x1.094c34p+12f},
  };
  for (const DistanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(euclid(c.x1, c.y1, c.x2, c.y2), c.expected_euclid);
    EXPECT_EQ(distance(c.x1, c.y1, c.x2, c.y2), c.expected_distance);
  }
}

TEST(GeometryDistance, DoubleArgumentsAreNotRoundedFirst) {
  // 100000001 is not a single float: rounded to single first, both ends would be
  // 1e8 and the distance 0.
  EXPECT_EQ(distance(1e8 + 1.0, 0.0, 1e8, 0.0), 1.0f);
  EXPECT_EQ(distance(0.0, 1e8 + 1.0, 0.0, 1e8), 1.0f);
}

struct SegmentCase {
  const char* name;
  float px, py, x1, y1, x2, y2;
  float expected;
};

TEST(GeometryDistanceToSegment, PointToSegment) {
  const SegmentCase cases[] = {
      {"beside the segment", 5, 3, 0, 0, 10, 0, 3.0f},
      {"beside the segment, other side", 5, -3, 0, 0, 10, 0, 3.0f},
      {"before the near end", -3, 4, 0, 0, 10, 0, 5.0f},
      {"beyond the far end", 13, 4, 0, 0, 10, 0, 5.0f},
      // Just outside the ends the end point, not the line, is nearest (0.75-1-1.25).
      {"just before the near end", -0.75f, 1, 0, 0, 10, 0, 1.25f},
      {"just beyond the far end", 10.75f, -1, 0, 0, 10, 0, 1.25f},
      {"on the segment", 7, 0, 0, 0, 10, 0, 0.0f},
      {"segment traversed backwards", 13, 4, 10, 0, 0, 0, 5.0f},
      {"zero-length segment", 5, 6, 2, 2, 2, 2, 5.0f},
      // 1/sqrt(2) = 0.70710678 rounded to single.
      {"diagonal segment", 0, 1, 0, 0, 1, 1, 0x1.6a09e6p-1f},
      // sqrt(2) = 1.4142136 in exact geometry; the rotation uses the method's full
      // turn 6.283182 (below 2 pi), which tilts it by about 3.5e-6 rad and moves
      // the result to 1.4142236.
      {"fourth-quadrant segment", 3, -1, 0, 0, 4, -4, 0x1.6a0a8ep+0f},
  };
  for (const SegmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(distance_to_segment(c.px, c.py, c.x1, c.y1, c.x2, c.y2), c.expected);
  }
}

TEST(GeometryDistanceToSegment, ZeroLengthSegmentIsDistanceToItsPoint) {
  // The quarter turn is not exactly pi/2, so the rotation of a zero-length
  // segment is slightly off; the result is the point distance up to rounding.
  EXPECT_NEAR(distance_to_segment(10, -7, -2, 2, -2, 2), 15.0f, 1e-5f);  // 9-12-15 triangle
}

}  // namespace
}  // namespace arcseg
