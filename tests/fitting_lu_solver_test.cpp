// Crout LU decomposition with row-scaled pivoting and its substitution: the
// exchange record, the parity, singularity detection, the zero-pivot nudge and the
// single-precision inner sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/kernel_choice.h"
#include "fitting/lu_solver.h"
#include "kernels/lu_side_by_side.h"
#include "reference_forms.h"

namespace arcseg {
namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float two_24 = 16777216.0f;

// Loads rows[0..n-1] into the 1-based block; row 0 and column 0 get a marker so
// that any write to them shows.
void load(lu_matrix& a, const std::vector<std::vector<float>>& rows) {
  for (auto& row : a)
    for (float& v : row) v = -777.0f;
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j) a[i + 1][j + 1] = rows[i][j];
}

std::vector<std::vector<float>> identity5() {
  std::vector<std::vector<float>> rows(5, std::vector<float>(5, 0.0f));
  for (int i = 0; i < 5; ++i) rows[i][i] = 1.0f;
  return rows;
}

void expect_untouched_border(const lu_matrix& a) {
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(a[0][k], -777.0f) << "row 0, column " << k;
    EXPECT_EQ(a[k][0], -777.0f) << "row " << k << ", column 0";
  }
}

// ---- decompositions that succeed ----

struct decomposition_case {
  std::string name;
  std::vector<std::vector<float>> rows;  // n x n
  std::vector<int> pivot_rows;           // 1..n
  float parity;
  std::vector<float> b;                  // right-hand side, or empty
  std::vector<float> solution;           // expected solution of the original system
};

std::vector<decomposition_case> decomposition_cases() {
  std::vector<decomposition_case> cases;
  cases.push_back({"identity", identity5(), {1, 2, 3, 4, 5}, 1.0f,
                   {3.0f, -2.0f, 0.5f, 7.0f, -0.25f}, {3.0f, -2.0f, 0.5f, 7.0f, -0.25f}});

  // Column 1 candidates 1 and 2 with scales 1 and 1/2 weigh 1 and 1: the tie goes
  // to row 2, so rows 1 and 2 are exchanged once.
  auto single = identity5();
  single[0] = {1, 0, 0, 0, 0};
  single[1] = {2, 1, 0, 0, 0};
  cases.push_back({"single exchange in column 1", single, {2, 2, 3, 4, 5}, -1.0f,
                   {1.0f, 3.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.0f, 0.0f}});

  // Two equal rows: column 1 ties to row 2; in column 2 every candidate is zero,
  // so all tie and row 5 comes in; two exchanges leave the parity at +1.
  auto twins = identity5();
  twins[0] = {1, 1, 0, 0, 0};
  twins[1] = {1, 1, 0, 0, 0};
  cases.push_back({"two equal rows", twins, {2, 5, 3, 4, 5}, 1.0f, {}, {}});

  // Every column-1 entry not a number: no weight compares >= 0, so no exchange
  // happens anywhere and the record stays the identity.
  auto nan_column = identity5();
  nan_column[0] = {nan_f, 1, 0, 0, 0};
  for (int i = 1; i < 5; ++i) nan_column[i][0] = nan_f;
  cases.push_back({"column of not-a-number", nan_column, {1, 2, 3, 4, 5}, 1.0f, {}, {}});

  // Scales 1/8, 1/4, 1/2 (from the diagonal on). Column 1 weighs 1/8, 2, 1: row 2
  // comes in and row 1, now in row 2, takes its scale 1/8 along. Column 2 then
  // weighs 1/8 * 8 = 1 against 1/2 * 2 = 1, a tie that goes to row 3. Had row 2
  // kept the scale 1/4 it would weigh 2 and stay.
  cases.push_back({"scale follows the exchanged row",
                   {{-1, 8, 0}, {8, 0, 4}, {-2, 2, 2}},
                   {2, 3, 3},
                   1.0f,
                   {7.0f, 12.0f, 2.0f},
                   {1.0f, 1.0f, 1.0f}});
  return cases;
}

TEST(LuDecomposition, ExchangeRecordParityAndSolution) {
  for (const auto& c : decomposition_cases()) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.rows.size());
    lu_matrix a;
    load(a, c.rows);
    int pivot_rows[6] = {-1, -1, -1, -1, -1, -1};
    float parity = 0.0f;
    EXPECT_TRUE(ludcmp(a, n, pivot_rows, &parity));
    EXPECT_EQ(parity, c.parity);
    for (int j = 1; j <= n; ++j) EXPECT_EQ(pivot_rows[j], c.pivot_rows[j - 1]) << "step " << j;
    EXPECT_EQ(pivot_rows[0], -1);
    expect_untouched_border(a);
    if (c.b.empty()) continue;
    float b[6] = {-555.0f};
    for (int i = 1; i <= n; ++i) b[i] = c.b[i - 1];
    lubksb(a, n, pivot_rows, b);
    EXPECT_EQ(b[0], -555.0f);
    for (int i = 1; i <= n; ++i) EXPECT_EQ(b[i], c.solution[i - 1]) << "component " << i;
  }
}

