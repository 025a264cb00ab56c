#pragma once
// The models and data files this process could not use. Their detectors then find nothing, which
// reads the same as a photo with nothing in it; this list is how a broken model pack or a damaged
// data file shows itself (the benchmarks print it, the tool does when asked).
#include <string>
#include <vector>

namespace veltrim::diagnostics {

struct LoadFailure {
  std::string what;  ///< the model folder or data file, as it was looked up
  std::string why;

  bool operator==(const LoadFailure&) const = default;
};

/// Records that `what` could not be used; only the first reason for each `what` is kept, so a
/// detector that retries on every photo records its failure once. Safe from any thread.
void recordLoadFailure(const std::string& what, const std::string& why);

/// Every failure recorded so far, in the order they first happened.
std::vector<LoadFailure> loadFailures();

/// One line per failure: "could not load WHAT: WHY".
std::string describeLoadFailures();

}  // namespace veltrim::diagnostics
