// The burst filter: bursts cut by capture-time gaps in capture order, the sharpest cropped frames
// kept, everything else about a photo left as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sports/SportsBurstFilter.h"

namespace veltrim {
namespace {

using SportsPipeline::EvaluatedSportsItem;

// Runs applyBurstBestFocusFilter on small hand-made lists and checks the status and burst number
// it leaves on each item. A case gives frames with a time, a focus score and a starting status.
// itemsOf turns them into evaluated items, bursts supplies the settings, the filter rewrites the
// items in place, and verdicts flattens the outcome to strings for one comparison. Expected values
// follow list position, not capture time, because the list must come back in the order it went in.
// A second test feeds in 300 nearly simultaneous frames to strain the sort.
struct Frame {
  const char* name;
  double time;
  double focus;
  const char* status = SportsPhotoResult::cropped;
};

std::vector<EvaluatedSportsItem> itemsOf(const std::vector<Frame>& frames) {
  std::vector<EvaluatedSportsItem> items;
  for (const Frame& f : frames) {
    EvaluatedSportsItem item;
    item.input.localId = f.name;
    item.input.fileName = std::string(f.name) + ".jpg";
    item.input.captureTimestamp = f.time;
    item.result.localId = f.name;
    item.result.status = f.status;
    item.result.focusScore = f.focus;
    // The state before the filter: a cropped frame starts with the apply flag set and a crop
    // stored. A frame that ends as burstRejected therefore shows that the filter cleared the flag
    // and left the crop alone.
    item.result.shouldApplyCrop = item.result.status == SportsPhotoResult::cropped;
    if (item.result.shouldApplyCrop) item.result.displayCrop = NormalizedRect{0.1, 0.1, 0.9, 0.9};
    items.push_back(item);
  }
  return items;
}

// The keep count goes in unclamped, so cases can pass 0 or -5 and check that the filter itself
// still keeps one frame.
SportsFocusConfig bursts(std::int64_t keep, double gap = 2.0) {
  SportsFocusConfig focus;
  focus.sportsBurstEnabled = true;
  focus.burstKeepTopCount = keep;
  focus.burstMaxGapSeconds = gap;
  return focus;
}

// "<status> <burst>" per frame, in the list's order (which the filter keeps).
std::vector<std::string> verdicts(const std::vector<EvaluatedSportsItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.result.status + " " + std::to_string(item.result.burstClusterId));
  return out;
}

TEST(SportsBurstFilter, Tables) {
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    SportsFocusConfig focus;
    std::vector<std::string> expected;
  };
  // Times are in seconds and the default limit is 2.0. A burst is cut by the gap to the previous
  // candidate, not by its total length: ten frames 1.5 s apart span 13.5 s and stay burst 1, while
  // 11 to 13.5 is a gap of 2.5 and opens burst 2. A skipped frame gets number 0 and is passed
  // over, so 0 and 3 with a skip at 1.5 are 3 s apart and split. Focus-rejected frames are
  // numbered but never compete for a place.
  const std::vector<Case> cases = {
      {"three frames 0.5 s apart keep the sharpest",
       {{"a", 10, 0.6}, {"b", 10.5, 0.9}, {"c", 11, 0.7}},
       bursts(1),
       {"burstRejected 1", "cropped 1", "burstRejected 1"}},
      {"a gap of 2.5 s opens burst 2",
       {{"a", 10, 0.6}, {"b", 10.5, 0.9}, {"c", 11, 0.7}, {"d", 13.5, 0.1}},
       bursts(1),
       {"burstRejected 1", "cropped 1", "burstRejected 1", "cropped 2"}},
      {"a gap of exactly the limit joins", {{"a", 0, 0.6}, {"b", 2.0, 0.9}}, bursts(1),
       {"burstRejected 1", "cropped 1"}},
      {"a chain of short gaps stays one burst",
       {{"a", 0, 0.1}, {"b", 1.5, 0.2}, {"c", 3, 0.3}, {"d", 4.5, 0.4}, {"e", 6, 0.5}, {"f", 7.5, 0.6},
        {"g", 9, 0.7}, {"h", 10.5, 0.8}, {"i", 12, 0.95}, {"j", 13.5, 0.9}},
       bursts(2),
       {"burstRejected 1", "burstRejected 1", "burstRejected 1", "burstRejected 1", "burstRejected 1",
        "burstRejected 1", "burstRejected 1", "burstRejected 1", "cropped 1", "cropped 1"}},
      {"completion order is not capture order",
       {{"late", 20, 0.9}, {"early", 0, 0.5}, {"mid", 1, 0.8}},
       bursts(1),
       {"cropped 2", "burstRejected 1", "cropped 1"}},
      {"equal times: the first by name keeps the tie",
       {{"b", 5, 0.7}, {"a", 5, 0.7}, {"c", 5.0000005, 0.7}},
       bursts(1),
       {"burstRejected 1", "cropped 1", "burstRejected 1"}},
      {"a keep count of 0 keeps one", {{"a", 0, 0.2}, {"b", 0.1, 0.3}}, bursts(0),
       {"burstRejected 1", "cropped 1"}},
      {"a negative keep count keeps one", {{"a", 0, 0.2}, {"b", 0.1, 0.3}}, bursts(-5),
       {"burstRejected 1", "cropped 1"}},
      {"a keep count beyond the burst keeps all", {{"a", 0, 0.2}, {"b", 0.1, 0.3}}, bursts(9),
       {"cropped 1", "cropped 1"}},
      {"all focus-rejected: unchanged but numbered",
       {{"a", 0, 0.2, "focusRejected"}, {"b", 0.5, 0.1, "focusRejected"}},
       bursts(1),
       {"focusRejected 1", "focusRejected 1"}},
      {"focus-rejected frames take no keep slot",
       {{"a", 0, 0.99, "focusRejected"}, {"b", 0.5, 0.3}, {"c", 1, 0.4}},
       bursts(1),
       {"focusRejected 1", "burstRejected 1", "cropped 1"}},
      {"skipped frames are no candidates and do not bridge a gap",
       {{"a", 0, 0.5}, {"s", 1.5, 0, "skipped"}, {"b", 3, 0.4}},
       bursts(1),
       {"cropped 1", "skipped 0", "cropped 2"}},
      // Ordered by name within the tolerance, the second frame is 5e-7 s earlier: that counts as
      // a gap of 0, which a (nonsensical) negative limit still exceeds.
      {"a capture time going back counts as no gap",
       {{"z", 5, 0.5}, {"a", 5.0000005, 0.6}},
       bursts(1, -1e-7),
       {"cropped 2", "cropped 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<EvaluatedSportsItem> items = itemsOf(c.frames);
    SportsPipeline::applyBurstBestFocusFilter(items, c.focus);
    EXPECT_EQ(verdicts(items), c.expected);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const SportsPhotoResult& r = items[i].result;
      EXPECT_EQ(items[i].input.localId, c.frames[i].name) << "the list keeps its order";
      // For a burst-rejected frame this holds only if the filter cleared the flag that itemsOf had
      // set.
      EXPECT_EQ(r.shouldApplyCrop, r.status == SportsPhotoResult::cropped);
      if (r.status == SportsPhotoResult::burstRejected) {
        EXPECT_TRUE(r.displayCrop.has_value()) << "a rejected frame keeps its crop";
        // Exact comparison of doubles works here because the score is carried through without
        // arithmetic.
        EXPECT_EQ(r.focusScore, c.frames[i].focus);
      }
    }
  }
}

// The tolerance makes "same moment" non-transitive: a ~ b and b ~ c, yet a < c. The sort must
// stay within the list whatever the comparator says (std::sort may not).
TEST(SportsBurstFilter, ManyFramesWithinTheToleranceStaySane) {
  std::vector<Frame> frames;
  // Frame holds a bare pointer, so the strings live here and the list is completed before c_str()
  // is taken. Growing it afterwards could move the strings and leave dangling names.
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    names.push_back("f" + std::to_string(1000 - i));
  }
  // Neighbours are 6e-7 s apart and count as the same moment, but frames two apart differ by
  // 1.2e-6 s and do not. From the second frame on, names fall while times rise, so the name order
  // contradicts the time order. The best score, 0.56, is shared by 42 frames.
  for (int i = 0; i < 300; ++i) frames.push_back({names[i].c_str(), i * 6e-7, 0.5 + (i % 7) * 0.01});
  std::vector<EvaluatedSportsItem> items = itemsOf(frames);
  SportsPipeline::applyBurstBestFocusFilter(items, bursts(2));
  int kept = 0;
  for (const auto& item : items) {
    // The whole run lasts about 0.00018 s, far below the 2 s limit, so whatever order the sort
    // produces there is no gap to cut at.
    EXPECT_EQ(item.result.burstClusterId, 1);
    kept += item.result.status == SportsPhotoResult::cropped;
  }
  // Exactly two survive although many frames tie for sharpest: a tie must not widen the keep
  // count.
  EXPECT_EQ(kept, 2);
}

}  // namespace
}  // namespace veltrim
