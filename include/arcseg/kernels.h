// Which forms of the accelerated kernels run: the vector forms give the same
// bits as the plain ones, so the choice changes only the speed. It is there so
// that every form can be run, and compared, on any machine.
#pragma once

namespace arcseg {

enum class kernels {
  fastest,   // the widest vector forms this processor runs
  narrow,    // no 256-bit vectors: the forms of an x86-64 processor without AVX2
  portable,  // no vector extensions at all, wherever a plain form exists
};

}  // namespace arcseg
