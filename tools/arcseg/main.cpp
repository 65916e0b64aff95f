#if defined(__GLIBC__) || defined(__linux__)
#include <malloc.h>
#endif

#include "tools/arcseg/run.h"

int main(int argc, char** argv) {
#if defined(M_MMAP_THRESHOLD)
  // Blocks of 256 KiB and more (a long list's pixels, its working points and
  // table blocks) are mapped on their own, so that memory given back is returned
  // at once rather than kept in the heap beside what is still in use.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
  return arcseg_tool::run(argc, argv);
}
