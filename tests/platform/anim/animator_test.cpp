#include <gtest/gtest.h>

#include "platform/anim/animator.h"
#include "platform/core/content_error.h"
#include "platform/core/world.h"

using namespace fray;

namespace {

WorldSettings AnimContent() {
  WorldSettings s;
  s.contentDir = std::string(FRAY_TESTS_DIR "/platform/anim/content");
  return s;
}

// Loads a definition straight from JSON text, without a content file. The "test.json" given to the
// context is the name that error messages are expected to begin with. Load errors pass through to
// the caller as exceptions.
AnimatorControllerDef Parse(World& w, const std::string& json) {
  AnimatorControllerDef def;
  LoadContext ctx("test.json", w);
  FieldTraits<AnimatorControllerDef>::Load(nlohmann::json::parse(json), def, ctx);
  return def;
}

// The order of the members matters: body comes out of world and anim out of body, and members are
// initialised in the order they are declared. Both references point to objects that belong to the
// world.
struct CharacterFixture : ::testing::Test {
  World world{AnimContent()};
  Entity& body = world.InstantiateOrThrow("Dummy", {}, Quaternion::Identity());
  Animator& anim = *body.GetComponent<Animator>();
  // Rounds to whole frames of 0.02 s, so Run(0.28f) is 14 frames. Truncating instead could lose a
  // frame when the division lands just under a whole number.
  void Run(float seconds) {
    for (int i = 0; i < static_cast<int>(std::lround(seconds / 0.02f)); ++i) world.Frame(0.02f);
  }
};

}  // namespace

using Transitions = CharacterFixture;

TEST_F(Transitions, SharedControllerStartsInItsDefaultStates) {
  ASSERT_EQ(anim.LayerCount(), 6);
  EXPECT_EQ(anim.LayerIndex("Throw"), 5);
  for (int i = 0; i < anim.LayerCount(); ++i)
    EXPECT_EQ(anim.CurrentStateName(i), i == 0 ? "Idle" : "Empty") << i;
  // Layers run from 0 to 5, so 9 is out of range and must give an empty name.
  EXPECT_EQ(anim.CurrentStateName(9), "");
  EXPECT_EQ(anim.Parameters().size(), 13u);
}

TEST_F(Transitions, FloatAndBoolConditions) {
  anim.SetFloat("bSpeed", 0.5f);
  Run(0.02f);
  EXPECT_TRUE(anim.IsInState(0, "Move"));
  // Small but not zero: the way back to Idle has to work from a threshold, not from an exact stop.
  anim.SetFloat("bSpeed", 0.05f);
  Run(0.02f);
  EXPECT_TRUE(anim.IsInState(0, "Idle"));
  anim.SetBool("death", true);
  Run(0.02f);
  EXPECT_TRUE(anim.IsInState(0, "Dead"));
  anim.SetFloat("bSpeed", 1);  // a dead body does not walk off
  Run(0.5f);
  EXPECT_TRUE(anim.IsInState(0, "Dead"));
  // The 25 frames since death have kept adding up. A re-entry caused by the new speed would have
  // started the state's time again.
  EXPECT_FLOAT_EQ(anim.GetCurrentStateInfo(0).normalizedTime, 0.5f);
}

TEST_F(Transitions, TriggerIsConsumedAndExitTimeEndsTheState) {
  anim.SetTrigger("Damaged");
  EXPECT_TRUE(anim.GetTrigger("Damaged"));
  Run(0.02f);
  EXPECT_TRUE(anim.IsInState(1, "Flinch"));
  EXPECT_FALSE(anim.GetTrigger("Damaged")) << "consumed by the transition";
  // Frame 1 entered Flinch. It must still hold 14 frames (0.28 s) later and be over after two more
  // (0.32 s), so the exit point lies between those times.
  Run(0.28f);
  EXPECT_TRUE(anim.IsInState(1, "Flinch"));
  Run(0.04f);
  EXPECT_TRUE(anim.IsInState(1, "Empty"));
  // The time of firing is still readable after the transition has consumed the trigger.
  EXPECT_GE(anim.LastTriggerTime("Damaged"), 0);
}