TEST(LuDecomposition, IdentityIsLeftAsItIs) {
  lu_matrix a;
  load(a, identity5());
  int pivot_rows[6] = {};
  float parity = 0.0f;
  ASSERT_TRUE(ludcmp(a, 5, pivot_rows, &parity));
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j) EXPECT_EQ(a[i][j], i == j ? 1.0f : 0.0f) << i << "," << j;
}

TEST(LuDecomposition, ZeroPivotsOfEqualRowsAreNudged) {
  lu_matrix a;
  auto rows = identity5();
  rows[0] = {1, 1, 0, 0, 0};
  rows[1] = {1, 1, 0, 0, 0};
  load(a, rows);
  int pivot_rows[6] = {};
  float parity = 0.0f;
  ASSERT_TRUE(ludcmp(a, 5, pivot_rows, &parity));
  EXPECT_EQ(a[1][1], 1.0f);
  EXPECT_EQ(a[2][2], 1e-20f);
  EXPECT_EQ(a[3][3], 1.0f);
  EXPECT_EQ(a[4][4], 1.0f);
  EXPECT_EQ(a[5][5], 1e-20f);
  // The multiplier of the twin row in column 1 is 1; column 2 of the rows below
  // the nudged pivot holds zeros scaled by 1e20.
  EXPECT_EQ(a[5][1], 1.0f);
  EXPECT_EQ(a[5][2], 0.0f);
}

// ---- singular matrices ----

struct singular_case {
  std::string name;
  std::vector<std::vector<float>> rows;
};

TEST(LuDecomposition, SingularLeavesMatrixUnchangedAndIsReported) {
  auto swapped = identity5();
  std::swap(swapped[0], swapped[1]);  // row 2 is (1, 0, 0, 0, 0): zero from its diagonal on
  auto zero_tail = identity5();
  zero_tail[4] = {3, -1, 2, 5, 0};  // last row zero only on its diagonal
  auto zero_first = identity5();
  zero_first[0] = {0, 0, 0, 0, 0};
  const std::vector<singular_case> cases = {
      {"identity with rows 1 and 2 exchanged", swapped},
      {"row 5 zero on its diagonal", zero_tail},
      {"row 1 all zero", zero_first},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lu_matrix a, before;
    load(a, c.rows);
    std::memcpy(before, a, sizeof a);
    int pivot_rows[6] = {};
    float parity = -1.0f;
    EXPECT_FALSE(ludcmp(a, 5, pivot_rows, &parity));
    EXPECT_EQ(parity, 1.0f);
    EXPECT_EQ(std::memcmp(a, before, sizeof a), 0);
  }
}

// ---- general systems ----

TEST(LuDecomposition, SolvesAGeneralSystemAndFactorsThePermutedMatrix) {
  const std::vector<std::vector<float>> rows = {{2, -1, 0, 3, 1},
                                                {4, 1, -2, 0, 5},
                                                {-1, 3, 6, 1, 0},
                                                {0, 2, 1, -4, 2},
                                                {3, 0, 1, 2, -3}};
  const double x[5] = {1.0, -2.0, 0.5, 3.0, -1.5};
  lu_matrix a;
  load(a, rows);
  int pivot_rows[6] = {};
  float parity = 0.0f;
  ASSERT_TRUE(ludcmp(a, 5, pivot_rows, &parity));

  // Replaying the exchanges on the original rows gives L * U.
  std::vector<std::vector<double>> permuted(5);
  for (int i = 0; i < 5; ++i) permuted[i].assign(rows[i].begin(), rows[i].end());
  int exchanges = 0;
  for (int j = 1; j <= 5; ++j) {
    if (pivot_rows[j] != j) {
      std::swap(permuted[j - 1], permuted[pivot_rows[j] - 1]);
      ++exchanges;
    }
  }
  EXPECT_EQ(parity, exchanges % 2 == 0 ? 1.0f : -1.0f);
  for (int i = 1; i <= 5; ++i) {
    for (int j = 1; j <= 5; ++j) {
      double product = 0.0;
      for (int k = 1; k <= std::min(i, j); ++k) product += (k == i ? 1.0 : a[i][k]) * a[k][j];
      EXPECT_NEAR(product, permuted[i - 1][j - 1], 1e-5) << i << "," << j;
    }
  }

  float b[6] = {};
  for (int i = 0; i < 5; ++i) {
    double sum = 0.0;
    for (int j = 0; j < 5; ++j) sum += rows[i][j] * x[j];
    b[i + 1] = static_cast<float>(sum);  // exact: small dyadic values
  }
  lubksb(a, 5, pivot_rows, b);
  for (int i = 1; i <= 5; ++i) EXPECT_NEAR(b[i], x[i - 1], 1e-5) << "component " << i;
}

