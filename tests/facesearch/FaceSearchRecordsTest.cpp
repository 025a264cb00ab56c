#include <gtest/gtest.h>

#include "facesearch/CachedPhotoFaces.h"
#include "facesearch/FaceSearchRequest.h"
#include "facesearch/FaceSearchResponse.h"
#include "facesearch/InspectReferenceRequest.h"
#include "facesearch/InspectReferenceResponse.h"

namespace veltrim {
namespace {

TEST(FaceSearchPhotoInput, BuiltWithoutAFileNameTakesThePathsLastComponent) {
  EXPECT_EQ(FaceSearchPhotoInput("p1", "/Volumes/Card/DSC_0001.NEF").fileName, "DSC_0001.NEF");
}

}  // namespace
}  // namespace veltrim
