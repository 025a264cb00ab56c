// Linked into every benchmark: a model or data file that did not load makes its detector find
// nothing, and a benchmark of nothing is fast. Its figures then come with the failures beside them.
#include <iostream>

#include "platform/diagnostics/LoadFailures.h"

namespace {

struct ReportAtExit {
  ~ReportAtExit() {
    const std::string failures = veltrim::diagnostics::describeLoadFailures();
    if (!failures.empty()) std::cerr << "benchmark ran without what it could not load:\n" << failures;
  }
} reportAtExit;

}  // namespace
