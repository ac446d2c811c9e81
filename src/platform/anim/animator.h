#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/reflection.h"

namespace fray {

/// Kinds of animation parameters.
enum class AnimatorParameterType { Float, Int, Bool, Trigger };
FRAY_ENUM_NAMES(AnimatorParameterType, "Float", "Int", "Bool", "Trigger")

/// How a transition condition compares its parameter.
enum class AnimatorConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };
FRAY_ENUM_NAMES(AnimatorConditionMode, "If", "IfNot", "Greater", "Less", "Equals", "NotEqual")

/// A parameter of a controller with its starting value.
struct AnimatorParameterDef {
  std::string name;
  AnimatorParameterType type = AnimatorParameterType::Float;
  float defaultValue = 0;
  void Fields(FieldVisitor& v) {
    v("name", name);
    v("type", type);
    v("default", defaultValue);
  }
};

/// One state of a layer: a named pose clip of some length.
struct AnimatorStateDef {
  std::string name;
  /// Seconds of one play-through at speed 1.
  float length = 1;
  bool loop = true;
  float speed = 1;
  void Fields(FieldVisitor& v) {
    v("name", name);
    v("length", length);
    v("loop", loop);
    v("speed", speed);
  }
};

/// A test on one parameter: If / IfNot for bools and triggers, Greater / Less / Equals / NotEqual against
/// `threshold` for floats and ints.
struct AnimatorCondition {
  std::string parameter;
  AnimatorConditionMode mode = AnimatorConditionMode::If;
  float threshold = 0;
  void Fields(FieldVisitor& v) {
    v("parameter", parameter);
    v("mode", mode);
    v("threshold", threshold);
  }
};

/// A move from one state ("Any" for every state) to another when all conditions hold and, with an exit time,
/// once the source state has played that fraction of its length (of each loop for looping states).
struct AnimatorTransitionDef {
  std::string from;
  std::string to;
  std::vector<AnimatorCondition> conditions;
  bool hasExitTime = false;
  float exitTime = 1;
  /// Seconds of the blend; the layer reports the source state until it ends.
  float duration = 0;
  /// For "Any" transitions: may restart the state it is already in.
  bool canTransitionToSelf = false;
  void Fields(FieldVisitor& v) {
    v("from", from);
    v("to", to);
    v("conditions", conditions);
    v("hasExitTime", hasExitTime);
    v("exitTime", exitTime);
    v("duration", duration);
    v("canTransitionToSelf", canTransitionToSelf);
  }
};

/// A layer: its states (the first is the default unless `defaultState` names another) and transitions.
struct AnimatorLayerDef {
  std::string name;
  float weight = 1;
  std::string defaultState;
  std::vector<AnimatorStateDef> states;
  std::vector<AnimatorTransitionDef> transitions;
  void Fields(FieldVisitor& v) {
    v("name", name);
    v("weight", weight);
    v("defaultState", defaultState);
    v("states", states);
    v("transitions", transitions);
  }
};

/// A whole controller. In content it is written inline as an object, or as the name of a file under
/// content/animators/ ("Character" loads animators/Character.json), so that characters share one. Loading
/// checks that states, transitions and conditions name things that exist and fit the parameter types.
struct AnimatorControllerDef {
  std::vector<AnimatorParameterDef> parameters;
  std::vector<AnimatorLayerDef> layers;
  void Fields(FieldVisitor& v) {
    v("parameters", parameters);
    v("layers", layers);
  }
  /// "" when consistent, else what is wrong ("layer 1 (Upper): transition 2 goes to unknown state X").
  std::string Validate() const;
};

template <>
struct FieldTraits<AnimatorControllerDef> {
  static void Load(const nlohmann::json& j, AnimatorControllerDef& v, LoadContext& ctx);
  static void Hash(const AnimatorControllerDef& v, StateHasher& h) {
    HashFields([&v](FieldVisitor& fv) { const_cast<AnimatorControllerDef&>(v).Fields(fv); }, h);
  }
};

/// What a layer is doing.
struct AnimatorStateInfo {
  std::string name;
  /// Play-throughs so far (1.5: halfway through the second loop).
  float normalizedTime = 0;
  /// Seconds spent in the state.
  float time = 0;
  float length = 1;
  bool IsName(std::string_view n) const { return name == n; }
};

class Animator;

/// A component that poses its entity from the entity's Animator (the game's procedural character poses):
/// the Animator calls every enabled one right after it advanced, late in each frame.
class AnimatorPoseDriver {
 public:
  virtual ~AnimatorPoseDriver() = default;
  /// Reads `animator`, which has just advanced by `dt` seconds, and places the parts.
  virtual void ApplyPose(Animator& animator, float dt) = 0;
  /// Whether this frame's pose is read by anyone; when the entity has enabled drivers and none of them needs
  /// one, its Animator keeps its parameters but neither advances nor calls them.
  virtual bool PoseWanted() const { return true; }
};

