/*
 * Gives callers the version text that was compiled into the library.
 */
#include "arcseg/version.h"

namespace arcseg {

const char* version() { return ARCSEG_VERSION_STRING; }

}  // namespace arcseg
