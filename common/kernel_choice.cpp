#include "common/kernel_choice.h"

namespace arcseg {

kernel_choice kernel_choice::fastest() {
#if defined(ARCSEG_REFERENCE_FORMS)
  // The reference build runs the plain forms only.
  return {plain};
#elif defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // Reads the processor's features, which the run-time library has gathered.
  __builtin_cpu_init();
  return {__builtin_cpu_supports("avx2") != 0 ? wide : narrow};
#elif defined(__SSE2__)
  return {narrow};
#else
  return {plain};
#endif
}

kernel_choice kernel_choice::at_most(level_t limit) {
  const kernel_choice best = fastest();
  return {best.level < limit ? best.level : limit};
}

kernel_choice kernel_choice::of(kernels forms) {
  switch (forms) {
    case kernels::portable:
      return at_most(plain);
    case kernels::narrow:
      return at_most(narrow);
    case kernels::fastest:
      break;
  }
  return fastest();
}

}  // namespace arcseg
