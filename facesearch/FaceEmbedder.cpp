/*
 * Finds the face model, loads it and runs it on an aligned face to give a unit-length embedding.
 * Both embed and ensureModelLoaded go through loaded, which asks the shared LoadOnceModels holder
 * for the model and gathers what a prediction needs. A missing folder, a failed load and a missing
 * input constraint or output become FaceEmbedderError, while errors thrown by the prediction
 * itself pass through.
 */
#include "facesearch/FaceEmbedder.h"

#include <cstdlib>
#include <exception>
#include <utility>

namespace veltrim {

FaceModelSearch FaceModelSearch::ofProcess() {
  FaceModelSearch search;
  // getenv gives null for an unset variable, and a std::string must not be built from null, so
  // envValue then stays absent.
  if (const char* value = std::getenv(FaceEmbedder::modelPathVariable)) search.envValue = value;
  search.roots = ml::ModelSearchRoots::ofProcess();
  return search;
}

// The two names are fallbacks: loaded replaces them with the model's first input and first output
// when it lists any.
struct FaceEmbedder::Loaded {
  std::shared_ptr<const ml::Model> model;
  std::optional<ml::ImageConstraint> imageConstraint;
  std::string inputFeatureName = "faceImage";
  std::string outputFeatureName = "embedding";
};

FaceEmbedder::FaceEmbedder(SearchSource search)
    : search_(std::move(search)),
      // The face model's one input is taken whatever its name (empty input name: the first).
      model_([this](const std::string&, const std::string&) { return resolveModelURL(std::nullopt, search_()); },
             {{modelFolderName, modelPathVariable, ""}}, LoadOnceModels::Policy::untilLoaded) {}

std::vector<std::filesystem::path> FaceEmbedder::modelFolderCandidates(
    const std::optional<std::filesystem::path>& customModelURL, const FaceModelSearch& search) {
  std::vector<std::filesystem::path> candidates;
  if (customModelURL) candidates.push_back(*customModelURL);
  for (auto& c : ml::modelFolderCandidates(modelFolderName, search.envValue, search.roots))
    candidates.push_back(std::move(c));
  return candidates;
}

std::filesystem::path FaceEmbedder::resolveModelURL(const std::optional<std::filesystem::path>& customModelURL,
                                                    const FaceModelSearch& search) {
  const auto candidates = modelFolderCandidates(customModelURL, search);
  // Order decides: if the custom folder holds no model but the FACE_MODEL_PATH folder does, the
  // latter is returned.
  for (const auto& candidate : candidates)
    if (ml::holdsModel(candidate)) return candidate;
  std::vector<std::string> searched;
  for (const auto& candidate : candidates) searched.push_back(candidate.string());
  throw FaceEmbedderError::modelNotFound(std::move(searched));
}

FaceEmbedder::Loaded FaceEmbedder::loaded(const std::optional<std::filesystem::path>& customModelURL) const {
  const LoadedModel* model = nullptr;
  // FaceEmbedderError is itself a std::exception, so its handler must come first; otherwise a
  // missing folder would be reported as a failed load, without its searched list.
  try {
    // The custom folder differs from call to call, so it is passed here, not fixed in the
    // constructor; index 0 is the one model listed there.
    model = &model_.get([&](const std::string&, const std::string&) -> std::optional<std::filesystem::path> {
      return resolveModelURL(customModelURL, search_());
    })[0];
  } catch (const FaceEmbedderError&) {
    throw;  // the folder was not found: the search's own error
  } catch (const std::exception& e) {
    throw FaceEmbedderError::modelLoadFailed(e.what());
  }
  Loaded out{model->model, model->imageConstraint};
  if (const auto& inputs = model->model->inputDescriptions(); !inputs.empty())
    out.inputFeatureName = inputs.front().name;
  if (const auto& outputs = model->model->outputNames(); !outputs.empty()) out.outputFeatureName = outputs.front();
  return out;
}

std::shared_ptr<const ml::Model> FaceEmbedder::ensureModelLoaded(
    const std::optional<std::filesystem::path>& customModelURL) const {
  return loaded(customModelURL).model;
}

std::vector<float> FaceEmbedder::embed(const Image& alignedFace112,
                                       const std::optional<std::filesystem::path>& customModelURL) const {
  const Loaded m = loaded(customModelURL);
  if (!m.imageConstraint) throw FaceEmbedderError::inferenceFailed("Model input does not expose an imageConstraint");
  ml::FeatureProvider inputs;
  inputs.emplace(m.inputFeatureName, ml::FeatureValue::image(alignedFace112, *m.imageConstraint));
  const ml::Outputs outputs = m.model->prediction(inputs);
  const auto it = outputs.find(m.outputFeatureName);
  if (it == outputs.end())
    throw FaceEmbedderError::inferenceFailed("Missing output multiArray '" + m.outputFeatureName + "'");
  const ml::MultiArray& array = it->second;
  // The floats are copied out because array refers into outputs, which ends with this call.
  return l2Normalize(std::vector<float>(array.data(), array.data() + array.count()));
}

}  // namespace veltrim
