// Linked into the tests and benchmarks, whose main is GoogleTest's or Google Benchmark's: the
// thread policy is in force before the first case, as it is in the tool.
#include "platform/threading/LibraryThreads.h"

namespace {

const bool kApplied = (veltrim::threading::applyLibraryThreadPolicy(), true);

}  // namespace
