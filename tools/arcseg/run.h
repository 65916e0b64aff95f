// The command-line tool: options, the pixel file and the description file, and
// the run over the lists. Every failure prints one line on standard output and
// gives exit status -1.
#pragma once

namespace arcseg_tool {

// Runs the whole tool on the argument vector; returns the process exit status.
int run(int argc, char** argv);

}  // namespace arcseg_tool