// ---- single-precision inner sums ----

// U[3][4] = a[3][4] - L[3][1] U[1][4] - L[3][2] U[2][4] = 0.5 - 2^24 + 2^24.
// Subtracting term by term in single, 0.5 - 2^24 = -16777215.5 ties to even
// -16777216, and adding 2^24 back leaves 0. A double accumulation, or summing the
// products first (2^24 - 2^24 = 0), gives 0.5. The row scales keep the diagonal
// pivots (row 3's scale 2^-25 loses to row 1's 2^-24 in column 1 and to row 2's in
// column 2), so the decomposition is otherwise exact.
TEST(LuDecomposition, InnerSumsSubtractTermByTermInSingle) {
  lu_matrix a;
  load(a, {{1, 0, 0, two_24}, {0, 1, 0, -two_24}, {1, 1, 2 * two_24, 0.5f}, {0, 0, 0, 1}});
  int pivot_rows[6] = {};
  float parity = 0.0f;
  ASSERT_TRUE(ludcmp(a, 4, pivot_rows, &parity));
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(pivot_rows[j], j);
  EXPECT_EQ(a[3][1], 1.0f);
  EXPECT_EQ(a[3][2], 1.0f);
  EXPECT_EQ(a[3][3], 2 * two_24);
  EXPECT_EQ(a[3][4], 0.0f);
  EXPECT_EQ(a[4][4], 1.0f);
}

// Back substitution of U = [[1,1,1],[0,1,0],[0,0,1]] with b = (0.5, 2^24, -2^24):
// x1 = 0.5 - 2^24 - (-2^24), which is 0 term by term in single (the first
// difference ties to even) but 0.5 exactly.
TEST(LuSubstitution, InnerSumsSubtractTermByTermInSingle) {
  lu_matrix a;
  load(a, {{1, 1, 1}, {0, 1, 0}, {0, 0, 1}});
  int pivot_rows[6] = {};
  float parity = 0.0f;
  ASSERT_TRUE(ludcmp(a, 3, pivot_rows, &parity));
  float b[6] = {0.0f, 0.5f, two_24, -two_24, 99.0f, 99.0f};
  lubksb(a, 3, pivot_rows, b);
  EXPECT_EQ(b[1], 0.0f);
  EXPECT_EQ(b[2], two_24);
  EXPECT_EQ(b[3], -two_24);
  EXPECT_EQ(b[4], 99.0f);  // beyond n: untouched
}

// Forward substitution skips the leading zeros of the permuted right-hand side;
// with b = (0, 0, 1) and L below the diagonal full of not-a-number multipliers, the
// skipped rows must stay exactly 0 (0 * NaN would otherwise poison them).
TEST(LuSubstitution, ForwardSubstitutionSkipsLeadingZeros) {
  lu_matrix a;
  load(a, {{1, 0, 0}, {nan_f, 1, 0}, {nan_f, nan_f, 1}});
  const int pivot_rows[6] = {0, 1, 2, 3, 0, 0};
  float b[6] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  lubksb(a, 3, pivot_rows, b);
  EXPECT_EQ(b[3], 1.0f);
  EXPECT_EQ(b[2], 0.0f);
  EXPECT_EQ(b[1], 0.0f);
}

// The reciprocals and pivot weights are defined in double and rounded back; the
// solver forms them in single. Over random bit patterns of every class (subnormal,
// infinite, not a number) the two give the same bits.
TEST(LuSolver, SingleReciprocalsAndWeightsAreTheDoubleOnesRounded) {
  std::mt19937 random(17);
  for (int i = 0; i < 4000000; ++i) {
    const float x = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    const float y = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    ASSERT_EQ(std::bit_cast<std::uint32_t>(1.0f / x),
              std::bit_cast<std::uint32_t>(static_cast<float>(1.0 / static_cast<double>(x))))
        << std::hexfloat << x;
    // A product of two values that are not numbers carries the sign of whichever
    // operand the compiler put first; only its class is compared. (A weight that
    // is not a number loses every comparison whatever its sign.)
    const float single = x * std::fabs(y);
    const float rounded = static_cast<float>(static_cast<double>(x) * std::fabs(static_cast<double>(y)));
    if (std::isnan(x) && std::isnan(y)) {
      ASSERT_TRUE(std::isnan(single) && std::isnan(rounded));
      continue;
    }
    ASSERT_EQ(std::bit_cast<std::uint32_t>(single), std::bit_cast<std::uint32_t>(rounded))
        << std::hexfloat << x << " " << y;
  }
}

