#pragma once
// A model folder loaded for predictions: "model.onnx" run by OpenCV's DNN module, described by the
// optional "model.json" beside it (ModelManifest.h) and answered through its family's adapter
// (FamilyAdapter.h). Input descriptions say which inputs are images and of what size; predictions
// feed named values in and return the family's named outputs.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ml/FeatureDescription.h"
#include "platform/ml/FeatureValue.h"
#include "platform/ml/Network.h"

namespace veltrim::ml {

struct ModelConfiguration {
  NetSharing sharing = kDefaultNetSharing;
};

class Model {
 public:
  /// Loads `folder`/"model.onnx" (and `folder`/"model.json" when present). Throws ModelLoadError
  /// naming the folder and the reason.
  static std::shared_ptr<const Model> load(const std::filesystem::path& folder,
                                           const ModelConfiguration& configuration = {});
  ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  /// The inputs by name; image inputs carry their constraint.
  const std::map<std::string, FeatureDescription>& inputDescriptionsByName() const;
  /// The same inputs in the order the manifest (or, without one, the graph) declares them.
  const std::vector<FeatureDescription>& inputDescriptions() const;
  /// The outputs predictions give, in declaration order: the manifest's "outputs" or, for the
  /// identity family without them, the graph's outputs; empty for a family that names its own.
  const std::vector<std::string>& outputNames() const;
  /// The model folder, as error texts name it.
  const std::string& name() const;

  /// One prediction. Safe to call from many threads at once. Throws PredictionError when an input
  /// is missing or does not fit, the network fails, or the outputs do not have the family's form.
  Outputs prediction(const FeatureProvider& inputs) const;

  struct Impl;

 private:
  explicit Model(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace veltrim::ml
