#pragma once
// Crop-style learning and crop synthesis: how the user crops sports photos, learned from the crops
// made by hand, and crops composed for new photos in that style.
//
// All geometry is in the upright display image, in image fractions (origin top-left, y down). An
// aspect is width over height in pixels, so a crop of height h and aspect T in an image of aspect A
// is h * T / A wide.
//
// Stateless: every function works on its arguments alone and may be called from several workers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry/NormalizedRect.h"
#include "sports/CropStyleProfile.h"
#include "sports/CropTrainingSample.h"
#include "sports/EdgeCleanlinessOptimizer.h"
#include "sports/SportsCropConfig.h"
#include "sports/scene/SportsSubjectMode.h"

namespace veltrim::CropStyleLearner {

/// The style figures predicted for one photo; meanings as in the profile.
struct PredictedStyleParams {
  double aspect = 0;
  double fillHeight = 0;
  double headroomRatio = 0;
  double footroomRatio = 0;
  double leadRoomBias = 0;

  bool operator==(const PredictedStyleParams&) const = default;
};

// ---- Composing -------------------------------------------------------------------------------

/// Whether the style frames wide shots or check-in backdrops: the check-in subject mode, a loose
/// fill (below 0.6), a large headroom (0.23 or more) or a check-in/backdrop name.
bool isWideOrBackdropStyle(const CropStyleProfile& profile, SportsSubjectMode subjectMode);

/// The profile's figures blended with a weighted vote of the (up to) seven samples nearest to this
/// photo; the profile's own figures when it holds fewer than three samples.
PredictedStyleParams predictStyleParams(const CropStyleProfile& profile, double imageAspect,
                                        const NormalizedRect& subjectBox, std::int64_t playerCount);

/// A crop of the target aspect sized from the fill around the subject, holding the required box;
/// the required box wins over the subject-based placement and the image frame over both.
NormalizedRect buildBaseCrop(double imageAspect, double targetAspect, const NormalizedRect& subjectBox,
                             const NormalizedRect& requiredBox, double fillHeight, double headroomRatio,
                             double footroomRatio, double facingDirection, double leadRoomBias, double minCropScale,
                             bool isWideBackdrop);

/// A crop of the target aspect framed on a (slightly widened) backdrop, holding the required box.
NormalizedRect buildBackdropCrop(double imageAspect, double targetAspect, const NormalizedRect& backdropBox,
                                 const NormalizedRect& subjectBox, const NormalizedRect& requiredBox,
                                 double footroomRatio, double minCropScale);

/// The crop of one photo: one candidate per aspect the configuration allows, each built (and for
/// ordinary styles refined for clean edges), the best score kept. There is always a crop. Without
/// a subject mode the configuration's is used.
EdgeCleanlinessOptimizer::OptimizationResult synthesizeCrop(
    double imageAspect, const NormalizedRect& subjectBox, double headTopY, double feetBottomY,
    double facingDirection, std::int64_t playerCount, const std::vector<NormalizedRect>& bystanderBoxes,
    const std::optional<EdgeCleanlinessOptimizer::DistractorIntegralMap>& distractorMap,
    const CropStyleProfile& profile, const SportsCropConfig& config, const std::optional<NormalizedRect>& backdropBox,
    const std::optional<NormalizedRect>& protectedOverheadBox, std::optional<SportsSubjectMode> subjectMode);

// ---- Learning --------------------------------------------------------------------------------

/// One example of the user's cropping, or nothing when the crop is too small (below 0.08 of the
/// image on a side, after clamping) or holds less than 35 % of the subject's area.
std::optional<CropTrainingSample> makeTrainingSample(const std::string& photoId, double imageAspect,
                                                     const NormalizedRect& subjectBox, double facingDirection,
                                                     std::int64_t playerCount, const NormalizedRect& userDisplayCrop,
                                                     double focusScore);

/// A profile trained from the earlier profile's samples merged with the new ones (one per photo id,
/// the later one winning; `newSamples` are taken in the order given), fill outliers removed, and
/// scored by how well it reproduces each user crop when that crop is left out.
CropStyleProfile trainProfile(const std::string& name, const std::optional<CropStyleProfile>& existingProfile,
                              const std::vector<CropTrainingSample>& newSamples);

}  // namespace veltrim::CropStyleLearner
