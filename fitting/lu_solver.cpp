#include "fitting/lu_solver.h"

#include <cmath>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "common/constants.h"

namespace arcseg {

// Every value is a single float and every inner sum runs in single precision,
// starting from the minuend and subtracting one product at a time in index order.
// The reciprocals and the pivot weights are defined as formed in double and
// rounded back. For a single division or product of two floats that gives the
// same bits as the single-precision operation (double carries more than twice the
// digits of single, so rounding twice cannot differ from rounding once), and the
// single operation is what runs: it is shorter.
namespace {

// The decomposition for order n; with n a constant (the conic fit's 5) the
// compiler unrolls the loops and keeps the rows in registers. The same operations
// in the same order either way. Returns false for a singular matrix.
template <typename order>
inline bool decompose(lu_matrix& a, order n, int pivot_rows[6], float* parity) {
  float scale[6] = {};
  *parity = 1.0f;

  // Implicit pivoting: each row is weighted by its largest magnitude, looked for
  // from the diagonal to the last column only. A row that is zero there is the only
  // singularity detected; the matrix is left untouched in that case.
  for (int i = 1; i <= n; ++i) {
    float largest = 0.0f;
    for (int j = i; j <= n; ++j) {
      const float magnitude = std::fabs(a[i][j]);
      if (magnitude > largest) largest = magnitude;
    }
    if (largest == 0.0f) return false;
    scale[i] = 1.0f / largest;  // = (float)(1.0 / (double)largest)
  }

  // Crout's method, column by column.
  for (int j = 1; j <= n; ++j) {
    // Upper part above the diagonal.
    for (int i = 1; i < j; ++i) {
      float sum = a[i][j];
      for (int k = 1; k < i; ++k) sum = sum - a[i][k] * a[k][j];
      a[i][j] = sum;
    }

    // Diagonal and below, with the search for the pivot of largest scaled
    // magnitude. ">=" sends ties to the later row, so a column of zero candidates
    // takes row n. If no weight compares (all not a number) p stays j.
    float largest = 0.0f;
    int p = j;
    for (int i = j; i <= n; ++i) {
      float sum = a[i][j];
      for (int k = 1; k < j; ++k) sum = sum - a[i][k] * a[k][j];
      a[i][j] = sum;
      const float weight = scale[i] * std::fabs(sum);  // = (float)((double)scale * |(double)sum|)
      if (weight >= largest) {
        largest = weight;
        p = i;
      }
    }

    if (p != j) {
      for (int k = 1; k <= n; ++k) {
        const float held = a[p][k];
        a[p][k] = a[j][k];
        a[j][k] = held;
      }
      *parity = -*parity;
      // Row j's old contents now sit in row p, so its scale goes with it; the
      // scale of the new row j is not read again.
      scale[p] = scale[j];
    }
    pivot_rows[j] = p;

    // A zero pivot is not singularity here: it is nudged off zero and the
    // decomposition goes on.
    if (a[j][j] == 0.0f) a[j][j] = zero_pivot;

    if (j != n) {
      const float f = 1.0f / a[j][j];  // = (float)(1.0 / (double)a[j][j])
      for (int i = j + 1; i <= n; ++i) a[i][j] = a[i][j] * f;
    }
  }
  return true;
}

template <typename order>
inline void substitute(const lu_matrix& a, order n, const int pivot_rows[6], float b[6]) {
  // Forward substitution with L (unit diagonal), undoing the row exchanges as it
  // goes. Until the first nonzero entry of the permuted b the sums are skipped:
  // the leading part of the intermediate solution is exactly zero.
  int first = 0;
  for (int i = 1; i <= n; ++i) {
    const int q = pivot_rows[i];
    float sum = b[q];
    b[q] = b[i];
    if (first != 0) {
      for (int j = first; j < i; ++j) sum = sum - a[i][j] * b[j];
    } else if (sum != 0.0f) {
      first = i;
    }
    b[i] = sum;
  }

  // Back substitution with U.
  for (int i = n; i >= 1; --i) {
    float sum = b[i];
    for (int j = i + 1; j <= n; ++j) sum = sum - a[i][j] * b[j];
    b[i] = sum / a[i][i];
  }
}

struct order_five {
  constexpr operator int() const { return 5; }
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ARCSEG_WIDE_LU 1
#define ARCSEG_WIDE_LU_TARGET __attribute__((target("avx2")))

// Both side-by-side steps with one system in each of eight vector lanes, for
// processors with 256-bit vectors. Each lane does the operations of decompose and
// substitute in the same order; where they branch on a lane's values (the pivot
// row, the exchange, the zero pivot, the first nonzero entry), the lanes select
// with masks instead.
ARCSEG_WIDE_LU_TARGET inline __m256 magnitude(__m256 v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }
ARCSEG_WIDE_LU_TARGET inline __m256 minus_product(__m256 sum, __m256 x, __m256 y) {
  return _mm256_sub_ps(sum, _mm256_mul_ps(x, y));
}

ARCSEG_WIDE_LU_TARGET void solve_in_lanes(lu_lanes& systems, int count, unsigned char* singular) {
  constexpr int n = 5;
  __m256 A[6][6];
  __m256 B[6];
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) A[i][j] = _mm256_loadu_ps(systems.a[i][j]);
    B[i] = _mm256_loadu_ps(systems.b[i]);
  }
  const __m256 zero = _mm256_setzero_ps();

