#pragma once
// A scripted perception for the sports runs: photos by path, each with the scene its analysis
// returns, a log of what was opened and asked, and the peak number of loads in flight.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/ImageLoadError.h"
#include "sports/SportsPipeline.h"

namespace veltrim::testing {

/// The scene of a photo with one player framed by `box`, graded sharp.
inline SportsSceneAnalysis sceneWithSubject(const NormalizedRect& box = {0.35, 0.2, 0.6, 0.9}, double focusScore = 0.8,
                                            FocusGrade grade = FocusGrade::sharp) {
  SportsSceneAnalysis scene;
  scene.imageWidth = 96;
  scene.imageHeight = 64;
  scene.imageAspect = 1.5;
  DetectedPlayer player(box, std::nullopt);
  scene.allPlayers = {player};
  scene.targetPlayers = {player};
  scene.targetSubjectBox = box;
  scene.targetHeadTopY = box.top;
  scene.targetFeetBottomY = box.bottom;
  scene.focus.grade = grade;
  scene.focus.focusScore = focusScore;
  scene.focus.subjectSharpness = focusScore;
  scene.focus.backgroundSharpness = 0.2;
  return scene;
}

class FakeScenePerception {
 public:
  struct Photo {
    SportsSceneAnalysis scene = sceneWithSubject();
    /// Thrown by the load instead of returning pixels (an ImageLoadError or anything else).
    std::function<void(const std::string& path)> loadFails;
    /// Thrown by the analysis.
    bool analysisThrows = false;
  };

  /// What each call saw.
  struct Log {
    std::vector<std::string> loaded;
    std::vector<SportsSubjectConfig> subjects;
    std::vector<SportsFocusConfig> focuses;
    int backdropCalls = 0;
    int rollCalls = 0;
    std::vector<std::vector<NormalizedRect>> plumbExcluded;
  };

  void add(const std::string& path, Photo photo) {
    photos_[path] = {std::move(photo), Image(96, 64, 3)};
  }

  /// The plumb check's answer and the backdrop roll's.
  SportsSubjectAnalyzer::PlumbTilt plumb{1.2, false};
  double roll = -0.8;
  SportsSubjectAnalyzer::CheckinBackdrop backdrop;
  /// Each load waits up to this long for another load to be in flight, so that a window of two
  /// shows two at once however the threads are scheduled.
  std::chrono::milliseconds meetTimeout{0};

  const Log& log() const { return log_; }
  int peakInFlight() const { return peak_; }

  SportsPipeline::ScenePerception perception() {
    SportsPipeline::ScenePerception p;
    p.loadImage = [this](const std::string& path, int) { return load(path); };
    p.analyze = [this](const Image& image, const SportsSubjectConfig& subject, const SportsFocusConfig& focus) {
      std::lock_guard guard(lock_);
      log_.subjects.push_back(subject);
      log_.focuses.push_back(focus);
      const Entry& entry = byPixels(image);
      if (entry.photo.analysisThrows) throw std::bad_alloc();
      return entry.photo.scene;
    };
    p.detectBackdrop = [this](const Image&, const NormalizedRect&, double) {
      std::lock_guard guard(lock_);
      ++log_.backdropCalls;
      return backdrop;
    };
    p.plumbTilt = [this](const Image&, const std::vector<NormalizedRect>& excluded) {
      std::lock_guard guard(lock_);
      log_.plumbExcluded.push_back(excluded);
      return plumb;
    };
    p.backdropRoll = [this](const Image&) {
      std::lock_guard guard(lock_);
      ++log_.rollCalls;
      return roll;
    };
    return p;
  }

 private:
  struct Entry {
    Photo photo;
    Image image;
  };

  Image load(const std::string& path) {
    std::unique_lock guard(lock_);
    log_.loaded.push_back(path);
    ++inFlight_;
    peak_ = std::max(peak_, inFlight_);
    met_.notify_all();
    met_.wait_for(guard, meetTimeout, [this] { return peak_ >= 2; });
    --inFlight_;
    auto it = photos_.find(path);
    if (it == photos_.end()) throw ImageLoadError::fileNotFound(path);
    if (it->second.photo.loadFails) it->second.photo.loadFails(path);
    return it->second.image;
  }

  const Entry& byPixels(const Image& image) const {
    for (const auto& [path, entry] : photos_) {
      if (entry.image.data() == image.data()) return entry;
    }
    throw std::logic_error("an image the fake did not load");
  }

  std::map<std::string, Entry> photos_;
  std::mutex lock_;
  std::condition_variable met_;
  int inFlight_ = 0;
  int peak_ = 0;
  Log log_;
};

}  // namespace veltrim::testing
