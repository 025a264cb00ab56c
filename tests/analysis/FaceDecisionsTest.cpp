/*
 * Runs made-up faces through FaceAnalyzer::fuseFaceDecisions and pins the fused verdicts on eyes,
 * mouth, smile, head direction and gaze, first without deep signals and then with them. Each case
 * starts from a calm default face, changes the few inputs its rule depends on, and calls fuse().
 * Most cases are table rows that sit just on either side of a limit, so a small shift in a
 * constant fails a named row. Eye tables share one checker; the mouth and smile tables loop over
 * their own rows.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/FaceDecisions.h"

namespace veltrim {
namespace {

// One face's inputs, an ordinary frontal face by default: open eyes, closed mouth, no second
// detector face, no deep signals.
struct Face : FaceAnalyzer::FaceMeasurements {
  // Empty means the face is judged from landmarks and detector flags alone. Copying a Face copies
  // these signals too, so a variant can be edited without touching the face it came from.
  std::optional<DeepFaceSignals> deep;
  QualityConfig config;

  // An ordinary open-eyed, camera-facing face with a closed mouth.
  Face() {
    // These defaults have to stay clear of the limits under test. For example, 0.3 is well above
    // the 0.19 eye limit and 0.05 well below the 0.25 inner mouth limit, so a row's outcome comes
    // from what it changes.
    relH = 0.2;
    leftEAR = rightEAR = effectiveEAR = 0.3;
    gaze = 0.1;
    innerMAR = 0.05;
    outerMAR = 0.3;
  }

  // The effective ratio follows the narrower eye, so ears(0.1, 0.3) gives 0.1. A test that needs
  // another value must set effectiveEAR after this call. The setters return a reference to the
  // same object, so a chain begun on a temporary must be copied into a Face, not bound to a
  // reference.
  Face& ears(double left, double right) {
    leftEAR = left;
    rightEAR = right;
    effectiveEAR = std::min(left, right);
    return *this;
  }
  Face& ear(double both) { return ears(both, both); }
  // Calling this with three false flags is not the same as leaving it out, because it also marks
  // the face as matched. At the default limit that alone lowers the eye-open bar from 0.19 to 0.78
  // * 0.19 = 0.1482.
  Face& ci(bool leftClosed, bool rightClosed, bool smiling) {
    hasMatchedCI = true;
    ciLeftClosed = leftClosed;
    ciRightClosed = rightClosed;
    ciSmiling = smiling;
    return *this;
  }
  /// A usable mesh with calm values; `edit` changes what the case is about.
  Face& withDeep(const std::function<void(DeepFaceSignals&)>& edit = {}) {
    // Each call starts from fresh signals and replaces earlier ones, so two calls do not add up.
    // The edit runs after the calm values are set and can therefore override them, including the
    // presence score that makes the mesh usable.
    DeepFaceSignals d;
    d.presenceScore = 0.9;
    d.meshLeftEAR = d.meshRightEAR = 0.3;
    if (edit) edit(d);
    deep = d;
    return *this;
  }

  // Passes the face as its FaceMeasurements base, with the signals and config alongside. It is
  // const and caches nothing, so a test can change a field and call it again to get a new
  // decision.
  FaceAnalyzer::FusedFaceDecision fuse() const {
    return FaceAnalyzer::fuseFaceDecisions(deep, config, *this);
  }
};

Face face() { return Face{}; }
// A face with its own eye-open limit, for rules that must hold apart from the default. The default
// is 0.19, as the rows at 0.19 (open) and 0.1899 (closed) show.
Face threshold(double t) {
  Face f;
  f.config.eyeOpenEARThreshold = t;
  return f;
}

// Rows are filled by position, so the two flags must stay in the order open, sleepy. The face is
// held by value, which lets a row be built from a temporary chain.
struct EyeCase {
  std::string name;
  Face face;
  bool open;
  bool sleepy;
};

// The trace carries the row's name into a failure message, since all rows fail on the same source
// lines. The checks are non-fatal, so one bad row does not hide the ones after it.
void checkEyes(const std::vector<EyeCase>& cases) {
  for (const EyeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FaceAnalyzer::FusedFaceDecision d = c.face.fuse();
    EXPECT_EQ(d.isEyeOpen, c.open);
    EXPECT_EQ(d.isSleepyEye, c.sleepy);
    // Tests the link between the two flags separately from the table, so a decision that is sleepy
    // but closed is reported as such even when a row's own expectations are wrong.
    EXPECT_TRUE(d.isEyeOpen || !d.isSleepyEye) << "sleepy implies open";
  }
}

TEST(FuseWithoutDeepSignals, EyeOpenThresholdsAndSleepyEyes) {
  Face blinkOff = face().ear(0.05);
  blinkOff.config.enableBlinkDetection = false;
  // The limit is lowered to 0.05 so the narrow eye at 0.1 passes it. Only the wink rule could then
  // close this face, and the turn of 0.25 is expected to switch that rule off.
  Face turnedWink = threshold(0.05).ears(0.1, 0.3);
  turnedWink.yaw = 0.25;
  // The narrower eye, 0.17, still clears the smiling bar of 0.85 * 0.19 = 0.1615, so the face
  // counts as open and the gap of 0.06 between the eyes decides whether it is sleepy.
  Face lopsided = face().ears(0.17, 0.23).ci(false, false, true);
  Face lopsidedTurned = lopsided;
  lopsidedTurned.yaw = 0.3;
  Face dull = face().ear(0.19).ci(false, false, true);
  dull.captureQuality = 0.2;
  Face dullSmile = dull;
  // 0.165 has to lie between two limits: above 0.1615, so the smiling face is still open, and
  // below 0.168, so the dull capture makes it sleepy. A value outside that range would test a
  // different rule.
  dullSmile.effectiveEAR = dullSmile.leftEAR = dullSmile.rightEAR = 0.165;
  // For a small smiling face the bar is min(0.7 * 0.19, 0.132) = min(0.133, 0.132) = 0.132. The
  // pair 0.133 and 0.131 straddles it, and both would fail the large-face bar of 0.1615.
  Face smallSmile = face().ear(0.133).ci(false, false, true);
  smallSmile.relH = 0.1;
  Face smallSmileLow = smallSmile;
  smallSmileLow.ear(0.131);

  // In the row names, t is the eye-open limit. With t = 0.15 the scaled bar would be 0.78 * 0.15 =
  // 0.117, so the rows at 0.1451 and 0.1449 show that the floor of 0.145 takes over.
  checkEyes({
      {"blink detection off: open whatever the ratios, still sleepy", blinkOff, true, true},
      {"a wink is closed whatever the threshold", threshold(0.01).ears(0.1, 0.3), false, false},
      {"no wink on a turned head", turnedWink, true, true},
      {"unmatched: the threshold itself", face().ear(0.19), true, true},
      {"unmatched: just below", face().ear(0.1899), false, false},
      {"both seen open: 0.78 t", face().ear(0.1483).ci(false, false, false), true, true},
      {"both seen open: just below 0.78 t", face().ear(0.1481).ci(false, false, false), false, false},
      {"both seen open, low t: floor 0.145", threshold(0.15).ear(0.1451).ci(false, false, false), true, true},
      {"both seen open, low t: below the floor", threshold(0.15).ear(0.1449).ci(false, false, false), false, false},
      {"smiling small face: min(0.7 t, 0.132)", smallSmile, true, true},
      {"smiling small face: below 0.132", smallSmileLow, false, false},
      {"smiling large face: 0.85 t", face().ear(0.1616).ci(false, false, true), true, false},
      {"smiling large face: below 0.85 t", face().ear(0.1614).ci(false, false, true), false, false},
      {"one seen closed: t + 0.035, and sleepy", face().ear(0.226).ci(true, false, false), true, true},
      {"one seen closed: below t + 0.035", face().ear(0.224).ci(false, true, false), false, false},
      {"both seen closed", face().ear(0.4).ci(true, true, false), false, false},
      {"wide open, not sleepy", face().ear(0.3), true, false},
      {"smiling at 0.19 is not sleepy", face().ear(0.19).ci(false, false, true), true, false},
      {"smiling but dull capture, still above 0.168", dull, true, false},
      {"smiling, dull capture below 0.168", dullSmile, true, true},
      {"smiling with one eye much narrower", lopsided, true, true},
      {"the same on a turned head", lopsidedTurned, true, false},
  });
}

TEST(FuseWithoutDeepSignals, MouthSmileGazeAndNumbersPassThrough) {
  struct Case {
    const char* name;
    double inner, outer, quality;
    bool ciSmiling, awkward;
  };
  // The inner and outer ratios are tested apart: rows aimed at the outer one hold the inner at
  // 0.24, just under its 0.25 limit. Smiling raises what is tolerated, and a low capture quality
  // takes part of that back, as 0.44 at quality 0.24 against 0.5 shows.
  const Case cases[] = {
      {"closed mouth", 0.05, 0.3, 0.5, false, false},
      {"wide open", 0.53, 0.3, 0.5, true, true},
      {"open in a dull capture", 0.44, 0.3, 0.24, true, true},
      {"open in a good capture while smiling", 0.44, 0.3, 0.5, true, false},
      {"inner 0.25 without a smile", 0.25, 0.3, 0.5, false, true},
      {"outer 0.48 without a smile", 0.24, 0.48, 0.5, false, true},
      {"just below both without a smile", 0.24, 0.47, 0.5, false, false},
      {"outer 0.52 smiling in a poor capture", 0.24, 0.52, 0.19, true, true},
      {"outer 0.52 smiling in a fair capture", 0.24, 0.52, 0.2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Face f = face();
    f.innerMAR = c.inner;
    f.outerMAR = c.outer;
    f.captureQuality = c.quality;
    if (c.ciSmiling) f.ci(false, false, true);
    const FaceAnalyzer::FusedFaceDecision d = f.fuse();
    EXPECT_EQ(d.isAwkwardOpenMouth, c.awkward);
    EXPECT_EQ(d.isSmiling, c.ciSmiling);
    EXPECT_EQ(d.mouthOpenRatio, c.inner);
  }
  Face f = face().ears(0.31, 0.27);
  // ears(0.31, 0.27) has just set this to 0.27. Raising it to 0.31 shows that the fused value is
  // the field as given and not the minimum worked out again from the two eyes.
  f.effectiveEAR = 0.31;
  f.gaze = 0.23;
  const FaceAnalyzer::FusedFaceDecision d = f.fuse();
  EXPECT_EQ(d.effectiveEAR, 0.31);
  EXPECT_EQ(d.gazeDeviation, 0.23);
}

TEST(Fuse, LookingAwayFromYaw052Inclusive) {
  for (bool deep : {false, true}) {
    // Only the first element names its type; the others are braces converted to that same pair
    // type, so it must stay first. The negative yaws show that the size of the turn counts, not
    // its direction.
    for (const auto& [yaw, away] : {std::pair{0.52, true}, {0.5199, false}, {-0.52, true}, {-0.3, false}}) {
      SCOPED_TRACE(std::to_string(yaw) + (deep ? " deep" : ""));
      Face f = face();
      f.yaw = yaw;
      if (deep) f.withDeep();
      EXPECT_EQ(f.fuse().isLookingAway, away);
    }
  }
}

TEST(FuseWithDeepSignals, EyeRulesInOrder) {
  const auto prob = [](double left, double right) {
    return [=](DeepFaceSignals& d) {
      d.ocecLeftOpenProb = left;
      d.ocecRightOpenProb = right;
    };
  };
  // Gives both eyes the same probability but blinks only the left one, so a closed result at blink
  // 0.5 also shows that one blinking eye is enough. The values are captured by copy because the
  // returned lambda outlives this call.
  const auto probBlink = [](double p, double blink) {
    return [=](DeepFaceSignals& d) {
      d.ocecLeftOpenProb = d.ocecRightOpenProb = p;
      d.eyeBlinkLeft = blink;
    };
  };
  // The strong blink of 0.9 is there to be ignored: at presence 0.39 the mesh does not count, and
  // a face that still comes out open proves the blink was not used.
  const auto noMesh = [](DeepFaceSignals& d) {
    d.presenceScore = 0.39;
    d.eyeBlinkLeft = d.eyeBlinkRight = 0.9;
  };
  Face blinkOff = face().ear(0.01).withDeep(probBlink(0.01, 0.9));
  blinkOff.config.enableBlinkDetection = false;
  // On a level face the lower probability, 0.1, would apply, and a ratio of 0.01 is far too small
  // to rescue it. An open result can therefore only come from taking the 0.9 of the other eye.
  Face turned = face().ear(0.01).withDeep(prob(0.9, 0.1));
  turned.yaw = 0.4;
  // A face this small is rescued from a low probability at a ratio of 0.165, where the default
  // size of 0.2 needs 0.2. The same ratio would leave the larger face closed.
  Face smallRescued = face().ear(0.165).withDeep(probBlink(0.1, 0.1));
  smallRescued.relH = 0.07;
  Face smallNotRescued = smallRescued;
  smallNotRescued.ear(0.164);

  // p is the probability that the eyes are open, the lower of the two on a level face. The rows go
  // from high p to low: 0.9 beats a wink and closed detector eyes, middle values give way to them
  // or to a blink, and the lowest need a wide enough landmark ratio as a rescue.
  checkEyes({
      {"blink detection off", blinkOff, true, true},
      {"p 0.9 overrides a wink and both detector eyes closed",
       face().ears(0.1, 0.3).ci(true, true, false).withDeep(probBlink(0.9, 0.5)), true, true},
      {"p 0.8 with the mesh blinking 0.5", face().withDeep(probBlink(0.8, 0.5)), false, false},
      {"p 0.8 with a blink of 0.44", face().withDeep(probBlink(0.8, 0.44)), true, true},
      {"no p, no mesh: the landmark ratio plays no part", face().ear(0.01).withDeep(noMesh), true, false},
      {"no p, no mesh, a wink", face().ears(0.1, 0.3).withDeep(noMesh), false, false},
      {"no p, no mesh, both detector eyes closed", face().ci(true, true, false).withDeep(noMesh), false, false},
      {"no p, mesh blink 0.45", face().withDeep([](DeepFaceSignals& d) { d.eyeBlinkRight = 0.45; }), false, false},
      {"no p, mesh blink 0.44", face().withDeep([](DeepFaceSignals& d) { d.eyeBlinkRight = 0.44; }), true, true},
      {"p 0.5 on a wink", face().ears(0.1, 0.3).withDeep(probBlink(0.5, 0)), false, false},
      {"p 0.36 with blink 0.34", face().withDeep(probBlink(0.36, 0.34)), false, false},
      {"p 0.4 with blink 0.34", face().withDeep(probBlink(0.4, 0.34)), true, true},
      {"p 0.4, both detector eyes closed", face().ci(true, true, false).withDeep(probBlink(0.4, 0)), false, false},
      {"p 0.3, one detector eye closed", face().ci(true, false, false).withDeep(probBlink(0.3, 0)), false, false},
      {"p 0.3, blink 0.33", face().withDeep(probBlink(0.3, 0.33)), false, false},
      {"p 0.25 agreeing eyes", face().withDeep(probBlink(0.25, 0)), true, false},
      {"asymmetric, p 0.2, ratio 0.21", face().ear(0.21).withDeep(prob(0.8, 0.2)), true, false},
      {"asymmetric, p 0.2, ratio 0.209", face().ear(0.209).withDeep(prob(0.8, 0.2)), false, false},
      {"p 0.1 rescued at ratio 0.2", face().ear(0.2).withDeep(probBlink(0.1, 0.1)), true, false},
      {"p 0.1 not rescued at 0.199", face().ear(0.199).withDeep(probBlink(0.1, 0.1)), false, false},
      {"p 0.1 small face rescued at 0.165", smallRescued, true, false},
      {"p 0.1 small face not rescued at 0.164", smallNotRescued, false, false},
      {"p 0.1 asymmetric needs 0.21", face().ear(0.205).withDeep(prob(0.6, 0.1)), false, false},
      {"p 0.1 asymmetric at 0.21", face().ear(0.21).withDeep(prob(0.6, 0.1)), true, false},
      {"p 0.1 without the mesh is never rescued",
       face().ear(0.4).withDeep([](DeepFaceSignals& d) {
         // The landmark ratio of 0.4 would easily pass the rescue limit of 0.2, so the unusable
         // mesh is what keeps this face closed. Only one eye has a probability here, and that is
         // enough to decide.
         d.presenceScore = 0.1;
         d.ocecLeftOpenProb = 0.1;
       }),
       false, false},
      {"turned head: the larger probability", turned, true, false},
  });
}

TEST(FuseWithDeepSignals, SleepyEyes) {
  const auto signals = [](double p, double blink, double meshEAR) {
    return [=](DeepFaceSignals& d) {
      d.ocecLeftOpenProb = d.ocecRightOpenProb = p;
      d.eyeBlinkLeft = d.eyeBlinkRight = blink;
      d.meshLeftEAR = d.meshRightEAR = meshEAR;
    };
  };
  // Starts from confident, wide-open eyes so that the blink is the only possible cause of
  // sleepiness. The smile excuses a blink of 0.3 but not one of 0.36.
  const auto strongSmile = [&](double blink) {
    return [=](DeepFaceSignals& d) {
      signals(0.9, blink, 0.3)(d);
      d.mouthSmile = 0.5;
      d.exprHappyProb = 0.8;
      d.exprValence = 0.4;
    };
  };
  checkEyes({
      {"calm", face().withDeep(signals(0.9, 0, 0.3)), true, false},
      {"blink 0.36", face().withDeep(signals(0.9, 0.36, 0.3)), true, true},
      {"blink 0.3", face().withDeep(signals(0.9, 0.3, 0.3)), true, true},
      {"blink 0.3 in a strong smile", face().withDeep(strongSmile(0.3)), true, false},
      {"blink 0.36 in a strong smile", face().withDeep(strongSmile(0.36)), true, true},
      {"p 0.6, narrow mesh eyes", face().withDeep(signals(0.6, 0, 0.15)), true, true},
      {"p 0.9, narrow mesh eyes", face().withDeep(signals(0.9, 0, 0.15)), true, false},
      {"p 0.6, one detector eye closed", face().ci(false, true, false).withDeep(signals(0.6, 0, 0.3)), true, true},
      {"p 0.25 without the mesh",
       face().withDeep([](DeepFaceSignals& d) {
         // The counterpart with a usable mesh and no blink is open but not sleepy. Here nothing
         // from the mesh can vouch for the eyes, so the same 0.25 counts as sleepy.
         d.presenceScore = 0;
         d.ocecLeftOpenProb = 0.25;
       }),
       true, true},
      {"p 0.25 with the mesh and no blink", face().withDeep(signals(0.25, 0, 0.3)), true, false},
  });
}

TEST(FuseWithDeepSignals, SmileMouthAndFusedNumbers) {
  struct Case {
    std::string name;
    Face face;
    bool smiling, awkward;
  };
  // Returns a Face by value, since a plain lambda return type drops the reference that withDeep
  // gives back. Returning the reference itself would leave it pointing at the destroyed temporary.
  const auto set = [](std::function<void(DeepFaceSignals&)> edit) { return face().withDeep(std::move(edit)); };
  Face visionOpen = set([](DeepFaceSignals& d) { d.jawOpen = 0.08; });
  visionOpen.innerMAR = 0.3;
  // Differs from the face above by staying just under the mesh's own signs of an open mouth: jaw
  // 0.07 instead of 0.08, and a mesh mouth of 0.11. The landmarks still say 0.3, so this shows the
  // mesh can overrule them.
  Face visionOpenQuiet = set([](DeepFaceSignals& d) { d.jawOpen = 0.07, d.meshInnerMAR = 0.11; });
  visionOpenQuiet.innerMAR = 0.3;
  Face visionOpenFunnel = set([](DeepFaceSignals& d) { d.mouthFunnel = 0.12; });
  visionOpenFunnel.outerMAR = 0.5;
  // The large jaw and smile values must have no effect at this presence score. The face is awkward
  // only through the landmark ratio of 0.25, the same limit as without deep signals, and it does
  // not count as smiling.
  Face noMeshOpen = set([](DeepFaceSignals& d) { d.presenceScore = 0.2, d.jawOpen = 0.9, d.mouthSmile = 0.9; });
  noMeshOpen.innerMAR = 0.25;
  // The expression probability still counts when the mesh does not, so 0.6 makes this a smile and
  // the same 0.25 mouth becomes acceptable.
  Face noMeshOpenHappy = set([](DeepFaceSignals& d) { d.presenceScore = 0.2, d.exprHappyProb = 0.6; });
  noMeshOpenHappy.innerMAR = 0.25;

  // Smiling and awkward are independent results, and a row may expect both. Jaw 0.1, for example,
  // is awkward on a neutral face but fine in a smile, while jaw 0.24 is awkward even then.
  const Case cases[] = {
      {"calm", face().withDeep(), false, false},
      {"mesh smile 0.34", set([](DeepFaceSignals& d) { d.mouthSmile = 0.34; }), true, false},
      {"mesh smile without a usable mesh", set([](DeepFaceSignals& d) { d.mouthSmile = 0.9, d.presenceScore = 0.3; }),
       false, false},
      {"happy 0.55", set([](DeepFaceSignals& d) { d.exprHappyProb = 0.55; }), true, false},
      {"detector smile: happy defaults to 0.65", face().ci(false, false, true).withDeep(), true, false},
      {"jaw 0.24 in a smile", set([](DeepFaceSignals& d) { d.jawOpen = 0.24, d.exprHappyProb = 0.6; }), true, true},
      {"jaw 0.1 in a smile", set([](DeepFaceSignals& d) { d.jawOpen = 0.1, d.exprHappyProb = 0.6; }), true, false},
      {"jaw 0.1 without a smile", set([](DeepFaceSignals& d) { d.jawOpen = 0.1; }), false, true},
      {"mesh mouth 0.16 without smile", set([](DeepFaceSignals& d) { d.meshInnerMAR = 0.16; }), false, true},
      {"mesh mouth 0.16 in a mesh smile", set([](DeepFaceSignals& d) { d.meshInnerMAR = 0.16, d.mouthSmile = 0.3; }),
       false, false},
      {"mesh mouth 0.34 in a weak smile", set([](DeepFaceSignals& d) { d.meshInnerMAR = 0.34, d.mouthSmile = 0.5; }),
       true, true},
      {"mesh mouth 0.34 in a strong smile",
       set([](DeepFaceSignals& d) { d.meshInnerMAR = 0.34, d.mouthSmile = 0.5, d.exprHappyProb = 0.5, d.exprValence = 0.1; }),
       true, false},
      {"funnel 0.22", set([](DeepFaceSignals& d) { d.mouthFunnel = 0.22; }), false, true},
      {"surprise with the jaw dropping",
       set([](DeepFaceSignals& d) { d.exprSurpriseProb = 0.45, d.jawOpen = 0.12, d.exprHappyProb = 0.6; }), true, true},
      {"negative expression", set([](DeepFaceSignals& d) { d.exprNegativeProb = 0.55, d.exprValence = -0.22; }), false,
       true},
      {"pucker 0.36", set([](DeepFaceSignals& d) { d.mouthPucker = 0.36; }), false, true},
      {"open lips on the landmarks", visionOpen, false, true},
      {"open lips, the mesh sees a quiet mouth", visionOpenQuiet, false, false},
      {"open lips with a slight funnel", visionOpenFunnel, false, true},
      {"no mesh: landmark mouth without a smile", noMeshOpen, false, true},
      {"no mesh: landmark mouth while happy", noMeshOpenHappy, true, false},
      {"no mesh: strongly negative",
       set([](DeepFaceSignals& d) { d.presenceScore = 0, d.exprNegativeProb = 0.62, d.exprValence = -0.25; }), false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FaceAnalyzer::FusedFaceDecision d = c.face.fuse();
    EXPECT_EQ(d.isSmiling, c.smiling);
    EXPECT_EQ(d.isAwkwardOpenMouth, c.awkward);
  }

  // With the mesh: the narrower of the two eye measures (the wider mesh eye on a turned head),
  // the wider mouth, the larger gaze.
  const auto mesh = [](DeepFaceSignals& d) {
    d.meshLeftEAR = 0.22, d.meshRightEAR = 0.26, d.meshInnerMAR = 0.2, d.eyeGazeDeviation = 0.9;
  };
  // The landmark ratio of 0.25 lies between the mesh eyes at 0.22 and 0.26, so each way of
  // choosing gives a different answer: level takes min(0.25, 0.22) = 0.22, turned takes min(0.25,
  // 0.26) = 0.25.
  Face level = face().ear(0.25).withDeep(mesh);
  level.gaze = 0.1;
  EXPECT_EQ(level.fuse().effectiveEAR, 0.22);
  EXPECT_EQ(level.fuse().mouthOpenRatio, 0.2);
  // Values that are merely selected are compared exactly, while computed ones get the small
  // rounding tolerance of this macro. Here 0.42 * 0.9 = 0.378 wins over the landmark gaze of 0.1.
  EXPECT_DOUBLE_EQ(level.fuse().gazeDeviation, 0.42 * 0.9);
  Face turned = level;
  turned.yaw = 0.4;
  EXPECT_EQ(turned.fuse().effectiveEAR, 0.25);
  // The turn is discounted from the mesh gaze before scaling: 0.9 - 0.112 = 0.788, times 0.42 is
  // about 0.331, still larger than 0.1.
  EXPECT_DOUBLE_EQ(turned.fuse().gazeDeviation, 0.42 * (0.9 - 0.28 * 0.4));
  Face noMesh = level;
  // Changes only this copy's signals. With the mesh ruled out, all three numbers fall back to the
  // landmark values 0.25, 0.05 and 0.1.
  noMesh.deep->presenceScore = 0.3;
  EXPECT_EQ(noMesh.fuse().effectiveEAR, 0.25);
  EXPECT_EQ(noMesh.fuse().mouthOpenRatio, 0.05);
  EXPECT_EQ(noMesh.fuse().gazeDeviation, 0.1);
}

}  // namespace
}  // namespace veltrim
