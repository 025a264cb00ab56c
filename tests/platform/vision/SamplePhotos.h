#pragma once
// Public-domain photos that the set-up installs from Debian packages; tests that need one skip
// when it is absent. Photos are read with OpenCV and handed over as the system's RGB image.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "platform/image/ImageMat.h"
#include "platform/vision/VisionSettings.h"

namespace veltrim::vision::samples {

inline const std::string kAstronaut = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
inline const std::string kCameraman = "/usr/lib/python3/dist-packages/skimage/data/camera.png";
inline const std::string kGraceHopper = "/usr/share/doc/facedetect/examples/grace_hopper_512x512.jpg";
// The 1927 Solvay conference group (public domain by age; 29 people, several heads turned), from
// visp-images-data.
inline const std::string kSolvay =
    "/usr/share/visp-images-data/ViSP-images/Solvay/Solvay_conference_1927_Version2_2126x1463.png";
inline const std::string kChelsea = "/usr/lib/python3/dist-packages/skimage/data/chelsea.png";
inline const std::string kCoffee = "/usr/lib/python3/dist-packages/skimage/data/coffee.png";
inline const std::string kRocket = "/usr/lib/python3/dist-packages/skimage/data/rocket.jpg";
inline const std::string kPerson = "/usr/share/darknet/data/person.jpg";
inline const std::string kKite = "/usr/share/darknet/data/kite.jpg";

/// RGB pixels of a photo, empty when the file is missing.
inline cv::Mat readRgb(const std::string& path) {
  cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
  if (bgr.empty()) return {};
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

inline Image toImage(const cv::Mat& rgb) { return imageFromMat(rgb.clone()); }

/// The settings of the Debian-only vision layer: no model pack, wherever the test runs from (the
/// folder search would find the build's pack from the build root).
inline VisionSettings debianOnly(VisionSettings settings = {}) {
  settings.useModelPack = false;
  return settings;
}

}  // namespace veltrim::vision::samples

/// Declares `name` as the RGB cv::Mat of the photo at `path`, or skips the test.
#define VELTRIM_SAMPLE_PHOTO_OR_SKIP(name, path)                                              \
  const cv::Mat name = ::veltrim::vision::samples::readRgb(path);                             \
  if (name.empty()) GTEST_SKIP() << "sample photo " << (path) << " is not installed (scripts/setup.sh installs it)"
