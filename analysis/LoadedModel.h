#pragma once
// A model of a model holder, loaded once: the model (absent when its folder is missing or does not
// load) and the image constraint of the input the holder feeds (absent when the model has no such
// image input). The analyses run a model only when both are there.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ml/ImageConstraint.h"
#include "platform/ml/Model.h"

namespace veltrim {

/// Finds a model folder from its folder name and its environment variable (`resolveModelURL` in
/// production; tests hand their own folders in).
using ModelLocator =
    std::function<std::optional<std::filesystem::path>(const std::string& name, const std::string& envKey)>;

struct LoadedModel {
  std::shared_ptr<const ml::Model> model;
  std::optional<ml::ImageConstraint> imageConstraint;

  bool usable() const { return model && imageConstraint; }

  /// Finds the folder with `locator` and loads it; any failure leaves the model absent, unreported.
  static LoadedModel load(const ModelLocator& locator, const std::string& folderName, const std::string& envKey,
                          const std::string& imageInput, const ml::ModelConfiguration& configuration = {});
  /// Loads `folder`, taking the constraint of input `imageInput` (empty: the model's first
  /// input). Throws the loader's ml::ModelLoadError.
  static LoadedModel loadFolder(const std::filesystem::path& folder, const std::string& imageInput,
                                const ml::ModelConfiguration& configuration = {});
};

}  // namespace veltrim
