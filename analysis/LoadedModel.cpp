#include "analysis/LoadedModel.h"

#include <exception>

#include "platform/diagnostics/LoadFailures.h"

namespace veltrim {

LoadedModel LoadedModel::load(const ModelLocator& locator, const std::string& folderName, const std::string& envKey,
                              const std::string& imageInput, const ml::ModelConfiguration& configuration) {
  const auto folder = locator(folderName, envKey);
  if (!folder) return {};
  try {
    return loadFolder(*folder, imageInput, configuration);
  } catch (const std::exception& e) {
    // A model that does not load (a broken folder, or a family that refuses it) stays absent for
    // the process, its failure on the process's list.
    diagnostics::recordLoadFailure(folder->string(), e.what());
    return {};
  }
}

LoadedModel LoadedModel::loadFolder(const std::filesystem::path& folder, const std::string& imageInput,
                                    const ml::ModelConfiguration& configuration) {
  LoadedModel loaded;
  loaded.model = ml::Model::load(folder, configuration);
  if (imageInput.empty()) {
    const auto& inputs = loaded.model->inputDescriptions();
    if (!inputs.empty()) loaded.imageConstraint = inputs.front().imageConstraint;
    return loaded;
  }
  const auto& inputs = loaded.model->inputDescriptionsByName();
  if (auto it = inputs.find(imageInput); it != inputs.end()) loaded.imageConstraint = it->second.imageConstraint;
  return loaded;
}

}  // namespace veltrim