/// The animation controller of an entity: bool, int, float (optionally damped) and trigger parameters, and
/// layers of states that move on parameter conditions and exit times. It advances late in each frame; the
/// pose drivers of its entity then read it. A parameter name that does not exist logs one line and is
/// ignored.
class Animator : public Component {
 public:
  AnimatorControllerDef controller;
  /// Multiplies every state's speed.
  float speed = 1;

  /// Sets and reads a bool parameter.
  void SetBool(std::string_view name, bool value);
  bool GetBool(std::string_view name) const;
  /// Sets and reads an int parameter.
  void SetInteger(std::string_view name, int value);
  int GetInteger(std::string_view name) const;
  /// Sets a float parameter at once (its damping starts afresh).
  void SetFloat(std::string_view name, float value);
  /// Moves the float toward `value` with a critically damped step of `dampTime` seconds over `deltaTime`.
  void SetFloat(std::string_view name, float value, float dampTime, float deltaTime);
  /// The current value of a float parameter.
  float GetFloat(std::string_view name) const;
  /// Sets a trigger; it stays set until a transition consumes it or it is reset.
  void SetTrigger(std::string_view name);
  /// Clears a trigger that no transition consumed.
  void ResetTrigger(std::string_view name);
  /// True while the trigger is set.
  bool GetTrigger(std::string_view name) const;
  /// Game time at which the trigger was last set, or a negative number if never.
  float LastTriggerTime(std::string_view name) const;
  /// True if the controller has a parameter of that name.
  bool HasParameter(std::string_view name) const;

  /// Parameters in declaration order and their current values (bools and triggers as 0 or 1), for streaming.
  const std::vector<AnimatorParameterDef>& Parameters() const { return controller.parameters; }
  /// Value of the parameter at `index`; out of range reads 0.
  float ParameterValue(int index) const;
  /// Sets the parameter at `index` (remote copies apply streamed values); out of range is ignored.
  void SetParameterValue(int index, float value);

  /// Number of layers.
  int LayerCount() const { return static_cast<int>(layers_.size()); }
  /// Index of the layer named `name`, or -1.
  int LayerIndex(std::string_view name) const;
  /// Weight of a layer, 0 to 1 (the pose driver may blend by it).
  float GetLayerWeight(int layer) const;
  void SetLayerWeight(int layer, float weight);
  /// The state a layer is in (the source state during a blend); a bad index gives an empty name.
  AnimatorStateInfo GetCurrentStateInfo(int layer) const;
  /// The state a layer is blending into, or an empty name.
  AnimatorStateInfo GetNextStateInfo(int layer) const;
  /// Name of the state a layer is in, or "" for a bad index.
  std::string CurrentStateName(int layer) const;
  /// True if the layer is in the state `name`.
  bool IsInState(int layer, std::string_view name) const;
  /// True while the layer blends between two states.
  bool IsInTransition(int layer) const;
  /// How far the blend into the next state has gone, 0 to 1 (0 when not blending).
  float BlendFraction(int layer) const;

  /// Advances every layer by `dt` seconds: one transition at most per layer, then time (LateUpdate calls it).
  void Step(float dt);
  /// True after a frame in which the entity's enabled pose drivers all said nobody reads the pose: the
  /// states stood still, and what feeds the parameters may rest too.
  bool Unread() const { return unread_; }
  /// Back to the default states and parameter defaults.
  void Rebind();

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void LateUpdate() override;

 private:
  struct Param {
    AnimatorParameterType type;
    float value = 0;
    float velocity = 0;  // damped floats
    float triggerTime = -1;
  };
  struct Layer {
    float weight = 1;
    int state = 0;
    float time = 0;
    int next = -1;  // blending into, or -1
    float nextTime = 0;
    float blend = 0, blendDuration = 0;
  };
  Param* FindParam(std::string_view name, AnimatorParameterType wanted);
  const Param* FindParam(std::string_view name, AnimatorParameterType wanted) const;
  void Warn(std::string_view name, std::string_view problem) const;
  bool ConditionsHold(const AnimatorTransitionDef& t) const;
  void ConsumeTriggers(const AnimatorTransitionDef& t);
  int StateIndex(const AnimatorLayerDef& layer, std::string_view name) const;
  AnimatorStateInfo Info(int layer, int state, float time) const;

  std::vector<Param> params_;
  std::map<std::string, int, std::less<>> paramIndex_;
  std::vector<Layer> layers_;
  mutable std::set<std::string, std::less<>> warned_;
  bool bound_ = false;
  // The entity's pose drivers, found again when its components change.
  std::vector<std::pair<Component*, AnimatorPoseDriver*>> drivers_;
  uint64_t driversVersion_ = 0;
  bool unread_ = false;
};

}  // namespace fray