  // Row scales; a row that is zero from its diagonal on marks its lane singular.
  __m256 scale[6];
  __m256 is_singular = zero;
  for (int i = 1; i <= n; ++i) {
    __m256 largest = zero;
    for (int j = i; j <= n; ++j) {
      const __m256 m = magnitude(A[i][j]);
      largest = _mm256_blendv_ps(largest, m, _mm256_cmp_ps(m, largest, _CMP_GT_OQ));
    }
    is_singular = _mm256_or_ps(is_singular, _mm256_cmp_ps(largest, zero, _CMP_EQ_OQ));
    scale[i] = _mm256_div_ps(_mm256_set1_ps(1.0f), largest);
  }

  __m256i pivot[6];
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i < j; ++i) {
      __m256 sum = A[i][j];
      for (int k = 1; k < i; ++k) sum = minus_product(sum, A[i][k], A[k][j]);
      A[i][j] = sum;
    }
    __m256 largest = zero;
    __m256i p = _mm256_set1_epi32(j);
    for (int i = j; i <= n; ++i) {
      __m256 sum = A[i][j];
      for (int k = 1; k < j; ++k) sum = minus_product(sum, A[i][k], A[k][j]);
      A[i][j] = sum;
      const __m256 weight = _mm256_mul_ps(scale[i], magnitude(sum));
      const __m256 later = _mm256_cmp_ps(weight, largest, _CMP_GE_OQ);
      largest = _mm256_blendv_ps(largest, weight, later);
      p = _mm256_castps_si256(
          _mm256_blendv_ps(_mm256_castsi256_ps(p), _mm256_castsi256_ps(_mm256_set1_epi32(i)), later));
    }
    // The exchange of rows j and p, lane by lane, and row j's scale moving to p.
    for (int r = j + 1; r <= n; ++r) {
      const __m256 at_r = _mm256_castsi256_ps(_mm256_cmpeq_epi32(p, _mm256_set1_epi32(r)));
      for (int k = 1; k <= n; ++k) {
        const __m256 row_j = A[j][k];
        A[j][k] = _mm256_blendv_ps(A[j][k], A[r][k], at_r);
        A[r][k] = _mm256_blendv_ps(A[r][k], row_j, at_r);
      }
      scale[r] = _mm256_blendv_ps(scale[r], scale[j], at_r);
    }
    pivot[j] = p;
    A[j][j] = _mm256_blendv_ps(A[j][j], _mm256_set1_ps(zero_pivot),
                               _mm256_cmp_ps(A[j][j], zero, _CMP_EQ_OQ));
    if (j != n) {
      const __m256 f = _mm256_div_ps(_mm256_set1_ps(1.0f), A[j][j]);
      for (int i = j + 1; i <= n; ++i) A[i][j] = _mm256_mul_ps(A[i][j], f);
    }
  }

  // Forward substitution, undoing the exchanges; a lane subtracts only from its
  // first nonzero entry on.
  __m256i first = _mm256_setzero_si256();
  for (int i = 1; i <= n; ++i) {
    const __m256i q = pivot[i];
    __m256 sum = B[i];
    for (int r = i + 1; r <= n; ++r) {
      sum = _mm256_blendv_ps(sum, B[r], _mm256_castsi256_ps(_mm256_cmpeq_epi32(q, _mm256_set1_epi32(r))));
    }
    const __m256 old_i = B[i];
    for (int r = i + 1; r <= n; ++r) {
      B[r] = _mm256_blendv_ps(B[r], old_i, _mm256_castsi256_ps(_mm256_cmpeq_epi32(q, _mm256_set1_epi32(r))));
    }
    const __m256i started = _mm256_xor_si256(_mm256_cmpeq_epi32(first, _mm256_setzero_si256()),
                                             _mm256_set1_epi32(-1));
    for (int j = 1; j < i; ++j) {
      // first <= j, with first != 0
      const __m256i from_here = _mm256_and_si256(
          started, _mm256_xor_si256(_mm256_cmpgt_epi32(first, _mm256_set1_epi32(j)), _mm256_set1_epi32(-1)));
      sum = _mm256_blendv_ps(sum, minus_product(sum, A[i][j], B[j]), _mm256_castsi256_ps(from_here));
    }
    const __m256 begins = _mm256_andnot_ps(_mm256_castsi256_ps(started),
                                           _mm256_cmp_ps(sum, zero, _CMP_NEQ_UQ));
    first = _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(first), _mm256_castsi256_ps(_mm256_set1_epi32(i)), begins));
    B[i] = sum;
  }
  for (int i = n; i >= 1; --i) {
    __m256 sum = B[i];
    for (int j = i + 1; j <= n; ++j) sum = minus_product(sum, A[i][j], B[j]);
    B[i] = _mm256_div_ps(sum, A[i][i]);
  }

  // The solutions, and which systems were singular.
  alignas(32) float lane_singular[8];
  _mm256_store_ps(lane_singular, is_singular);
  for (int m = 0; m < count; ++m) singular[m] = lane_singular[m] != 0.0f ? 1 : 0;
  for (int i = 1; i <= n; ++i) _mm256_storeu_ps(systems.b[i], B[i]);
}

