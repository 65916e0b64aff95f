// The program: command line, pixel file and description file, and the loop that
// reads, segments and writes one list at a time. Every failure prints one line on
// standard output and gives exit status -1.
#pragma once

#include "driver/pixel_reader.h"

namespace arcseg {

struct describe_result {
  read_status read = read_ok;  // why reading stopped early, or read_ok
  bool write_failed = false;   // the description file reported a write error
};

// The list loop: reads every list of fp after its header, segments it and writes
// its records to fp_out, until the last list or the first failure. Writes "endf:"
// only after the last list.
describe_result describe_lists();

// Runs the whole tool on the argument vector; returns the process exit status.
int run(int argc, char** argv);

}  // namespace arcseg
