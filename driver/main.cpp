/*
 * Passes the command line to run, whose result becomes the exit status.
 */
#include "driver/run.h"

int main(int argc, char** argv) { return arcseg::run(argc, argv); }
