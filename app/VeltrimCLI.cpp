#include "app/VeltrimCLI.h"

#include <iostream>

#include "app/CommandLine.h"
#include "app/ModeTable.h"
#include "app/RequestRun.h"
#include "facewindow/FaceSearchWindowApp.h"
#include "platform/memory/AllocatorPolicy.h"
#include "platform/threading/LibraryThreads.h"
#include "update/AppConstants.h"

namespace veltrim::VeltrimCLI {

namespace {

constexpr const char* batchUsage =
    "Usage: veltrim-cli [--mode cull|train-crop|auto-crop|inspect-reference|face-search] --input <req.json> "
    "--output <res.json>";
constexpr const char* windowUsage = "Usage: veltrim-cli --mode face-window --input <session.json> --ipc-dir <dir>";

}  // namespace

int main(int argc, const char* const* argv) {
  memory::returnLargeBlocksOnFree();
  threading::applyLibraryThreadPolicy();
  const app::ParsedArguments parsed = app::parseArguments(std::vector<std::string>(argv, argv + argc));
  switch (parsed.outcome) {
    case app::ParsedArguments::Outcome::printVersion:
      std::cout << "veltrim-cli " << AppConstants::appVersion
                << " (cull | train-crop | auto-crop | inspect-reference | face-search | face-window)\n";
      return 0;
    case app::ParsedArguments::Outcome::error:
      std::cerr << parsed.errorLine << "\n";
      return 1;
    case app::ParsedArguments::Outcome::dispatch:
      break;
  }
  const app::CommandLine& o = parsed.options;
  if (o.mode == "face-window") {
    if (!o.inputPath || !o.ipcDirPath) {
      std::cerr << windowUsage << "\n";
      return 1;
    }
    return FaceSearchWindowApp::run(*o.inputPath, *o.ipcDirPath);
  }
  if (!o.inputPath || !o.outputPath) {
    std::cerr << batchUsage << "\n";
    return 1;
  }
  return app::runRequestOnWorker(app::batchModes(), o.mode, *o.inputPath, *o.outputPath);
}

}  // namespace veltrim::VeltrimCLI
