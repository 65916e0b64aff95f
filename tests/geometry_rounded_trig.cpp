// The short forms of cos, sin and atan against the maths library, bit for bit in
// single precision: special values, arguments next to the multiples of pi/2,
// random arguments over the whole range, and arguments whose library result lies
// next to a midpoint between two singles (where the library itself is asked).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "common/kernel_choice.h"
#include "kernels/rounded_trig.h"
#include "reference_forms.h"

namespace {

using namespace arcseg;
using arcseg::rounded_trig_detail::rounds_alike;

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The bits of a product, except that a product of two values that are not
// numbers counts by its class alone: which operand's sign it carries follows the
// operand order the compiler picked at each place.
std::uint32_t product_bits(float product, double factor, double other) {
  return std::isnan(factor) && std::isnan(other) ? 0x7fc00000u : bits(product);
}

// Expects rounded_cos_sin and rounded_scaled_cos_sin at x to give the library's
// singles.
void expect_cos_sin(double x, double a, double b) {
  float c, s, px, py;
  rounded_cos_sin(x, &c, &s);
  ASSERT_EQ(bits(c), bits(static_cast<float>(std::cos(x)))) << "cos " << std::hexfloat << x;
  ASSERT_EQ(bits(s), bits(static_cast<float>(std::sin(x)))) << "sin " << std::hexfloat << x;
  rounded_scaled_cos_sin(a, b, x, &px, &py);
  ASSERT_EQ(product_bits(px, a, std::cos(x)),
            product_bits(static_cast<float>(a * std::cos(x)), a, std::cos(x)))
      << "a cos " << std::hexfloat << a << " " << x;
  ASSERT_EQ(product_bits(py, b, std::sin(x)),
            product_bits(static_cast<float>(b * std::sin(x)), b, std::sin(x)))
      << "b sin " << std::hexfloat << b << " " << x;
}

// rounded_atan (q >= 0) and rounded_half_atan (either sign) at q give the
// library's singles.
void expect_atan(double q) {
  ASSERT_EQ(bits(rounded_atan(q)), bits(static_cast<float>(std::atan(q)))) << std::hexfloat << q;
  for (double signed_q : {q, -q}) {
    ASSERT_EQ(bits(rounded_half_atan(signed_q)), bits(static_cast<float>(std::atan(signed_q) / 2.0)))
        << "half " << std::hexfloat << signed_q;
  }
}

std::vector<double> special_arguments() {
  std::vector<double> values = {0.0, -0.0, 1e-300, 4.9e-324, 0x1p-126, 0x1p-149, 1e-8, 1.0, 2.0,
                                1023.0, 1024.0, 1025.0, 1e6, 1e22, 1e300, inf, -inf, nan,
                                0x1.921fb6p+0, 0x1.921fb4p+0, 6.283182, 3.141591};
  // Singles next to the multiples of pi/2 up to 1024, where the reduced argument
  // is smallest.
  for (int k = -700; k <= 700; ++k) {
    float f = static_cast<float>(k * (M_PI / 2));
    for (int step = 0; step < 5; ++step) {
      values.push_back(f);
      values.push_back(-f);
      f = std::nextafter(f, inf);
    }
  }
  return values;
}

TEST(RoundedTrig, SpecialArgumentsGiveTheLibraryValues) {
  for (double x : special_arguments()) {
    for (double a : {1.0, 0.0, -3.5, 1e-300, 1e300, inf, nan, 0x1.fffffep127}) {
      expect_cos_sin(x, a, -a);
      if (HasFatalFailure()) return;
    }
    expect_atan(std::fabs(x));
    expect_atan(-std::fabs(x));
    if (HasFatalFailure()) return;
  }
}

TEST(RoundedTrig, RandomSingleArgumentsGiveTheLibraryValues) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<float> angle(-13.0f, 13.0f);
  std::uniform_real_distribution<double> axis(0.5, 3000.0);
  for (int i = 0; i < 1000000; ++i) {
    expect_cos_sin(angle(random), axis(random), axis(random));
    // Bit patterns of every non-negative single, all exponents alike.
    expect_atan(std::bit_cast<float>(static_cast<std::uint32_t>(random() & 0x7fffffffu)));
    if (HasFatalFailure()) return;
  }
}

// Arguments whose library results sit next to a midpoint make the short forms
// hand over to the library; among a few million singles there are dozens.
TEST(RoundedTrig, ResultsNextToAMidpointAreTheLibraryValues) {
  int cos_sin_cases = 0;
  int atan_cases = 0;
  for (std::uint32_t u = std::bit_cast<std::uint32_t>(0.5f); u < std::bit_cast<std::uint32_t>(0.5f) + 4000000u; ++u) {
    const double x = std::bit_cast<float>(u);
    if (!rounds_alike(std::cos(x)) || !rounds_alike(std::sin(x))) {
      ++cos_sin_cases;
      expect_cos_sin(x, 1.0, 1.0);
    }
    if (!rounds_alike(std::atan(x))) {
      ++atan_cases;
      expect_atan(x);
    }
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(cos_sin_cases, 20);
  EXPECT_GT(atan_cases, 10);
}

TEST(RoundedTrig, RoundsAlikeKnowsTheMidpoints) {
  const double one_ulp = 0x1p-52;  // at 1.0
  struct row {
    double value;
    bool alike;
  } rows[] = {
      {1.0, true},                            // a single itself
      {1.0 + 0x1p-24, false},                 // the midpoint above 1
      {1.0 + 0x1p-24 + 5000 * one_ulp, true}, // clear of it
      {1.0 + 0x1p-24 - 4000 * one_ulp, false},
      {0x1p-126, false},                      // single subnormal neighbourhood
      {0x1p-125, true},
      {0x1p127, false},                       // top binade: rounding may overflow
      {0.0, false},
      {inf, false},
      {nan, false},
  };
  for (const row& r : rows) EXPECT_EQ(rounds_alike(r.value), r.alike) << std::hexfloat << r.value;
}

}  // namespace

namespace {

// Many ellipse points at once (four lanes at a time with the wide kernels) give
// what one call at a time gives, lane by lane, whatever the lane count, under
// every kernel choice.
TEST(RoundedTrig, ManyPointsAtOnceMatchOneByOne) {
  const auto levels = arcseg_reference::kernel_levels();
  std::mt19937_64 random(5);
  std::uniform_real_distribution<float> angle(-1.0f, 13.0f);
  std::vector<float> t, x, y;
  for (int round = 0; round < 20000; ++round) {
    const int count = 1 + round % 37;
    t.resize(count);
    for (float& value : t) value = angle(random);
    if (round % 7 == 0) t[round % count] = static_cast<float>(nan);
    if (round % 11 == 0) t[round % count] = 3000.0f;
    if (round % 13 == 0) t[round % count] = 0.0f;
    const double a = round % 17 == 0 ? 0.0 : 1.0 + (random() % 100000) / 37.0;
    const double b = round % 19 == 0 ? inf : 1.0 + (random() % 100000) / 41.0;
    for (const auto& level : levels) {
      x.assign(count, -1.0f);
      y.assign(count, -1.0f);
      rounded_scaled_cos_sin_many(level.kernels, a, b, t.data(), count, x.data(), y.data());
      for (int k = 0; k < count; ++k) {
        float ex, ey;
        rounded_scaled_cos_sin(a, b, t[k], &ex, &ey);
        ASSERT_EQ(bits(x[k]), bits(ex)) << level.name << " round " << round << " lane " << k;
        ASSERT_EQ(bits(y[k]), bits(ey)) << level.name << " round " << round << " lane " << k;
      }
    }
  }
}

}  // namespace
