#include "fitting/lu_solver.h"

#include <cmath>

#include "common/constants.h"
#include "common/shared_state.h"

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
// in the same order either way.
template <typename order>
inline void decompose(lu_matrix& a, order n, int pivot_rows[6], float* parity) {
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
    if (largest == 0.0f) {
      representation_ok = 0;
      return;
    }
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

// The decomposition of several matrices of order n side by side: every step of
// decompose is taken for each matrix in turn before the next step, so that the
// processor works on the matrices' independent chains of operations at once. For
// each matrix the operations and their order are those of decompose.
template <int n>
void decompose_side_by_side(lu_matrix* a, int count, int (*pivot_rows)[6], unsigned char* singular) {
  float scale[max_side_by_side][6] = {};
  for (int m = 0; m < count; ++m) singular[m] = 0;
  for (int i = 1; i <= n; ++i) {
    for (int m = 0; m < count; ++m) {
      if (singular[m] != 0) continue;
      float largest = 0.0f;
      for (int j = i; j <= n; ++j) {
        const float magnitude = std::fabs(a[m][i][j]);
        if (magnitude > largest) largest = magnitude;
      }
      if (largest == 0.0f) {
        singular[m] = 1;
        continue;
      }
      scale[m][i] = 1.0f / largest;
    }
  }
  for (int j = 1; j <= n; ++j) {
    for (int m = 0; m < count; ++m) {
      if (singular[m] != 0) continue;
      lu_matrix& am = a[m];
      for (int i = 1; i < j; ++i) {
        float sum = am[i][j];
        for (int k = 1; k < i; ++k) sum = sum - am[i][k] * am[k][j];
        am[i][j] = sum;
      }
      float largest = 0.0f;
      int p = j;
      for (int i = j; i <= n; ++i) {
        float sum = am[i][j];
        for (int k = 1; k < j; ++k) sum = sum - am[i][k] * am[k][j];
        am[i][j] = sum;
        const float weight = scale[m][i] * std::fabs(sum);
        if (weight >= largest) {
          largest = weight;
          p = i;
        }
      }
      if (p != j) {
        for (int k = 1; k <= n; ++k) {
          const float held = am[p][k];
          am[p][k] = am[j][k];
          am[j][k] = held;
        }
        scale[m][p] = scale[m][j];
      }
      pivot_rows[m][j] = p;
      if (am[j][j] == 0.0f) am[j][j] = zero_pivot;
      if (j != n) {
        const float f = 1.0f / am[j][j];
        for (int i = j + 1; i <= n; ++i) am[i][j] = am[i][j] * f;
      }
    }
  }
}

// The substitution of substitute for several systems side by side, step by step.
template <int n>
void substitute_side_by_side(const lu_matrix* a, int count, const int (*pivot_rows)[6], float (*b)[6],
                             const unsigned char* singular) {
  int first[max_side_by_side] = {};
  for (int i = 1; i <= n; ++i) {
    for (int m = 0; m < count; ++m) {
      if (singular[m] != 0) continue;
      const int q = pivot_rows[m][i];
      float sum = b[m][q];
      b[m][q] = b[m][i];
      if (first[m] != 0) {
        for (int j = first[m]; j < i; ++j) sum = sum - a[m][i][j] * b[m][j];
      } else if (sum != 0.0f) {
        first[m] = i;
      }
      b[m][i] = sum;
    }
  }
  for (int i = n; i >= 1; --i) {
    for (int m = 0; m < count; ++m) {
      if (singular[m] != 0) continue;
      float sum = b[m][i];
      for (int j = i + 1; j <= n; ++j) sum = sum - a[m][i][j] * b[m][j];
      b[m][i] = sum / a[m][i][i];
    }
  }
}

}  // namespace

void ludcmp(lu_matrix& a, int n, int pivot_rows[6], float* parity) {
  if (n == 5) {
    decompose(a, order_five{}, pivot_rows, parity);
  } else {
    decompose(a, n, pivot_rows, parity);
  }
}

void lubksb(const lu_matrix& a, int n, const int pivot_rows[6], float b[6]) {
  if (n == 5) {
    substitute(a, order_five{}, pivot_rows, b);
  } else {
    substitute(a, n, pivot_rows, b);
  }
}

void ludcmp_side_by_side(lu_matrix* a, int count, int (*pivot_rows)[6], unsigned char* singular) {
  decompose_side_by_side<5>(a, count, pivot_rows, singular);
}

void lubksb_side_by_side(const lu_matrix* a, int count, const int (*pivot_rows)[6], float (*b)[6],
                         const unsigned char* singular) {
  substitute_side_by_side<5>(a, count, pivot_rows, b, singular);
}

}  // namespace arcseg
