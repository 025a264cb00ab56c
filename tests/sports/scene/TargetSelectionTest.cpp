/*
 * Tests how detected players are split into targets and bystanders under the different subject
 * modes. Each table row describes its players briefly and names the expected result by their
 * indices; expectSelection builds the players, runs the selection, checks that nobody was lost or
 * doubled, and translates the result back to indices. Order counts as well as membership: in the
 * expected lists higher action scores come first, and the primary leads the targets. Most rows
 * come in pairs that differ in one property, so that a failure points to a single rule.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "sports/scene/TargetSelection.h"

namespace veltrim {
namespace {

namespace analyzer = SportsSubjectAnalyzer;

struct Person {
  NormalizedRect body;
  double sharpness = 0.8;
  double score = 1;
  bool face = false;
  bool ballNearby = false;
};

// A face becomes a head box that begins at the body's own top, so giving a player a face adds the
// box without moving the head line. Everything the tables do not vary gets the same neutral value
// for all players.
DetectedPlayer make(const Person& s) {
  const std::optional<NormalizedRect> head =
      s.face ? std::optional(NormalizedRect{s.body.left, s.body.top, s.body.right, s.body.top + 0.1}) : std::nullopt;
  return DetectedPlayer(s.body, head, std::nullopt, std::nullopt, 0, std::nullopt, s.sharpness, 0, s.ballNearby,
                        s.score);
}

// The config comes last and has a default, so that rows can leave it out. Its subjectMode is
// overwritten by `mode`, so setting it in a row has no effect.
struct Case {
  std::string name;
  std::vector<Person> players;
  SportsSubjectMode mode;
  bool matchBall;
  std::vector<int> targets;     // indices into `players`, in the expected order
  std::vector<int> bystanders;  // likewise
  SportsSubjectConfig config{};
};

void expectSelection(const Case& c) {
  SCOPED_TRACE(c.name);
  std::vector<DetectedPlayer> players;
  for (const Person& s : c.players) players.push_back(make(s));
  SportsSubjectConfig config = c.config;
  config.subjectMode = c.mode;
  const analyzer::TargetSelection got = analyzer::selectTargetPlayers(players, config, c.matchBall);

  // Every player in exactly one list, unchanged.
  std::vector<DetectedPlayer> all = got.targets;
  all.insert(all.end(), got.bystanders.begin(), got.bystanders.end());
  // Equal sizes together with equal counts per player mean that the two lists are a rearrangement
  // of the input, even if a row holds identical players.
  ASSERT_EQ(all.size(), players.size());
  for (const DetectedPlayer& p : players)
    EXPECT_EQ(std::count(all.begin(), all.end(), p), std::count(players.begin(), players.end(), p));

  // Finds the first equal player, so the players of one row must differ somewhere; two identical
  // ones would both be reported with the lower index.
  const auto names = [&](const std::vector<DetectedPlayer>& list) {
    std::vector<int> out;
    for (const DetectedPlayer& p : list)
      out.push_back(static_cast<int>(std::find(players.begin(), players.end(), p) - players.begin()));
    return out;
  };
  EXPECT_EQ(names(got.targets), c.targets);
  EXPECT_EQ(names(got.bystanders), c.bystanders);
}

using Mode = SportsSubjectMode;

// Six standing players side by side, boxes touching, spread 0.6; the first two have faces.
std::vector<Person> rowOfSix(double wideGapAfter = -1) {
  std::vector<Person> out;
  double left = 0.2;
  for (int i = 0; i < 6; ++i) {
    out.push_back({{left, 0.3, left + 0.1, 0.9}, 0.8, 10.0 - i, i < 2});
    // The default of -1 matches no index, and the boxes touch. With 2, the third box ends at 0.5
    // and the fourth starts at 0.62.
    left += 0.1 + (i == wideGapAfter ? 0.12 : 0);
  }
  return out;
}

TEST(TargetSelection, RankingAndPosingGroup) {
  std::vector<Person> fiveTwoFaces, fiveThreeFaces;
  for (int i = 0; i < 5; ++i) {
    fiveTwoFaces.push_back({{0.15 + 0.14 * i, 0.3, 0.29 + 0.14 * i, 0.9}, 0.8, 10.0 - i, i < 2});
    fiveThreeFaces.push_back({{0.15 + 0.14 * i, 0.3, 0.29 + 0.14 * i, 0.9}, 0.8, 10.0 - i, i < 3});
  }
  // Five with three faces but one gap of 0.12 (over 0.6 of the primary's width 0.14).
  std::vector<Person> fiveWithGap = fiveThreeFaces;
  for (int i = 3; i < 5; ++i) {
    fiveWithGap[i].body.left += 0.12;
    fiveWithGap[i].body.right += 0.12;
  }
  std::vector<Person> groupAndBandmate = rowOfSix();
  groupAndBandmate.push_back({{0.05, 0.5, 0.15, 0.75}, 0.6, 0.5, true});  // a child with a face, in the band
  groupAndBandmate.push_back({{0.85, 0.05, 0.95, 0.3}, 0.9, 0.4});        // above the band
  groupAndBandmate.push_back({{0.02, 0.4, 0.12, 0.8}, 0.5, 0.3, true});   // in the band, too soft
  // The group check comes before the mode: the same row of six is taken whole in primaryOnly, and
  // a match ball alone reduces it to the primary. Five players need a third face and tighter
  // spacing, while six manage with two faces and a wide gap. In the last row the child at
  // sharpness 0.6 is admitted and the one at 0.5 is not; the player above ends at 0.3, just where
  // the row begins.
  const std::vector<Case> cases = {
      {"empty", {}, Mode::primaryOnly, false, {}, {}},
      {"one player", {{{0.4, 0.2, 0.6, 0.9}}}, Mode::actionDuel, false, {0}, {}},
      {"equal scores: the first is the primary",
       {{{0.1, 0.2, 0.3, 0.9}, 0.8, 5}, {{0.6, 0.2, 0.8, 0.9}, 0.8, 5}},
       Mode::primaryOnly, false, {0}, {1}},
      {"ranked by action score",
       {{{0.1, 0.2, 0.3, 0.9}, 0.8, 1}, {{0.6, 0.2, 0.8, 0.9}, 0.8, 5}},
       Mode::primaryOnly, false, {1}, {0}},
      {"posing group overrides primaryOnly", rowOfSix(), Mode::primaryOnly, false, {0, 1, 2, 3, 4, 5}, {}},
      {"a match ball rules the group out", rowOfSix(), Mode::primaryOnly, true, {0}, {1, 2, 3, 4, 5}},
      {"five with two faces are no group", fiveTwoFaces, Mode::primaryOnly, false, {0}, {1, 2, 3, 4}},
      {"five with three faces are", fiveThreeFaces, Mode::primaryOnly, false, {0, 1, 2, 3, 4}, {}},
      {"six with one wide gap still link", rowOfSix(2), Mode::checkinBackdrop, false, {0, 1, 2, 3, 4, 5}, {}},
      {"five with one wide gap do not", fiveWithGap, Mode::primaryOnly, false, {0}, {1, 2, 3, 4}},
      {"the band takes a sharp child, not a player above it or a soft one",
       groupAndBandmate, Mode::primaryOnly, false, {0, 1, 2, 3, 4, 5, 6}, {7, 8}},
  };
  for (const Case& c : cases) expectSelection(c);
}

// A crowd in layers: the primary small (height 0.3), three more of its sharpness spread over two
// rows; a fourth, soft player scores high.
std::vector<Person> layeredCrowd(bool primaryHasBall = false) {
  // The soft player is last in the list but second by score, which is why index 4 comes right
  // after the primary, or first among the bystanders, in the expected orders.
  return {{{0.1, 0.2, 0.2, 0.5}, 0.8, 10, false, primaryHasBall},
          {{0.3, 0.25, 0.4, 0.55}, 0.8, 9},
          {{0.5, 0.45, 0.6, 0.75}, 0.8, 8},
          {{0.15, 0.5, 0.25, 0.8}, 0.8, 7},
          {{0.7, 0.2, 0.8, 0.5}, 0.3, 9.5}};
}

TEST(TargetSelection, CrowdAndActionGroup) {
  SportsSubjectConfig strict;
  strict.groupMinScoreRatio = 0.99;
  // The soft player shows which rule was used: a crowd leaves it out, the score ratio lets it in.
  // At 0.65 the limit is 6.5 and even the score of 7 passes; at 0.99 it is 9.9 and 9.5 already
  // fails.
  const std::vector<Case> cases = {
      {"crowd in actionGroup: exactly the crowd", layeredCrowd(), Mode::actionGroup, false, {0, 1, 2, 3}, {4}},
      {"crowd whatever the score ratio", layeredCrowd(), Mode::actionGroup, false, {0, 1, 2, 3}, {4}, strict},
      {"crowd in actionDuel too", layeredCrowd(), Mode::actionDuel, false, {0, 1, 2, 3}, {4}},
      {"no crowd in primaryOnly", layeredCrowd(), Mode::primaryOnly, false, {0}, {4, 1, 2, 3}},
      {"match ball: score ratio 0.65", layeredCrowd(), Mode::actionGroup, true, {0, 4, 1, 2, 3}, {}},
      {"primary with a ball nearby: no crowd", layeredCrowd(true), Mode::actionGroup, false, {0, 4, 1, 2, 3}, {}},
      {"score ratio 0.99", layeredCrowd(true), Mode::actionGroup, false, {0}, {4, 1, 2, 3}, strict},
  };
  for (const Case& c : cases) expectSelection(c);
}

TEST(TargetSelection, PrimaryOnlyPartners) {
  const Person primary{{0.4, 0.2, 0.6, 0.9}, 0.8, 10};
  // Every partner scores 9 against 10, so the score never explains a difference between rows. The
  // one lying flat is half as high as the primary but covers 0.1575 against 0.14. The child
  // reaches about 0.36 of the height and 0.18 of the area, under 0.45 by either measure.
  const std::vector<Case> cases = {
      {"overlapping partner of the same size",
       {primary, {{0.5, 0.22, 0.7, 0.92}, 0.8, 9}}, Mode::primaryOnly, false, {0, 1}, {}},
      {"overlapping but soft",
       {primary, {{0.5, 0.22, 0.7, 0.92}, 0.6, 9}}, Mode::primaryOnly, false, {0}, {1}},
      {"overlapping, lying flat across the primary",
       {primary, {{0.3, 0.6, 0.75, 0.95}, 0.8, 9}}, Mode::primaryOnly, false, {0, 1}, {}},
      {"overlapping child (size under 0.45 of the primary)",
       {primary, {{0.55, 0.65, 0.65, 0.9}, 0.8, 9}}, Mode::primaryOnly, false, {0}, {1}},
      {"apart", {primary, {{0.7, 0.2, 0.9, 0.9}, 0.8, 9}}, Mode::primaryOnly, false, {0}, {1}},
  };
  for (const Case& c : cases) expectSelection(c);
}

TEST(TargetSelection, ActionDuel) {
  // Primary 0.15 wide and 0.7 high: the largest gap is 0.55 x 0.15 = 0.0825.
  const Person primary{{0.3, 0.2, 0.45, 0.9}, 0.8, 10, true};
  const Person near{{0.5, 0.22, 0.65, 0.92}, 0.72, 9};   // 0.05 away, 0.9 of the sharpness
  const Person far{{0.55, 0.22, 0.7, 0.92}, 0.72, 9};    // 0.1 away
  // Stands 0.05 lower than the other primary, so that the cut players are only 0.04 below it at
  // head and feet. They differ from each other in sharpness alone, on either side of 0.72.
  const Person lowPrimary{{0.3, 0.25, 0.45, 0.95}, 0.8, 10, true};
  const Person cutSoft{{0.5, 0.29, 0.65, 0.99}, 0.7, 9};  // headless at the bottom edge, below 0.8 - 0.08
  const Person cutSharp{{0.5, 0.29, 0.65, 0.99}, 0.75, 9};
  const Person left{{0.05, 0.2, 0.2, 0.9}, 0.8, 10, true};
  const Person opponent{{0.25, 0.22, 0.45, 0.92}, 0.72, 9};
  // Both third players are too far from the primary to be challengers themselves, but only 0.05
  // from the opponent, so they can come in through the chain alone. Then the span from 0.05 to
  // their right edge decides.
  const Person thirdWide{{0.5, 0.22, 0.7, 0.92}, 0.72, 8};    // 0.3 from the primary: span 0.65
  const Person thirdNarrow{{0.5, 0.22, 0.62, 0.92}, 0.72, 8};  // span 0.57
  // Overlaps the primary's box by 0.02 in height and lies within its width. The soft twin below
  // has the same box, so sharpness alone separates the two rows.
  const Person above{{0.32, 0.0, 0.44, 0.22}, 0.75, 7};        // on the primary's shoulders
  const Person aboveSoft{{0.32, 0.0, 0.44, 0.22}, 0.7, 7};     // a small, soft, headless body at the top
  const std::vector<Case> cases = {
      {"challenger 0.05 away", {primary, near}, Mode::actionDuel, false, {0, 1}, {}},
      {"challenger 0.1 away", {primary, far}, Mode::actionDuel, false, {0}, {1}},
      {"headless at the bottom edge, too soft", {lowPrimary, cutSoft}, Mode::actionDuel, false, {0}, {1}},
      {"headless at the bottom edge, sharp enough", {lowPrimary, cutSharp}, Mode::actionDuel, false, {0, 1}, {}},
      {"chain within 0.62", {left, opponent, thirdNarrow}, Mode::actionDuel, false, {0, 1, 2}, {}},
      {"chain beyond 0.62", {left, opponent, thirdWide}, Mode::actionDuel, false, {0, 1}, {2}},
      {"stacked above the primary", {primary, above}, Mode::actionDuel, false, {0, 1}, {}},
      {"small soft top is no stacked partner", {primary, aboveSoft}, Mode::actionDuel, false, {0}, {1}},
  };
  for (const Case& c : cases) expectSelection(c);
}

TEST(TargetSelection, CheckinBackdrop) {
  const Person primary{{0.4, 0.3, 0.52, 0.9}, 0.8, 10};
  const Person high{{0.2, 0.15, 0.32, 0.7}, 0.8, 5};     // feet 0.2 above the primary's
  const Person guestA{{0.55, 0.3, 0.67, 0.9}, 0.8, 6};
  const Person guestB{{0.7, 0.3, 0.82, 0.9}, 0.8, 7};
  const Person guestC{{0.05, 0.3, 0.17, 0.9}, 0.8, 8};
  const Person raised{{0.85, 0.0, 0.97, 0.55}, 0.8, 4};  // feet 0.35 above, overlapping 0.45 vertically
  // Head and feet are level with the primary's and the sharpness is equal, so only the 0.005
  // distance to the left edge can exclude this player.
  const Person cutLeft{{0.005, 0.3, 0.15, 0.9}, 0.8, 5};
  // Ends 0.01 from the right edge. A primary that is itself at an edge no longer makes the cut
  // guest a bystander.
  const Person primaryAtEdge{{0.85, 0.3, 0.99, 0.9}, 0.8, 10};
  const std::vector<Case> cases = {
      {"four players: feet 0.2 above is a bystander", {primary, high, guestA, guestB}, Mode::checkinBackdrop, false,
       {0, 3, 2}, {1}},
      {"six players: the same guest is a target", {primary, high, guestA, guestB, guestC, raised},
       Mode::checkinBackdrop, false, {0, 4, 3, 2, 1, 5}, {}},
      {"cut by the left edge while the primary stands clear", {primary, cutLeft, guestA}, Mode::checkinBackdrop,
       false, {0, 2}, {1}},
      {"cut by the left edge with the primary at an edge", {primaryAtEdge, cutLeft, guestA},
       Mode::checkinBackdrop, false, {0, 2, 1}, {}},
  };
  for (const Case& c : cases) expectSelection(c);
}

}  // namespace
}  // namespace veltrim
