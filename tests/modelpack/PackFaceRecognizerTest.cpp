// The pack's face recogniser on the set-up's public-domain photos: the same face in re-framed,
// rescaled, re-exposed, re-compressed, turned and mirrored copies gives close embeddings, faces of
// different people do not. Faces are aligned as the face search aligns them: five points warped by
// a least-squares similarity onto the 112 x 112 template; the points are the face mesh's, measured
// once on each original (tools/modelpack/measure_faces.py) and carried through each copy's geometry.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/image/ImageMat.h"
#include "platform/ml/Model.h"
#include "tests/support/ModelPack.h"

namespace veltrim {
namespace {

namespace fs = std::filesystem;

using Points = std::array<cv::Point2d, 5>;  // eye, eye, nose tip, mouth corner, mouth corner

const Points kTemplate{{{38.2946, 51.6963},
                      {73.5318, 51.5014},
                      {56.0252, 71.7366},
                      {41.5493, 92.3655},
                      {70.7299, 92.2041}}};

struct Person {
  const char* name;
  const char* path;
  Points points;  // in the original photo, top-left pixels
};

const Person kPeople[] = {
    {"astronaut",
     "/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
     {{{203.3, 101.9}, {246.9, 104.1}, {222.7, 131.9}, {201.1, 139.5}, {246.3, 141.3}}}},
    {"Grace Hopper",
     "/usr/share/doc/facedetect/examples/grace_hopper_512x512.jpg",
     {{{219.0, 173.6}, {311.7, 170.3}, {267.8, 228.6}, {231.8, 259.5}, {306.1, 257.4}}}},
};

// Least-squares similarity from `from` onto `to`, as a 2x3 matrix.
cv::Mat similarity(const Points& from, const Points& to) {
  cv::Point2d ms(0, 0), md(0, 0);
  for (std::size_t i = 0; i < 5; ++i) {
    ms += from[i] / 5.0;
    md += to[i] / 5.0;
  }
  double a = 0, b = 0, d = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    const cv::Point2d s = from[i] - ms, t = to[i] - md;
    a += s.x * t.x + s.y * t.y;
    b += s.x * t.y - s.y * t.x;
    d += s.x * s.x + s.y * s.y;
  }
  a /= d;
  b /= d;
  return (cv::Mat_<double>(2, 3) << a, -b, md.x - (a * ms.x - b * ms.y), b, a, md.y - (b * ms.x + a * ms.y));
}

cv::Mat align112(const cv::Mat& rgb, const Points& points) {
  cv::Mat face;
  cv::warpAffine(rgb, face, similarity(points, kTemplate), cv::Size(112, 112), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
  return face;
}

// The points through a 2x3 map, then in the detector's order: eyes by x, mouth corners along the
// eye axis (a mirrored copy swaps both pairs).
Points mapped(const Points& p, const cv::Mat& m) {
  Points q;
  for (std::size_t i = 0; i < 5; ++i)
    q[i] = {m.at<double>(0, 0) * p[i].x + m.at<double>(0, 1) * p[i].y + m.at<double>(0, 2),
            m.at<double>(1, 0) * p[i].x + m.at<double>(1, 1) * p[i].y + m.at<double>(1, 2)};
  if (q[0].x > q[1].x) std::swap(q[0], q[1]);
  const cv::Point2d axis = q[1] - q[0];
  if (q[3].dot(axis) > q[4].dot(axis)) std::swap(q[3], q[4]);
  return q;
}

struct Copy {
  std::string name;
  cv::Mat image;
  cv::Mat map;  // original pixels to the copy's
};

cv::Mat jpeg(const cv::Mat& rgb, int quality) {
  std::vector<uchar> data;
  cv::imencode(".jpg", rgb, data, {cv::IMWRITE_JPEG_QUALITY, quality});
  return cv::imdecode(data, cv::IMREAD_COLOR);  // channel order is kept as it went in
}

std::vector<Copy> copies(const cv::Mat& rgb, const Points& p) {
  const cv::Mat identity = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 0);
  const cv::Point2d centre = (p[0] + p[1] + p[3] + p[4]) / 4.0;
  const double eyes = cv::norm(p[1] - p[0]);
  std::vector<Copy> out{{"original", rgb, identity}};
  // Re-framed: a tight crop, the face off its centre.
  const cv::Rect crop = cv::Rect(cv::Point(static_cast<int>(centre.x - 2.2 * eyes), static_cast<int>(centre.y - 2.8 * eyes)),
                                 cv::Size(static_cast<int>(4 * eyes), static_cast<int>(4.5 * eyes))) &
                        cv::Rect(0, 0, rgb.cols, rgb.rows);
  out.push_back({"re-framed", rgb(crop).clone(), (cv::Mat_<double>(2, 3) << 1, 0, -crop.x, 0, 1, -crop.y)});
  // Rescaled to eyes 10 pixels apart at the least (a face of about 30 pixels).
  const double f = std::max(0.6, 10.0 / eyes);
  cv::Mat small;
  cv::resize(rgb, small, cv::Size(), f, f, cv::INTER_AREA);
  out.push_back({"smaller", small, (cv::Mat_<double>(2, 3) << small.cols / double(rgb.cols), 0, 0, 0,
                                    small.rows / double(rgb.rows), 0)});
  // Shrunk to a face of about 38 pixels (eyes 13 apart), a player far off in a wide shot.
  const double g = 13.0 / eyes;
  cv::Mat far;
  cv::resize(rgb, far, cv::Size(), g, g, cv::INTER_AREA);
  const cv::Mat farMap =
      (cv::Mat_<double>(2, 3) << far.cols / double(rgb.cols), 0, 0, 0, far.rows / double(rgb.rows), 0);
  out.push_back({"38-pixel face", far, farMap});
  cv::Mat darker, brighter;
  rgb.convertTo(darker, -1, 0.6, 0);
  rgb.convertTo(brighter, -1, 1.25, 20);
  out.push_back({"darker", darker, identity});
  out.push_back({"brighter", brighter, identity});
  out.push_back({"JPEG quality 25", jpeg(rgb, 25), identity});
  for (double angle : {10.0, -10.0}) {
    const cv::Mat m = cv::getRotationMatrix2D(centre, angle, 1.0);
    cv::Mat turned;
    cv::warpAffine(rgb, turned, m, rgb.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    out.push_back({"turned " + std::to_string(static_cast<int>(angle)), turned, m});
  }
  cv::Mat mirrored;
  cv::flip(rgb, mirrored, 1);
  out.push_back({"mirrored", mirrored, (cv::Mat_<double>(2, 3) << -1, 0, rgb.cols - 1, 0, 1, 0)});
  return out;
}

class PackFaceRecognizer : public ::testing::Test {
 protected:
  void SetUp() override {
    resources_ = testing::modelPackResources();
    if (resources_.empty()) GTEST_SKIP() << "model pack not installed in the build: scripts/setup.sh builds it";
    for (const Person& p : kPeople)
      if (!fs::exists(p.path)) GTEST_SKIP() << "sample photo " << p.path << " is not installed";
    model_ = ml::Model::load(resources_ / "FaceRecognizer.mlmodelc");
  }

  // The unit-length embedding of an aligned face, fed as the face search feeds it.
  std::vector<float> embed(const cv::Mat& face112) const {
    const auto& constraint = *model_->inputDescriptionsByName().at("faceImage").imageConstraint;
    const auto out = model_->prediction({{"faceImage", ml::FeatureValue::image(imageFromMat(face112), constraint)}});
    const auto& e = out.at("embedding");
    std::vector<float> v(e.count());
    double sum = 0;
    for (std::size_t i = 0; i < v.size(); ++i) sum += double(e[i]) * e[i];
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(e[i] / std::sqrt(sum));
    return v;
  }

  fs::path resources_;
  std::shared_ptr<const ml::Model> model_;
};

double cosine(const std::vector<float>& a, const std::vector<float>& b) {
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += double(a[i]) * b[i];
  return s;
}

TEST_F(PackFaceRecognizer, TakesAnImageAndGivesOneEmbedding) {
  const auto inputs = model_->inputDescriptionsByName();
  ASSERT_EQ(inputs.count("faceImage"), 1u);
  const auto& constraint = inputs.at("faceImage").imageConstraint;
  ASSERT_TRUE(constraint);
  EXPECT_EQ(constraint->pixelsWide, 224);
  EXPECT_EQ(constraint->pixelsHigh, 224);
  const cv::Mat photo = cv::imread(kPeople[0].path, cv::IMREAD_COLOR);
  cv::Mat rgb;
  cv::cvtColor(photo, rgb, cv::COLOR_BGR2RGB);
  const auto v = embed(align112(rgb, kPeople[0].points));
  EXPECT_EQ(v.size(), 1024u);
}

// The centre built into the model is the mean of 32 people, the astronaut and Grace Hopper among
// them. Measured on people left out of the centre, 99 % of impostor pairs stay below 0.35 and no
// genuine pair falls below 0.5, so: every copy above 0.45, and no pair of different people at the
// search's sure threshold of 0.4 (its floor of 0.2 is reached by about one impostor pair in ten).
TEST_F(PackFaceRecognizer, SameFaceInCopiesAgreesDifferentPeopleDoNot) {
  std::vector<std::vector<std::vector<float>>> embeddings;  // per person, per copy
  for (const Person& person : kPeople) {
    SCOPED_TRACE(person.name);
    cv::Mat rgb;
    cv::cvtColor(cv::imread(person.path, cv::IMREAD_COLOR), rgb, cv::COLOR_BGR2RGB);
    std::vector<std::vector<float>> own;
    for (const Copy& c : copies(rgb, person.points)) {
      own.push_back(embed(align112(c.image, mapped(person.points, c.map))));
      if (own.size() == 1) continue;
      const double genuine = cosine(own.front(), own.back());
      EXPECT_GT(genuine, 0.45) << c.name;
    }
    embeddings.push_back(std::move(own));
  }
  for (std::size_t i = 0; i < embeddings.size(); ++i)
    for (std::size_t j = i + 1; j < embeddings.size(); ++j) {
      SCOPED_TRACE(std::string(kPeople[i].name) + " and " + kPeople[j].name);
      double worst = -1;
      for (const auto& a : embeddings[i])
        for (const auto& b : embeddings[j]) worst = std::max(worst, cosine(a, b));
      EXPECT_LT(worst, 0.4);
    }
}

}  // namespace
}  // namespace veltrim