TEST_F(Transitions, ThrowStateOnLayerFiveLastsWhileTheBoolHolds) {
  anim.SetBool("throw", true);
  EXPECT_FALSE(anim.IsInState(5, "Throw")) << "the controller moves when it advances, late in the frame";
  Run(0.02f);
  EXPECT_TRUE(anim.IsInState(5, "Throw"));
  // A hundred frames with the bool still set: the state must not end by itself.
  Run(2.0f);
  EXPECT_TRUE(anim.IsInState(5, "Throw"));
  anim.SetBool("throw", false);
  // Three frames land in the middle of the blend back to Empty, and three more finish it. A
  // different blend length in the controller would call for new frame counts here.
  Run(0.06f);
  EXPECT_TRUE(anim.IsInTransition(5));
  EXPECT_TRUE(anim.IsInState(5, "Throw")) << "the source state is reported during the blend";
  EXPECT_EQ(anim.GetNextStateInfo(5).name, "Empty");
  EXPECT_GT(anim.BlendFraction(5), 0.3f);
  Run(0.06f);
  EXPECT_TRUE(anim.IsInState(5, "Empty"));
  EXPECT_FALSE(anim.IsInTransition(5));
}

TEST(AnimatorTransitions, LoopingExitTimeFiresOncePerLoop) {
  World w;
  Entity& e = w.CreateEntity("e");
  Animator& a = e.AddComponent<Animator>();
  a.controller = Parse(w, R"({
    "parameters": [{"name": "go", "type": "Bool"}, {"name": "kick", "type": "Trigger"}],
    "layers": [{"name": "L", "states": [{"name": "A", "length": 1}, {"name": "B"}, {"name": "C"}],
      "transitions": [
        {"from": "A", "to": "B", "hasExitTime": true, "exitTime": 0.5, "conditions": [{"parameter": "go", "mode": "If"}]},
        {"from": "B", "to": "C", "conditions": [{"parameter": "kick", "mode": "If"}]}
      ]}]})");
  // The controller was assigned after the component was added, so Rebind comes before the first
  // Step. No default state is named, and the animator starts in A, the first one listed.
  a.Rebind();
  // A is 1 s long, so its exit time of 0.5 falls at 0.5, 1.5, 2.5 s and so on. This step passes
  // the first of them while "go" is still false.
  a.Step(0.7f);
  a.SetBool("go", true);  // the exit point of this loop has passed
  a.Step(0.7f);           // 1.4: not yet at 1.5
  EXPECT_TRUE(a.IsInState(0, "A"));
  a.Step(0.2f);  // 1.6 crosses 1.5
  EXPECT_TRUE(a.IsInState(0, "B"));
  // Set and reset with no Step in between, so the transition never gets to see the trigger.
  a.SetTrigger("kick");
  a.ResetTrigger("kick");
  a.Step(0.1f);
  EXPECT_TRUE(a.IsInState(0, "B")) << "a reset trigger fires nothing";
  a.SetTrigger("kick");
  a.Step(0.1f);
  EXPECT_TRUE(a.IsInState(0, "C"));
}

TEST(AnimatorTransitions, BrokenControllersAreRefusedWithTheReason) {
  World w(AnimContent());
  const std::string states = R"("states": [{"name": "A"}, {"name": "B"}])";
  // The expected text is a fragment of the message, chosen to name the offending state, parameter
  // or rule.
  struct Case {
    std::string json;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"layers": [{"name": "L", )" + states +
           R"(, "transitions": [{"from": "A", "to": "X", "hasExitTime": true}]}]})",
       "unknown destination state \"X\""},
      {R"({"layers": [{"name": "L", )" + states +
           R"(, "transitions": [{"from": "Q", "to": "B", "hasExitTime": true}]}]})",
       "unknown source state \"Q\""},
      {R"({"layers": [{"name": "L", )" + states + R"(, "transitions": [{"from": "A", "to": "B"}]}]})",
       "needs a condition or an exit time"},
      {R"({"layers": [{"name": "L", )" + states +
           R"(, "transitions": [{"from": "A", "to": "B", "conditions": [{"parameter": "p", "mode": "If"}]}]}]})",
       "unknown parameter \"p\""},
      {R"({"parameters": [{"name": "p", "type": "Float"}], "layers": [{"name": "L", )" + states +
           R"(, "transitions": [{"from": "A", "to": "B", "conditions": [{"parameter": "p", "mode": "If"}]}]}]})",
       "does not fit its type (Float)"},
      {R"({"parameters": [{"name": "p", "type": "Bool"}, {"name": "p", "type": "Bool"}]})", "declared twice"},
      {R"({"layers": [{"name": "L", "states": []}]})", "has no states"},
      {R"({"layers": [{"name": "L", "states": [{"name": "A", "length": 0}]}]})", "length above 0"},
      {R"({"layers": [{"name": "L", "defaultState": "Z", )" + states + "}]}", "default state \"Z\""},
      {R"({"parameters": [{"name": "p", "type": "Vector"}]})", "unknown value \"Vector\""},
      {R"("Nope")", "unknown animator controller \"Nope\""},
  };
  // Each case must throw: if Parse returns, ADD_FAILURE reports the JSON that was accepted, and
  // the loop goes on to the next case.
  for (const Case& c : cases) {
    try {
      Parse(w, c.json);
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const ContentError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      // An rfind limited to position 0 is a "starts with" test: the message must open with the
      // source name.
      EXPECT_EQ(std::string(e.what()).rfind("test.json", 0), 0u) << e.what();
    }
  }
  // Where Parse throws, Instantiate is expected to return nullptr and let no exception out.
  EXPECT_EQ(w.Instantiate("MissingController", {}, Quaternion::Identity()), nullptr);
}

