#pragma once
// One sample handed to the profile store: a finished face crop and its embedding.
#include <string>
#include <vector>

namespace veltrim {

struct ProfileSampleInput {
  std::string cropJPEGData;      ///< written to disk byte for byte, never decoded
  std::vector<float> embedding;  ///< any length; the store scales it to unit length
};

}  // namespace veltrim
