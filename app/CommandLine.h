#pragma once
// The argument walk of the command line, apart from what it leads to, so it can be tested and
// fuzzed without starting a request.
#include <optional>
#include <string>
#include <vector>

#include "app/ModeNames.h"

namespace veltrim::app {

struct CommandLine {
  std::string mode = std::string(modes::cull);
  std::optional<std::string> inputPath;
  std::optional<std::string> outputPath;
  std::optional<std::string> ipcDirPath;
};

/// What the walk ended with: options to dispatch, the version request, or an error line.
struct ParsedArguments {
  enum class Outcome { dispatch, printVersion, error };
  Outcome outcome = Outcome::dispatch;
  CommandLine options;
  std::string errorLine;  ///< "Unknown argument: …" or "Missing value for …", without the line feed
};

/// Walks the option names at odd positions (the program path is entry 0); each value option
/// consumes the entry after it, unchanged; a later occurrence replaces an earlier one; the
/// version option ends the walk at once.
ParsedArguments parseArguments(const std::vector<std::string>& args);

}  // namespace veltrim::app