// Systems solved side by side against each solved alone, bit for bit: random
// matrices of normal equations, matrices with zero rows (singular), equal rows
// (zero pivots), negative zeros, values that are not numbers and infinities, in
// groups of every size up to the largest, under every kernel choice.
TEST(LuSolver, SideBySideMatchesOneByOne) {
  const auto levels = arcseg_reference::kernel_levels();
  std::mt19937 random(23);
  auto value = [&]() -> float {
    switch (random() % 10) {
      case 0: return 0.0f;
      case 1: return -0.0f;
      case 2: return std::bit_cast<float>(static_cast<std::uint32_t>(random()));
      default: return std::uniform_real_distribution<float>(-3.0f, 3.0f)(random);
    }
  };
  // Where two values that are not numbers meet in a product, which one's sign the
  // result carries follows the operand order the compiler picked; such results
  // are compared by class.
  auto bits = [](float f) { return std::isnan(f) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(f); };
  long compared = 0;
  for (int round = 0; round < 20000; ++round) {
    const int count = 1 + round % max_side_by_side;
    lu_matrix a[max_side_by_side];
    lu_matrix alone[max_side_by_side];
    float b[max_side_by_side][6];
    float b_alone[max_side_by_side][6];
    for (int m = 0; m < count; ++m) {
      const int kind = (round + m) % 4;
      for (int i = 0; i < 6; ++i) {
        b[m][i] = value();
        for (int j = 0; j < 6; ++j) a[m][i][j] = kind == 0 ? value() : std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
      }
      if (kind == 1) for (int j = 3; j <= 5; ++j) a[m][3][j] = 0.0f;           // singular from row 3
      if (kind == 2) for (int j = 1; j <= 5; ++j) a[m][4][j] = a[m][2][j];     // equal rows
      for (int i = 0; i < 6; ++i) {
        b_alone[m][i] = b[m][i];
        for (int j = 0; j < 6; ++j) alone[m][i][j] = a[m][i][j];
      }
    }
    lu_lanes systems;
    for (int m = 0; m < max_side_by_side; ++m) {
      const int source = m < count ? m : 0;
      for (int i = 0; i < 6; ++i) {
        systems.b[i][m] = b[source][i];
        for (int j = 0; j < 6; ++j) systems.a[i][j][m] = a[source][i][j];
      }
    }
    // The form without vectors, and the form each kernel choice takes.
    lu_lanes scalar_systems = systems;
    unsigned char scalar_singular[max_side_by_side];
    lu_solve_side_by_side_scalar(scalar_systems, count, scalar_singular);
    for (const auto& level : levels) {
      lu_lanes level_systems = systems;
      unsigned char singular[max_side_by_side];
      for (auto& flag : singular) flag = 7;
      lu_solve_side_by_side(level.kernels, level_systems, count, singular);
      for (int m = 0; m < count; ++m) {
        ASSERT_EQ(singular[m], scalar_singular[m]) << level.name << " round " << round << " system " << m;
        if (singular[m] == 0) {
          for (int i = 1; i <= 5; ++i) {
            ASSERT_EQ(bits(level_systems.b[i][m]), bits(scalar_systems.b[i][m]))
                << level.name << " round " << round << " system " << m << " " << i;
          }
        }
      }
    }
    for (int m = 0; m < count; ++m) {
      int pivots_alone[6] = {};
      float parity = 1.0f;
      const bool regular = ludcmp(alone[m], 5, pivots_alone, &parity);
      ASSERT_TRUE(scalar_singular[m] == 0 || scalar_singular[m] == 1) << "round " << round << " system " << m;
      ASSERT_EQ(scalar_singular[m] != 0, !regular) << "round " << round << " system " << m;
      if (!regular) continue;
      lubksb(alone[m], 5, pivots_alone, b_alone[m]);
      for (int i = 1; i <= 5; ++i) {
        ASSERT_EQ(bits(scalar_systems.b[i][m]), bits(b_alone[m][i])) << "round " << round << " system " << m << " " << i;
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 50000);
}

}  // namespace
}  // namespace arcseg
