// Writes edge chains as a pixel file, the input format of arcseg: the header "pixel",
// then per chain "list: K" (K = 1, 2, ... in chain order), one "x y" pair a line, and a
// terminator pair whose x is -1: "-1 0" between lists, "-1 -1" after the last. Without
// chains the file holds one empty list, since the format has no way to say "no lists".
// Reads and writes no process-wide state.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "edge_chains.h"

namespace arcseg::edges {

std::string pixel_file_text(const std::vector<chain>& chains);
void write_pixel_file(std::ostream& out, const std::vector<chain>& chains);

}  // namespace arcseg::edges
