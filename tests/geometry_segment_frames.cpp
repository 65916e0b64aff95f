// Frames of many segments at once against the plain frame under the maths
// library (prepare_segment_frame_with<library_maths>: the library's atan, cos and
// sin), bit for bit; and two angles side by side against angle() one by one.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "common/kernel_choice.h"
#include "geometry/angles.h"
#include "geometry/maths_policy.h"
#include "kernels/segment_frames.h"

namespace {

using namespace arcseg;

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

TEST(SegmentFrames, ManyAtOnceMatchTheStraightforwardFrames) {
  // The many-at-once form runs only with the wide kernels.
  if (!kernel_choice::fastest().use_wide()) GTEST_SKIP() << "no 256-bit vectors on this processor";
  std::mt19937 random(3);
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  long compared = 0;
  long ordinary = 0;           // segments between points of the first three kinds
  long ordinary_left_over = 0;
  std::vector<float> x, y, c, s, far_u, far_v;
  std::vector<unsigned char> done;
  for (int chain = 0; chain < 40000; ++chain) {
    const int count = 1 + chain % 37;
    x.resize(count + 1);
    y.resize(count + 1);
    for (int k = 0; k <= count; ++k) {
      switch ((chain + k) % 6) {
        case 0:  // pixel steps of a chain, turned and shifted as a fit does
          x[k] = static_cast<float>(k * 0.9987 + uniform(-0.1, 0.1));
          y[k] = static_cast<float>(k * 0.0512 + uniform(-0.1, 0.1));
          break;
        case 1:  // axis directions and repeats: vertical, horizontal, zero length
          x[k] = static_cast<float>(std::round(uniform(-3, 3)));
          y[k] = static_cast<float>(std::round(uniform(-3, 3)));
          break;
        case 2:  // anywhere, any direction
          x[k] = static_cast<float>(uniform(-500, 500));
          y[k] = static_cast<float>(uniform(-500, 500));
          break;
        case 3:  // tiny and huge differences
          x[k] = static_cast<float>(uniform(-1, 1) * std::pow(10.0, uniform(-30, 30)));
          y[k] = static_cast<float>(uniform(-1, 1) * std::pow(10.0, uniform(-30, 30)));
          break;
        case 4:  // normalised working points
          x[k] = static_cast<float>(uniform(-0.2, 0.2));
          y[k] = static_cast<float>(uniform(-0.2, 0.2));
          break;
        default:  // now and then a value that is not finite
          x[k] = chain % 23 == 0 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(uniform(-9, 9));
          y[k] = chain % 29 == 0 ? std::numeric_limits<float>::infinity() : static_cast<float>(uniform(-9, 9));
          break;
      }
    }
    c.assign(count, -7.0f);
    s.assign(count, -7.0f);
    far_u.assign(count, -7.0f);
    far_v.assign(count, -7.0f);
    done.assign(count, 2);
    // Every other chain has its length summed alongside: segment by segment in
    // order, each sum of squares in single, its root and each addition in double,
    // the sum rounded to single after every segment.
    const bool measured = chain % 2 == 1;
    float length = 0.0f;
    prepare_segment_frames(x.data(), y.data(), count, c.data(), s.data(), far_u.data(), far_v.data(),
                           done.data(), measured ? &length : nullptr);
    if (measured) {
      float expected = 0.0f;
      for (int k = 0; k < count; ++k) {
        const float ex = x[k + 1] - x[k];
        const float ey = y[k + 1] - y[k];
        expected = static_cast<float>(static_cast<double>(expected) + std::sqrt(static_cast<double>(ex * ex + ey * ey)));
      }
      ASSERT_EQ(bits(length), bits(expected)) << "chain " << chain;
    }
    for (int k = 0; k < count; ++k) {
      ASSERT_LE(done[k], 1);
      const bool plain = (chain + k) % 6 <= 1;
      ordinary += plain;
      if (done[k] == 0) {
        ordinary_left_over += plain;
        continue;
      }
      segment_frame reference;
      prepare_segment_frame_with<library_maths>(&reference, x[k], y[k], x[k + 1], y[k + 1]);
      ASSERT_EQ(bits(c[k]), bits(reference.c)) << "chain " << chain << " segment " << k;
      ASSERT_EQ(bits(s[k]), bits(reference.s)) << "chain " << chain << " segment " << k;
      ASSERT_EQ(bits(far_u[k]), bits(reference.far_u)) << "chain " << chain << " segment " << k;
      ASSERT_EQ(bits(far_v[k]), bits(reference.far_v)) << "chain " << chain << " segment " << k;
      ++compared;
    }
  }
  EXPECT_GT(compared, 400000);
  // Only values that are not finite, or out of the short forms' ranges, or next to
  // a midpoint are left to the one-at-a-time form: of ordinary segments, almost none.
  EXPECT_GT(ordinary, 100000);
  EXPECT_LT(ordinary_left_over, ordinary / 1000);
}

// Two angles side by side are the angles one by one, under every kernel choice:
// ordinary vectors, the axis directions, the zero vector, tiny and huge
// quotients, values that are not finite.
TEST(SegmentFrames, TwoAnglesSideBySideAreTheAnglesOneByOne) {
  const kernel_choice levels[] = {kernel_choice::at_most(kernel_choice::plain),
                                  kernel_choice::at_most(kernel_choice::narrow), kernel_choice::fastest()};
  std::mt19937 random(8);
  auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, -1e-30f, 1e30f, nan, inf, -inf};
  auto coordinate = [&](int kind) {
    switch (kind % 4) {
      case 0: return static_cast<float>(uniform(-2, 2));
      case 1: return static_cast<float>(std::round(uniform(-2, 2)));
      case 2: return special[static_cast<std::size_t>(random() % std::size(special))];
      default: return static_cast<float>(uniform(-1, 1) * std::pow(10.0, uniform(-20, 20)));
    }
  };
  for (int pair = 0; pair < 200000; ++pair) {
    const float dx[2] = {coordinate(pair), coordinate(pair / 4)};
    const float dy[2] = {coordinate(pair / 16), coordinate(pair / 64)};
    for (const kernel_choice& kernels : levels) {
      float out[2] = {-7.0f, -7.0f};
      angles_of_two(kernels, dx, dy, out);
      for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(bits(out[k]), bits(angle(0.0f, 0.0f, dx[k], dy[k]))) << "pair " << pair << " lane " << k;
      }
    }
  }
}

}  // namespace