#endif

}  // namespace

bool ludcmp(lu_matrix& a, int n, int pivot_rows[6], float* parity) {
  return n == 5 ? decompose(a, order_five{}, pivot_rows, parity) : decompose(a, n, pivot_rows, parity);
}

void lubksb(const lu_matrix& a, int n, const int pivot_rows[6], float b[6]) {
  if (n == 5) {
    substitute(a, order_five{}, pivot_rows, b);
  } else {
    substitute(a, n, pivot_rows, b);
  }
}

void lu_solve_side_by_side(kernel_choice kernels, lu_lanes& systems, int count, unsigned char* singular) {
#if defined(ARCSEG_WIDE_LU)
  if (kernels.use_wide()) {
    solve_in_lanes(systems, count, singular);
    return;
  }
#else
  (void)kernels;
#endif
  lu_solve_side_by_side_scalar(systems, count, singular);
}

void lu_solve_side_by_side_scalar(lu_lanes& systems, int count, unsigned char* singular) {
  for (int m = 0; m < count; ++m) {
    lu_matrix a;
    float b[6];
    for (int i = 0; i < 6; ++i) {
      b[i] = systems.b[i][m];
      for (int j = 0; j < 6; ++j) a[i][j] = systems.a[i][j][m];
    }
    int pivot_rows[6] = {};
    float parity = 1.0f;
    singular[m] = decompose(a, order_five{}, pivot_rows, &parity) ? 0 : 1;
    if (singular[m] != 0) continue;
    substitute(a, order_five{}, pivot_rows, b);
    for (int i = 0; i < 6; ++i) systems.b[i][m] = b[i];
  }
}

}  // namespace arcseg
