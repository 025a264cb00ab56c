#pragma once
// Runs the built tool as a child process and measures it: wall time, processor time (user and
// system) and peak resident memory, as the benchmarks of whole requests report them.
#include <sched.h>

#include <string>
#include <vector>

namespace veltrim::bench {

struct ProcessFigures {
  double seconds = 0;
  double cpuSeconds = 0;
  double peakRssMb = 0;
};

// Holds the calling thread, and so the processes it starts, to one processor while alive.
class OneProcessor {
 public:
  OneProcessor();
  ~OneProcessor();
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  cpu_set_t saved_;
};

/// Runs `args` (the program first) to its end with `extraEnv` ("NAME=value") over the inherited
/// environment; throws when it cannot start or does not exit with status 0.
ProcessFigures runAndMeasure(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv);

}  // namespace veltrim::bench
