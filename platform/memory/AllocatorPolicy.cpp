#include "platform/memory/AllocatorPolicy.h"

#include <malloc.h>

namespace veltrim::memory {

void returnLargeBlocksOnFree() {
  constexpr int kLargeBlock = 4 << 20;
  // Setting the limit also turns its automatic raising off. A refusal leaves the default, which
  // is slower to give memory back but correct.
  (void)mallopt(M_MMAP_THRESHOLD, kLargeBlock);
}

}  // namespace veltrim::memory
