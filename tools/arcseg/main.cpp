#include "tools/arcseg/run.h"

int main(int argc, char** argv) { return arcseg_tool::run(argc, argv); }
