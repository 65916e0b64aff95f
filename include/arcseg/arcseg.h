// arcseg: ordered pixel chains described by elliptical arcs and straight lines.
//
//   arcseg::segmenter s;                                  // one per thread
//   std::vector<arcseg::pixel> chain = ...;               // x, y in chain order
//   for (const arcseg::record& r : s.describe(chain)) ... // kept records, file order
//
// record.h          pixels, records, stretch-fit results
// segmenter.h       the description of one chain, and the fit of one stretch
// pixel_file.h      reading pixel files
// description_file.h writing and reading description files
#pragma once

#include "arcseg/description_file.h"
#include "arcseg/pixel_file.h"
#include "arcseg/record.h"
#include "arcseg/segmenter.h"
#include "arcseg/version.h"