using Parameters = CharacterFixture;

TEST_F(Parameters, DampedFloatMovesCriticallyTowardTheValue) {
  // With w = 2 / 0.15 and x = w * 0.02 = 0.2667, the gap left is (1 + x) * exp(-x). The exact
  // exponential gives 0.02982, just outside the tolerance below; the common approximation 1 / (1 +
  // x + 0.48x² + 0.235x³) gives 0.02957, which fits.
  anim.SetFloat("h", 1, 0.15f, 0.02f);
  // Hand-worked first step of a critically damped spring with 0.15 s over 0.02 s.
  EXPECT_NEAR(anim.GetFloat("h"), 0.02955f, 2e-4f);
  float last = anim.GetFloat("h");
  // Rising without overshoot also needs the speed to carry over between calls. Starting each call
  // from rest would close about 3% of the gap, and 61 calls would reach only about 0.84.
  for (int i = 0; i < 60; ++i) {
    anim.SetFloat("h", 1, 0.15f, 0.02f);
    EXPECT_GE(anim.GetFloat("h"), last);
    EXPECT_LE(anim.GetFloat("h"), 1);
    last = anim.GetFloat("h");
  }
  EXPECT_NEAR(last, 1, 0.01f);
  anim.SetFloat("v", -0.5f, 0, 0.02f);  // no damping time: at once
  EXPECT_EQ(anim.GetFloat("v"), -0.5f);
  anim.SetFloat("bSpeed", 1, 0.35f, 0);  // no time passed: no change
  EXPECT_EQ(anim.GetFloat("bSpeed"), 0);
}

TEST_F(Parameters, UnknownOrMistypedNamesLogOnce) {
  anim.SetBool("jump", true);
  anim.SetBool("jump", true);
  // "h" exists as a Float, so this write must change nothing. The GetBool below asks with the
  // wrong type again, yet one message in total is expected.
  anim.SetBool("h", true);
  EXPECT_FALSE(anim.GetBool("h"));
  EXPECT_EQ(world.GetLog().Count("parameter \"jump\" does not exist"), 1);
  EXPECT_EQ(world.GetLog().Count("parameter \"h\" is a Float, not a Bool"), 1);
}

TEST_F(Parameters, StreamingByIndex) {
  // The index is looked up by name, so the test does not depend on the order of the parameters.
  // The -1 makes the assertion below stop the test if "death" is absent.
  int death = -1;
  for (size_t i = 0; i < anim.Parameters().size(); ++i)
    if (anim.Parameters()[i].name == "death") death = static_cast<int>(i);
  ASSERT_GE(death, 0);
  // Values pass through the index interface as numbers, and 1 stands for true on a Bool.
  anim.SetParameterValue(death, 1);
  EXPECT_TRUE(anim.GetBool("death"));
  EXPECT_EQ(anim.ParameterValue(death), 1);
  anim.SetParameterValue(99, 1);  // out of range: ignored
}

namespace {

// Records what the animator hands its pose drivers.
class RecordingPose : public Component, public AnimatorPoseDriver {
 public:
  std::vector<std::string> seen;
  void ApplyPose(Animator& animator, float dt) override {
    // Writes the base layer's state and the step in milliseconds. A driver called before the step
    // would record "Idle 20" in the test below, not "Move 20".
    seen.push_back(animator.CurrentStateName(0) + " " + std::to_string(std::lround(dt * 1000)));
  }
};

}  // namespace

TEST_F(Parameters, PoseDriversOfTheEntityReadTheAdvancedAnimator) {
  auto& pose = body.AddComponent<RecordingPose>();
  anim.SetFloat("bSpeed", 0.5f);
  world.Frame(0.02f);
  EXPECT_EQ(pose.seen, (std::vector<std::string>{"Move 20"})) << "called after the step, with its time";
  pose.SetEnabled(false);
  world.Frame(0.02f);
  EXPECT_EQ(pose.seen.size(), 1u) << "a disabled driver is skipped";
  Entity& other = world.CreateEntity("Other");
  auto& elsewhere = other.AddComponent<RecordingPose>();
  world.Frame(0.02f);
  EXPECT_TRUE(elsewhere.seen.empty()) << "only drivers on the animator's own entity";
}
