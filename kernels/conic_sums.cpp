#include "kernels/conic_sums.h"

#include "kernels/vector_lanes.h"

namespace arcseg {

#if defined(ARCSEG_WIDE_LANES)

namespace {

// Two vectors of eight running sums, one lane a sum. For each point the lanes'
// products are built from broadcasts of x, y and e, blended and multiplied: a
// lane that holds a product of fewer factors is multiplied by 1, which changes
// no value.
//   first:  x     y     xx    yy    xy    (yy)y   (xx)y   (xy)y
//   second: (xyy)y  e   ex    ey    (ex)y  ee     (xxy)y  (ey)y
ARCSEG_WIDE_TARGET void sums_wide(const float* x, const float* y, int n, float* sums) {
  const __m256 one = _mm256_set1_ps(1.0f);
  // The product lanes' lane numbers, for the permutation of the first products.
  const __m256i from_first = _mm256_setr_epi32(7, 0, 0, 0, 0, 0, 6, 0);
  __m256 first = _mm256_setzero_ps();
  __m256 second = _mm256_setzero_ps();
  for (int i = 1; i <= n; ++i) {
    const __m256 px = _mm256_set1_ps(x[i]);
    const __m256 py = _mm256_set1_ps(y[i]);
    const float e_single = x[i] * x[i] - y[i] * y[i];
    const __m256 pe = _mm256_set1_ps(e_single);
    // [x y x y x y x x] * [1 1 x y y y x y] = [x y xx yy xy yy xx xy]
    const __m256 left = _mm256_blend_ps(px, py, 0x2a);
    const __m256 right = _mm256_blend_ps(_mm256_blend_ps(one, px, 0x44), py, 0xb8);
    const __m256 squares = _mm256_mul_ps(left, right);
    // times [1 1 1 1 1 y y y]
    const __m256 products = _mm256_mul_ps(squares, _mm256_blend_ps(one, py, 0xe0));
    first = _mm256_add_ps(first, products);
    // [xyy e e e e e xxy e] * [y 1 x y x e y y] = [xyyy e ex ey ex ee xxyy ey]
    const __m256 carried = _mm256_blend_ps(pe, _mm256_permutevar8x32_ps(products, from_first), 0x41);
    const __m256 factors =
        _mm256_blend_ps(_mm256_blend_ps(_mm256_blend_ps(py, one, 0x02), px, 0x14), pe, 0x20);
    const __m256 more = _mm256_mul_ps(carried, factors);
    // times [1 1 1 1 y 1 1 y]
    second = _mm256_add_ps(second, _mm256_mul_ps(more, _mm256_blend_ps(one, py, 0x90)));
  }
  _mm256_storeu_ps(sums, first);
  _mm256_storeu_ps(sums + 8, second);
}

// The penalised sums of groups of four weights, one weight a lane, G groups.
// Each lane's running sum is single; the point's product and the lane's
// penalty are added in double, and the sum rounded to single (as the plain
// loop's casts round it) before the next point.
template <int G>
ARCSEG_WIDE_TARGET void penalised_wide(const float* x, const float* y, int n, const double* square,
                                       const double* linear, float* ee_out, float* xxyy_out, float* eyy_out) {
  __m256d pen_square[G], pen_linear[G];
  __m128 ee_sum[G], xxyy_sum[G], eyy_sum[G];
  for (int g = 0; g < G; ++g) {
    pen_square[g] = _mm256_loadu_pd(square + 4 * g);
    pen_linear[g] = _mm256_loadu_pd(linear + 4 * g);
    ee_sum[g] = xxyy_sum[g] = eyy_sum[g] = _mm_setzero_ps();
  }
  for (int i = 1; i <= n; ++i) {
    const float xi = x[i];
    const float yi = y[i];
    const float e = xi * xi - yi * yi;
    const __m256d ee = _mm256_set1_pd(static_cast<double>(e * e));
    const __m256d xxyy = _mm256_set1_pd(static_cast<double>(xi * xi * yi * yi));
    const __m256d eyy = _mm256_set1_pd(static_cast<double>(e * yi * yi));
    for (int g = 0; g < G; ++g) {
      ee_sum[g] = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(ee_sum[g]), _mm256_add_pd(ee, pen_square[g])));
      xxyy_sum[g] =
          _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(xxyy_sum[g]), _mm256_add_pd(xxyy, pen_square[g])));
      eyy_sum[g] = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(eyy_sum[g]), _mm256_sub_pd(eyy, pen_linear[g])));
    }
  }
  for (int g = 0; g < G; ++g) {
    _mm_storeu_ps(ee_out + 4 * g, ee_sum[g]);
    _mm_storeu_ps(xxyy_out + 4 * g, xxyy_sum[g]);
    _mm_storeu_ps(eyy_out + 4 * g, eyy_sum[g]);
  }
}

}  // namespace

bool accumulate_conic_sums(kernel_choice kernels, const float* x, const float* y, int n,
                           float sums[conic_sum_count]) {
  if (!kernels.use_wide()) return false;
  sums_wide(x, y, n, sums);
  return true;
}

bool accumulate_penalised_conic_sums(kernel_choice kernels, const float* x, const float* y, int n,
                                     const double* square, const double* linear, int count, float* ee,
                                     float* xxyy, float* eyy) {
  if (!kernels.use_wide() || count < 1 || count > max_penalised_weights) return false;
  // The lanes past count carry no weight; their sums are dropped.
  double lane_square[max_penalised_weights] = {};
  double lane_linear[max_penalised_weights] = {};
  for (int k = 0; k < count; ++k) lane_square[k] = square[k], lane_linear[k] = linear[k];
  float lane_ee[max_penalised_weights], lane_xxyy[max_penalised_weights], lane_eyy[max_penalised_weights];
  if (count <= 4) {
    penalised_wide<1>(x, y, n, lane_square, lane_linear, lane_ee, lane_xxyy, lane_eyy);
  } else {
    penalised_wide<2>(x, y, n, lane_square, lane_linear, lane_ee, lane_xxyy, lane_eyy);
  }
  for (int k = 0; k < count; ++k) ee[k] = lane_ee[k], xxyy[k] = lane_xxyy[k], eyy[k] = lane_eyy[k];
  return true;
}

#else

bool accumulate_conic_sums(kernel_choice, const float*, const float*, int, float*) { return false; }

bool accumulate_penalised_conic_sums(kernel_choice, const float*, const float*, int, const double*, const double*,
                                     int, float*, float*, float*) {
  return false;
}

#endif

}  // namespace arcseg
