#include "platform/mlpack/MeshBlendshapes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/mlpack/EyelidGap.h"

namespace veltrim::mlpack {

namespace {

// The iris network's lid points 0..15 (outer corner, lower lid, inner corner, upper lid) on the
// mesh's eye points, for the right eye and for its mirror image, the left eye.
constexpr std::array<int, 16> kRightLids{33, 7, 163, 144, 145, 153, 154, 155, 133, 246, 161, 160, 159, 158, 157, 173};
constexpr std::array<int, 16> kLeftLids{263, 249, 390, 373, 374, 380, 381, 382, 362, 466, 388, 387, 386, 385, 384, 398};
constexpr int kRightIris = 468;
constexpr int kLeftIris = 473;
constexpr double kIrisRegionScale = 2.3;

// Blend-shape indices of the ARKit order.
enum Shape {
  eyeBlinkLeft = 9, eyeBlinkRight = 10,
  eyeLookDownLeft = 11, eyeLookDownRight = 12, eyeLookInLeft = 13, eyeLookInRight = 14,
  eyeLookOutLeft = 15, eyeLookOutRight = 16, eyeLookUpLeft = 17, eyeLookUpRight = 18,
  eyeSquintLeft = 19, eyeSquintRight = 20, jawOpen = 25, mouthFrownLeft = 30, mouthFrownRight = 31,
  mouthFunnel = 32, mouthPucker = 38, mouthSmileLeft = 44, mouthSmileRight = 45,
};

// The formulas' constants, measured on the refined mesh (astronaut photo of scikit-image: open eyes
// have lid gap ratios 0.36..0.37, the same eyes painted shut 0.10..0.12; her broad smile has mouth
// corners 0.11..0.16 mouth widths above the lip centre, a mouth 0.48 face widths wide and lips
// 0.08 face heights apart).
// Eyes: blink rises from a lid gap of 0.29 to full at 0.15; squint from 0.33 to full at 0.20.
constexpr double kBlinkStart = 0.29, kBlinkSpan = 0.14;
constexpr double kSquintStart = 0.33, kSquintSpan = 0.13;
// Gaze: the iris centre's offset from where it sits when the eye looks at the camera, along the
// eye (in half eye widths) and across it (in eye widths), past a dead zone for a straight look.
// An eye looking at the camera has its iris in line with its centre of rotation, which lies
// behind the middle of the eye's corners by about a quarter of the eye's width; a head turned
// away moves the corners off that line, so a turned head looking at the camera has its iris off
// the corners' middle by nature. The widths are the eye's own, not its foreshortened image.
constexpr double kEyeCentreDepth = 0.25;
// The smile reads the mouth's corners against its centre in the image, which holds only for a head
// seen from about the front: a lowered head (the chin this far back, radians; frontal portraits
// read up to 0.19) curves the mouth up in the image, and a head turned this far (past where it
// counts as looking away) hides one corner behind the other.
constexpr double kSmileMaxLowered = 0.4, kSmileMaxTurn = 0.7;
constexpr double kLookAlongDead = 0.12, kLookAlongSpan = 0.35;
constexpr double kLookAcrossDead = 0.06, kLookAcrossSpan = 0.20;
// Mouth: a smile lifts the corners above the lip centre and widens the mouth; a frown drops them.
constexpr double kSmileLiftStart = 0.02, kSmileLiftSpan = 0.18, kSmileLiftWeight = 0.6;
constexpr double kWideMouthStart = 0.40, kWideMouthSpan = 0.10;
constexpr double kFrownDropStart = 0.02, kFrownDropSpan = 0.12;
// Jaw: the inner lips' gap in face heights, past what a smile with teeth shows.
constexpr double kJawGapStart = 0.07, kJawGapSpan = 0.20;
// Pucker (lips pushed forward, closed) and funnel (the same, open): a narrow mouth.
constexpr double kPuckerWidth = 0.34, kFunnelWidth = 0.36, kNarrowSpan = 0.08;
// Lips count as apart from an inner-mouth ratio of 0.08 (closed lips measure up to about 0.05),
// fully from 0.33.
constexpr double kOpenLipsStart = 0.08, kOpenLipsSpan = 0.25;

struct V {
  double x = 0;
  double y = 0;
};
V at(const std::vector<MeshPoint>& m, int i) { return {m[static_cast<std::size_t>(i)].x, m[static_cast<std::size_t>(i)].y}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
V operator*(V a, double s) { return {a.x * s, a.y * s}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y; }
double norm(V a) { return std::hypot(a.x, a.y); }
double unit01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }
double ramp(double value, double start, double span) { return unit01((value - start) / span); }

cv::Vec3d at3(const std::vector<MeshPoint>& m, int i) {
  const MeshPoint& p = m[static_cast<std::size_t>(i)];
  return {p.x, p.y, p.z};
}

// Mesh points that mirror each other across the face, (subject's right, subject's left): eye
// corners, brows, nostrils, mouth corners, cheeks and the jaw line; and midline points, (upper,
// lower): forehead to chin, nose bridge to lips.
constexpr int kMirrorPairs[][2] = {{33, 263},  {133, 362}, {70, 300},  {105, 334}, {46, 276},  {98, 327},
                                   {129, 358}, {61, 291},  {50, 280},  {116, 345}, {123, 352}, {234, 454},
                                   {127, 356}, {93, 323},  {132, 361}, {58, 288},  {172, 397}};
constexpr int kMidlinePairs[][2] = {{10, 152}, {151, 175}, {9, 200}, {168, 17}, {6, 0}};

double lidGap(const std::vector<MeshPoint>& m, const std::array<int, 16>& lids) {
  float contour[16 * 3];
  for (int i = 0; i < 16; ++i) {
    const MeshPoint& p = m[static_cast<std::size_t>(lids[i])];
    contour[i * 3] = p.x;
    contour[i * 3 + 1] = p.y;
    contour[i * 3 + 2] = p.z;
  }
  return eyelidGapRatio(contour);
}

}  // namespace

std::optional<IrisOffset> irisOffset(const std::vector<MeshPoint>& m, const HeadAxes& axes, bool leftEye) {
  if (m.size() < static_cast<std::size_t>(kRefinedMeshPoints)) return std::nullopt;
  const auto& lids = leftEye ? kLeftLids : kRightLids;
  const cv::Vec3d outer = at3(m, lids[0]), inner = at3(m, lids[8]);
  const double width = cv::norm(inner - outer);
  V across{axes.across[0], axes.across[1]};
  const double flat = norm(across);
  if (!(width > 1e-6 && flat > 1e-6)) return std::nullopt;
  across = across * (1 / flat);
  const V down{-across.y, across.x};
  const cv::Vec3d centre = (outer + inner) * 0.5 + axes.back * (kEyeCentreDepth * width);
  const V offset = at(m, leftEye ? kLeftIris : kRightIris) - V{centre[0], centre[1]};
  return IrisOffset{dot(offset, across) / (width / 2), dot(offset, down) / width};
}

std::optional<HeadAxes> headAxes(const std::vector<MeshPoint>& m) {
  if (m.size() < static_cast<std::size_t>(kMeshPoints)) return std::nullopt;
  cv::Vec3d across(0, 0, 0), down(0, 0, 0);
  for (const auto& pair : kMirrorPairs) across += at3(m, pair[1]) - at3(m, pair[0]);
  for (const auto& pair : kMidlinePairs) down += at3(m, pair[1]) - at3(m, pair[0]);
  const double a = cv::norm(across);
  if (!(a > 1e-6)) return std::nullopt;
  across /= a;
  down -= across * down.dot(across);  // square to the across axis
  const double d = cv::norm(down);
  if (!(d > 1e-6)) return std::nullopt;
  down /= d;
  return HeadAxes{across, down, across.cross(down)};
}

cv::Mat EyeRegion::toInput(int inputSize) const {
  const double s = inputSize / std::max(static_cast<double>(side), 1e-6);
  const double sx = mirrored ? -s : s;
  return (cv::Mat_<double>(2, 3) << sx, 0, inputSize / 2.0 - sx * centerX, 0, s, inputSize / 2.0 - s * centerY);
}

EyeRegion irisRegion(const std::vector<MeshPoint>& mesh, bool leftEye) {
  const auto& lids = leftEye ? kLeftLids : kRightLids;
  const V a = at(mesh, lids[0]);
  const V b = at(mesh, lids[8]);
  const V c = (a + b) * 0.5;
  return {static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(kIrisRegionScale * norm(a - b)), leftEye};
}

void refineEye(std::vector<MeshPoint>& mesh, const float* irisOutput, const EyeRegion& region, bool leftEye,
               int inputSize) {
  const double s = region.side / static_cast<double>(inputSize);
  auto back = [&](const float* p) {
    const double x = region.mirrored ? inputSize - p[0] : p[0];
    return MeshPoint{static_cast<float>((x - inputSize / 2.0) * s + region.centerX),
                     static_cast<float>((p[1] - inputSize / 2.0) * s + region.centerY), static_cast<float>(p[2] * s)};
  };
  const auto& lids = leftEye ? kLeftLids : kRightLids;
  for (int i = 0; i < 16; ++i) mesh[static_cast<std::size_t>(lids[i])] = back(irisOutput + i * 3);
  const int base = leftEye ? kLeftIris : kRightIris;
  for (int i = 0; i < kIrisPoints; ++i)
    mesh[static_cast<std::size_t>(base + i)] = back(irisOutput + (kIrisContourPoints + i) * 3);
}

std::array<float, kBlendshapes> blendshapesFromMesh(const std::vector<MeshPoint>& m) {
  std::array<float, kBlendshapes> b{};
  if (m.size() < static_cast<std::size_t>(kRefinedMeshPoints)) return b;
  const std::optional<HeadAxes> axes = headAxes(m);
  if (!axes) return b;
  // The face's own axes as the image shows them: across and, square to it, down.
  V across{axes->across[0], axes->across[1]};
  const double flat = norm(across);
  if (!(flat > 1e-6)) return b;
  across = across * (1 / flat);
  const V down{-across.y, across.x};

  struct Eye {
    const std::array<int, 16>& lids;
    int iris;
    int blink, squint, lookIn, lookOut, lookUp, lookDown;
  };
  const Eye eyesOf[2] = {
      {kLeftLids, kLeftIris, eyeBlinkLeft, eyeSquintLeft, eyeLookInLeft, eyeLookOutLeft, eyeLookUpLeft, eyeLookDownLeft},
      {kRightLids, kRightIris, eyeBlinkRight, eyeSquintRight, eyeLookInRight, eyeLookOutRight, eyeLookUpRight,
       eyeLookDownRight}};
  for (const Eye& e : eyesOf) {
    const double gap = lidGap(m, e.lids);
    const double blink = unit01((kBlinkStart - gap) / kBlinkSpan);
    b[e.blink] = static_cast<float>(blink);
    b[e.squint] = static_cast<float>(unit01((kSquintStart - gap) / kSquintSpan));
    const std::optional<IrisOffset> iris = irisOffset(m, *axes, e.iris == kLeftIris);
    if (!iris) continue;
    // Towards the nose: the image's left for the subject's left eye, its right for the right eye.
    const double along = e.iris == kLeftIris ? -iris->across : iris->across;
    const double acrossEye = iris->down;
    const double open = 1 - blink;  // a closed eye's iris fit says nothing about the gaze
    b[e.lookIn] = static_cast<float>(ramp(along, kLookAlongDead, kLookAlongSpan) * open);
    b[e.lookOut] = static_cast<float>(ramp(-along, kLookAlongDead, kLookAlongSpan) * open);
    b[e.lookDown] = static_cast<float>(ramp(acrossEye, kLookAcrossDead, kLookAcrossSpan) * open);
    b[e.lookUp] = static_cast<float>(ramp(-acrossEye, kLookAcrossDead, kLookAcrossSpan) * open);
  }

  const V rightCorner = at(m, 61);
  const V leftCorner = at(m, 291);
  const double mouthWidth = norm(leftCorner - rightCorner);
  const double faceWidth = norm(at(m, 454) - at(m, 234));
  const double faceHeight = norm(at(m, 152) - at(m, 10));
  if (!(mouthWidth > 1e-6 && faceWidth > 1e-6 && faceHeight > 1e-6)) return b;
  const V lipCentre = (at(m, 13) + at(m, 14)) * 0.5;
  const double wide = ramp(mouthWidth / faceWidth, kWideMouthStart, kWideMouthSpan);
  auto smile = [&](V corner) {
    const double lift = dot(lipCentre - corner, down) / mouthWidth;  // > 0: the corner is higher
    return unit01(kSmileLiftWeight * ramp(lift, kSmileLiftStart, kSmileLiftSpan) + (1 - kSmileLiftWeight) * wide);
  };
  auto frown = [&](V corner) { return ramp(-dot(lipCentre - corner, down) / mouthWidth, kFrownDropStart, kFrownDropSpan); };
  const bool frontal = std::asin(std::clamp(axes->down[2], -1.0, 1.0)) < kSmileMaxLowered &&
                       std::abs(std::asin(std::clamp(axes->across[2], -1.0, 1.0))) < kSmileMaxTurn;
  if (frontal) {
    b[mouthSmileLeft] = static_cast<float>(smile(leftCorner));
    b[mouthSmileRight] = static_cast<float>(smile(rightCorner));
  }
  b[mouthFrownLeft] = static_cast<float>(frown(leftCorner));
  b[mouthFrownRight] = static_cast<float>(frown(rightCorner));

  const double lipGap = std::abs(dot(at(m, 14) - at(m, 13), down));
  b[jawOpen] = static_cast<float>(ramp(lipGap / faceHeight, kJawGapStart, kJawGapSpan));
  const double innerWidth = norm(at(m, 308) - at(m, 78));
  const double innerMAR =
      innerWidth > 1e-6
          ? (norm(at(m, 13) - at(m, 14)) + norm(at(m, 82) - at(m, 87)) + norm(at(m, 312) - at(m, 317))) / 3 / innerWidth
          : 0;
  const double openLips = ramp(innerMAR, kOpenLipsStart, kOpenLipsSpan);
  const double narrow = mouthWidth / faceWidth;
  b[mouthPucker] = static_cast<float>(unit01((kPuckerWidth - narrow) / kNarrowSpan) * (1 - openLips));
  b[mouthFunnel] = static_cast<float>(unit01((kFunnelWidth - narrow) / kNarrowSpan) * openLips);
  return b;
}

}  // namespace veltrim::mlpack
