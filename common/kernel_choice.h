// Which forms of the accelerated kernels a workspace runs: decided once, when
// the workspace is made, and passed down to every kernel that has several forms.
// Every form gives the same bits; the portable ones run on any processor.
#pragma once

#include "arcseg/kernels.h"

namespace arcseg {

struct kernel_choice {
  enum level_t { plain, narrow, wide };
  // plain:  no vector extensions;
  // narrow: 128-bit vectors (SSE2, which every x86-64 processor has);
  // wide:   256-bit vectors (x86-64 with AVX2).
  level_t level = plain;

  bool use_wide() const { return level == wide; }
  bool use_narrow() const { return level == narrow; }

  // The widest forms this processor runs.
  static kernel_choice fastest();
  // The widest forms this processor runs, but at most level.
  static kernel_choice at_most(level_t limit);
  // The forms a caller asked for (include/arcseg/kernels.h), as far as this
  // processor runs them.
  static kernel_choice of(kernels forms);
};

}  // namespace arcseg
