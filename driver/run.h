// The program: command line, pixel file and description file, and the loop that
// reads, segments and writes one list at a time. Every failure prints one line on
// standard output and gives exit status -1.
#pragma once

namespace arcseg {

// Runs the whole tool on the argument vector; returns the process exit status.
int run(int argc, char** argv);

}  // namespace arcseg
