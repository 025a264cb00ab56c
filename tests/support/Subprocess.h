#pragma once
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace veltrim::testing {

class TempDir;

struct ProcessResult {
  int status = -1;  ///< exit status, or -1 when the process did not exit normally
  bool timedOut = false;
  bool killed = false;  ///< ended by kill() or by the time limit
  long peakMemoryKb = 0;  ///< the process's largest resident set
  std::string out;
  std::string err;
};

/// A process started in the background (not through a shell) in `workingDir` (empty: the current
/// one), with no standard input; both outputs are collected. `extraEnv` entries ("NAME=value")
/// take precedence over the inherited environment. One that is still running when the object goes
/// away is killed.
class RunningProcess {
 public:
  RunningProcess(const std::string& program, const std::vector<std::string>& args, const std::string& workingDir = {},
                 const std::vector<std::string>& extraEnv = {});
  ~RunningProcess();
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  /// Whether it has not ended yet (an ended process is collected here).
  bool running();
  /// SIGKILL now, and collect it.
  void kill();
  /// Waits for the end; one still running after `timeout` is killed and reported as timed out.
  ProcessResult wait(std::chrono::milliseconds timeout);

 private:
  std::unique_ptr<TempDir> capture_;
  pid_t pid_ = 0;
  bool ended_ = false;
  bool killed_ = false;
  int wstatus_ = 0;
  struct rusage usage_ {};
};

/// Runs `program` to its end (see RunningProcess); one still running after `timeout` is killed
/// and reported as timed out.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDir = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(120),
                         const std::vector<std::string>& extraEnv = {});

/// The built command-line tool.
inline std::string cliPath() { return VELTRIM_CLI_PATH; }

}  // namespace veltrim::testing
