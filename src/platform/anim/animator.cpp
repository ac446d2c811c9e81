#include "platform/anim/animator.h"

#include <cmath>

#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/math/mathf.h"

namespace fray {

// --- definitions ---

std::string AnimatorControllerDef::Validate() const {
  // Returns the first problem found, or an empty string for a valid definition. Parameter types
  // are collected first because the transition conditions further down are checked against them.
  std::map<std::string, AnimatorParameterType> types;
  for (size_t i = 0; i < parameters.size(); ++i) {
    const auto& p = parameters[i];
    if (p.name.empty()) return "parameter " + std::to_string(i) + " has no name";
    if (!types.emplace(p.name, p.type).second) return "parameter \"" + p.name + "\" is declared twice";
  }
  for (size_t li = 0; li < layers.size(); ++li) {
    const auto& layer = layers[li];
    std::string where = "layer " + std::to_string(li) + " (" + layer.name + ")";
    if (layer.states.empty()) return where + ": has no states";
    std::set<std::string> names;
    for (const auto& s : layer.states) {
      if (s.name.empty()) return where + ": a state has no name";
      if (s.name == "Any") return where + ": \"Any\" is reserved for transitions from every state";
      if (!names.insert(s.name).second) return where + ": state \"" + s.name + "\" is declared twice";
      // Written as a negated test so that NaN is refused too. Info and Step divide by this length.
      if (!(s.length > 0)) return where + ": state \"" + s.name + "\" needs a length above 0";
    }
    // An empty default is allowed; Rebind then starts the layer in its first state.
    if (!layer.defaultState.empty() && !names.contains(layer.defaultState))
      return where + ": default state \"" + layer.defaultState + "\" does not exist";
    for (size_t ti = 0; ti < layer.transitions.size(); ++ti) {
      const auto& t = layer.transitions[ti];
      std::string tw = where + ": transition " + std::to_string(ti) + " (" + t.from + " -> " + t.to + ")";
      if (t.from != "Any" && !names.contains(t.from)) return tw + ": unknown source state \"" + t.from + "\"";
      if (!names.contains(t.to)) return tw + ": unknown destination state \"" + t.to + "\"";
      // ConditionsHold is true for an empty list, so a transition with neither would fire as soon
      // as its source state was entered.
      if (t.conditions.empty() && !t.hasExitTime) return tw + ": needs a condition or an exit time";
      if (t.duration < 0) return tw + ": negative duration";
      for (const auto& c : t.conditions) {
        auto it = types.find(c.parameter);
        if (it == types.end()) return tw + ": unknown parameter \"" + c.parameter + "\"";
        // Bool and Trigger parameters accept only If and IfNot, Float and Int only the comparing
        // modes. A Greater test on a Bool is therefore refused, and so is If on an Int.
        bool flag = it->second == AnimatorParameterType::Bool || it->second == AnimatorParameterType::Trigger;
        bool isTest = c.mode == AnimatorConditionMode::If || c.mode == AnimatorConditionMode::IfNot;
        if (flag != isTest)
          return tw + ": condition on \"" + c.parameter + "\" does not fit its type (" +
                 std::string(EnumNamesOf(it->second)[static_cast<size_t>(it->second)]) + ")";
      }
    }
  }
  return "";
}

void FieldTraits<AnimatorControllerDef>::Load(const nlohmann::json& j, AnimatorControllerDef& v,
                                              LoadContext& ctx) {
  auto fields = [&v](FieldVisitor& fv) { v.Fields(fv); };
  // A string names a shared controller under animators/, while anything else is read as a
  // definition written in place. Both ways end in Validate.
  if (j.is_string()) {
    std::string name = j.get<std::string>();
    std::string file = "animators/" + name + ".json";
    Resources& res = ctx.GetWorld().GetResources();
    if (name.empty() || !res.Exists(file))
      ctx.Fail("unknown animator controller \"" + name + "\" (content/" + file + ")");
    // A context of its own ties load problems to the shared file and not to the file that refers
    // to it.
    LoadContext sub(file, ctx.GetWorld());
    LoadFieldsFromJson(res.Json(file), fields, sub);
    std::string problem = v.Validate();
    if (!problem.empty()) sub.Fail(problem);
    return;
  }
  LoadFieldsFromJson(j, fields, ctx);
  std::string problem = v.Validate();
  if (!problem.empty()) ctx.Fail(problem);
}

// --- parameters ---

void Animator::Fields(FieldVisitor& v) {
  v("controller", controller);
  v("speed", speed);
}

void Animator::Awake() {
  Rebind();
}

// Rebuilds the runtime state from the controller: parameters return to their defaults and layers
// to their starting states, dropping any blend in progress. Parameters keep their declaration
// order, which is the index ParameterValue and SetParameterValue take.
void Animator::Rebind() {
  params_.clear();
  paramIndex_.clear();
  for (size_t i = 0; i < controller.parameters.size(); ++i) {
    const auto& d = controller.parameters[i];
    Param p;
    p.type = d.type;
    // All types share one float. A default of 2.6 becomes 2.6 for a Float, 3 for an Int, and 1 for
    // a Bool or Trigger.
    p.value = d.type == AnimatorParameterType::Float ? d.defaultValue
              : d.type == AnimatorParameterType::Int ? std::round(d.defaultValue)
                                                     : (d.defaultValue != 0 ? 1.0f : 0.0f);
    params_.push_back(p);
    paramIndex_.emplace(d.name, static_cast<int>(i));
  }
  layers_.clear();
  for (const auto& l : controller.layers) {
    Layer layer;
    layer.weight = l.weight;
    int def = l.defaultState.empty() ? 0 : StateIndex(l, l.defaultState);
    layer.state = def < 0 ? 0 : def;
    layers_.push_back(layer);
  }
  bound_ = true;
}

void Animator::Warn(std::string_view name, std::string_view problem) const {
  // The name and the problem together form the key, so a bad call repeated each frame is logged
  // once, while a different problem with the same name is still reported.
  std::string key = std::string(name) + "|" + std::string(problem);
  if (warned_.contains(key)) return;
  warned_.insert(key);
  GetWorld().GetLog().Write("Animator on \"" + GetEntity().Name() + "\": parameter \"" + std::string(name) +
                            "\" " + std::string(problem));
}

// Returns nullptr, after a warning, for an unknown name or a type other than the one wanted. This
// overload does not bind, so the const getters find nothing until Rebind has run.
const Animator::Param* Animator::FindParam(std::string_view name, AnimatorParameterType wanted) const {
  auto it = paramIndex_.find(name);
  if (it == paramIndex_.end()) {
    Warn(name, "does not exist");
    return nullptr;
  }
  const Param& p = params_[static_cast<size_t>(it->second)];
  if (p.type != wanted) {
    Warn(name, "is a " + std::string(EnumNamesOf(p.type)[static_cast<size_t>(p.type)]) + ", not a " +
                   std::string(EnumNamesOf(wanted)[static_cast<size_t>(wanted)]));
    return nullptr;
  }
  return &p;
}

Animator::Param* Animator::FindParam(std::string_view name, AnimatorParameterType wanted) {
  // Lets setters work before Awake. Binding later would reset what they had set.
  if (!bound_) Rebind();
  return const_cast<Param*>(static_cast<const Animator*>(this)->FindParam(name, wanted));
}

void Animator::SetBool(std::string_view name, bool value) {
  if (Param* p = FindParam(name, AnimatorParameterType::Bool)) p->value = value ? 1.0f : 0.0f;
}

bool Animator::GetBool(std::string_view name) const {
  const Param* p = FindParam(name, AnimatorParameterType::Bool);
  return p && p->value != 0;
}

void Animator::SetInteger(std::string_view name, int value) {
  if (Param* p = FindParam(name, AnimatorParameterType::Int)) p->value = static_cast<float>(value);
}

int Animator::GetInteger(std::string_view name) const {
  const Param* p = FindParam(name, AnimatorParameterType::Int);
  return p ? static_cast<int>(p->value) : 0;
}

void Animator::SetFloat(std::string_view name, float value) {
  if (Param* p = FindParam(name, AnimatorParameterType::Float)) {
    p->value = value;
    // Clears the speed left by a damped call, so the next one starts from rest.
    p->velocity = 0;
  }
}

// Moves the value part of the way to its target on each call and keeps the velocity in the
// parameter between calls, so it has to be called repeatedly to arrive. A damp time of 0 or less
// sets the value at once.
void Animator::SetFloat(std::string_view name, float value, float dampTime, float deltaTime) {
  Param* p = FindParam(name, AnimatorParameterType::Float);
  if (!p) return;
  if (dampTime <= 0) {
    p->value = value;
    p->velocity = 0;
    return;
  }
  // No time has passed, so value and velocity stay as they are.
  if (deltaTime <= 0) return;
  p->value = Mathf::SmoothDamp(p->value, value, p->velocity, dampTime, Mathf::INFINITY_F, deltaTime);
}

float Animator::GetFloat(std::string_view name) const {
  const Param* p = FindParam(name, AnimatorParameterType::Float);
  return p ? p->value : 0;
}

void Animator::SetTrigger(std::string_view name) {
  if (Param* p = FindParam(name, AnimatorParameterType::Trigger)) {
    // The trigger stays raised until a transition that tests it fires or ResetTrigger clears it.
    // The recorded time survives both, so LastTriggerTime can still report it.
    p->value = 1;
    p->triggerTime = GetWorld().Time();
  }
}

void Animator::ResetTrigger(std::string_view name) {
  if (Param* p = FindParam(name, AnimatorParameterType::Trigger)) p->value = 0;
}

bool Animator::GetTrigger(std::string_view name) const {
  const Param* p = FindParam(name, AnimatorParameterType::Trigger);
  return p && p->value != 0;
}

float Animator::LastTriggerTime(std::string_view name) const {
  const Param* p = FindParam(name, AnimatorParameterType::Trigger);
  return p ? p->triggerTime : -1;
}

bool Animator::HasParameter(std::string_view name) const {
  return paramIndex_.find(name) != paramIndex_.end();
}

float Animator::ParameterValue(int index) const {
  if (index < 0 || index >= static_cast<int>(params_.size())) return 0;
  return params_[static_cast<size_t>(index)].value;
}

// Sets a parameter by index, whatever its type, converting the value the way Rebind converts
// defaults. An index out of range is ignored.
void Animator::SetParameterValue(int index, float value) {
  if (index < 0 || index >= static_cast<int>(params_.size())) return;
  Param& p = params_[static_cast<size_t>(index)];
  switch (p.type) {
    case AnimatorParameterType::Float:
      p.value = value;
      p.velocity = 0;
      break;
    case AnimatorParameterType::Int:
      p.value = std::round(value);
      break;
    case AnimatorParameterType::Bool:
      p.value = value != 0 ? 1.0f : 0.0f;
      break;
    case AnimatorParameterType::Trigger:
      // Only a change from lowered to raised records the time, so writing 1 repeatedly does not
      // make the trigger look new. SetTrigger, by contrast, records it on every call.
      if (value != 0 && p.value == 0) p.triggerTime = GetWorld().Time();
      p.value = value != 0 ? 1.0f : 0.0f;
      break;
  }
}

// --- layers ---

int Animator::StateIndex(const AnimatorLayerDef& layer, std::string_view name) const {
  for (size_t i = 0; i < layer.states.size(); ++i)
    if (layer.states[i].name == name) return static_cast<int>(i);
  return -1;
}

int Animator::LayerIndex(std::string_view name) const {
  // Bounded by both lists, because they can differ in size between a change of controller and the
  // next Rebind.
  for (size_t i = 0; i < controller.layers.size() && i < layers_.size(); ++i)
    if (controller.layers[i].name == name) return static_cast<int>(i);
  return -1;
}

float Animator::GetLayerWeight(int layer) const {
  if (layer < 0 || layer >= LayerCount()) return 0;
  return layers_[static_cast<size_t>(layer)].weight;
}

void Animator::SetLayerWeight(int layer, float weight) {
  if (layer < 0 || layer >= LayerCount()) return;
  layers_[static_cast<size_t>(layer)].weight = Mathf::Clamp01(weight);
}

// Expects a valid layer, which its callers check; a state out of range gives a default info.
AnimatorStateInfo Animator::Info(int layer, int state, float time) const {
  AnimatorStateInfo info;
  const auto& def = controller.layers[static_cast<size_t>(layer)];
  if (state < 0 || state >= static_cast<int>(def.states.size())) return info;
  const auto& s = def.states[static_cast<size_t>(state)];
  info.name = s.name;
  info.time = time;
  info.length = s.length;
  // Counts in lengths of the state. At speed 1, time 3 in a state of length 2 gives 1.5 when it
  // loops and is capped at 1 when it does not.
  info.normalizedTime = time * std::fabs(s.speed) / s.length;
  if (!s.loop) info.normalizedTime = std::fmin(info.normalizedTime, 1.0f);
  return info;
}

AnimatorStateInfo Animator::GetCurrentStateInfo(int layer) const {
  if (layer < 0 || layer >= LayerCount()) return {};
  const Layer& l = layers_[static_cast<size_t>(layer)];
  return Info(layer, l.state, l.time);
}

AnimatorStateInfo Animator::GetNextStateInfo(int layer) const {
  if (layer < 0 || layer >= LayerCount()) return {};
  const Layer& l = layers_[static_cast<size_t>(layer)];
  // `next` is negative while no blend is running.
  if (l.next < 0) return {};
  return Info(layer, l.next, l.nextTime);
}

std::string Animator::CurrentStateName(int layer) const {
  return GetCurrentStateInfo(layer).name;
}

bool Animator::IsInState(int layer, std::string_view name) const {
  return !name.empty() && CurrentStateName(layer) == name;
}

bool Animator::IsInTransition(int layer) const {
  return layer >= 0 && layer < LayerCount() && layers_[static_cast<size_t>(layer)].next >= 0;
}

float Animator::BlendFraction(int layer) const {
  if (!IsInTransition(layer)) return 0;
  const Layer& l = layers_[static_cast<size_t>(layer)];
  // A blend of 0.1 out of 0.25 seconds gives 0.4.
  return l.blendDuration > 0 ? Mathf::Clamp01(l.blend / l.blendDuration) : 1;
}

// All conditions must hold. An empty list holds, leaving the decision to the exit time, and a
// missing parameter makes the transition fail.
bool Animator::ConditionsHold(const AnimatorTransitionDef& t) const {
  for (const auto& c : t.conditions) {
    auto it = paramIndex_.find(c.parameter);
    if (it == paramIndex_.end()) return false;
    float v = params_[static_cast<size_t>(it->second)].value;
    bool ok = false;
    switch (c.mode) {
      case AnimatorConditionMode::If:
        ok = v != 0;
        break;
      case AnimatorConditionMode::IfNot:
        ok = v == 0;
        break;
      case AnimatorConditionMode::Greater:
        ok = v > c.threshold;
        break;
      case AnimatorConditionMode::Less:
        ok = v < c.threshold;
        break;
      case AnimatorConditionMode::Equals:
        ok = v == c.threshold;
        break;
      case AnimatorConditionMode::NotEqual:
        ok = v != c.threshold;
        break;
    }
    if (!ok) return false;
  }
  return true;
}

// Lowers only the triggers that the fired transition tests; others stay raised and can fire a
// later transition.
void Animator::ConsumeTriggers(const AnimatorTransitionDef& t) {
  for (const auto& c : t.conditions) {
    auto it = paramIndex_.find(c.parameter);
    if (it == paramIndex_.end()) continue;
    Param& p = params_[static_cast<size_t>(it->second)];
    if (p.type == AnimatorParameterType::Trigger) p.value = 0;
  }
}

void Animator::Step(float dt) {
  // A controller with another number of layers would put the indices below out of step, so the
  // runtime state is rebuilt first.
  if (!bound_ || layers_.size() != controller.layers.size()) Rebind();
  for (size_t li = 0; li < layers_.size(); ++li) {
    Layer& l = layers_[li];
    const AnimatorLayerDef& def = controller.layers[li];
    // The absolute value means a negative speed still moves time forward.
    auto stateSpeed = [&](int s) { return std::fabs(def.states[static_cast<size_t>(s)].speed * speed); };
    // During a blend both states advance and no transition is tested, so a blend cannot be
    // interrupted. A trigger raised meanwhile waits for the step after the blend ends.
    if (l.next >= 0) {
      l.time += dt * stateSpeed(l.state);
      l.nextTime += dt * stateSpeed(l.next);
      l.blend += dt;
      if (l.blend >= l.blendDuration - 1e-5f) {  // sums of frame times fall a hair short
        l.state = l.next;
        // The new state keeps the time it gathered while blending in, so its motion does not jump
        // back to the start.
        l.time = l.nextTime;
        l.next = -1;
      }
      continue;
    }
    const AnimatorStateDef& cur = def.states[static_cast<size_t>(l.state)];
    float before = l.time * std::fabs(cur.speed) / cur.length;
    l.time += dt * stateSpeed(l.state);
    float after = l.time * std::fabs(cur.speed) / cur.length;
    const AnimatorTransitionDef* fired = nullptr;
    // Transitions from every state first, then the current state's own, each in declaration order.
    for (int pass = 0; pass < 2 && !fired; ++pass) {
      for (const auto& t : def.transitions) {
        bool any = t.from == "Any";
        // The first pass takes only transitions from "Any", the second only the others.
        if ((pass == 0) != any) continue;
        if (!any && t.from != cur.name) continue;
        // Without this, an "Any" transition whose condition stays true would restart its own
        // target state at every step.
        if (any && t.to == cur.name && !t.canTransitionToSelf) continue;
        // For a looping state with exit time 0.75, going from 0.7 to 0.8 moves the floor from -1
        // to 0, so the exit is reached. The conditions must hold in that same step, or the
        // transition waits for the next loop. Exit time 0 needs the extra test, since starting at
        // exactly 0 crosses nothing.
        if (t.hasExitTime) {
          bool reached;
          if (cur.loop && t.exitTime < 1) {
            // Each loop passes the exit time once: is there a k + exitTime in (before, after]?
            reached = std::floor(after - t.exitTime) > std::floor(before - t.exitTime) ||
                      (before == 0 && t.exitTime == 0);
          } else {
            // Once passed, this stays true, so conditions may be met at any later step.
            reached = after >= t.exitTime;
          }
          if (!reached) continue;
        }
        if (!ConditionsHold(t)) continue;
        fired = &t;
        break;
      }
    }
    if (!fired) continue;
    // Done before the next layer is stepped, which therefore no longer sees these triggers.
    ConsumeTriggers(*fired);
    int to = StateIndex(def, fired->to);
    // With a duration, `state` remains the outgoing state until the blend completes, and `next`
    // holds the target. Without one the layer switches at once.
    if (fired->duration > 0) {
      l.next = to;
      l.nextTime = 0;
      l.blend = 0;
      l.blendDuration = fired->duration;
    } else {
      l.state = to;
      l.time = 0;
    }
  }
}

void Animator::LateUpdate() {
  float dt = GetWorld().DeltaTime();
  Entity& e = GetEntity();
  if (driversVersion_ != e.ComponentsVersion()) {
    driversVersion_ = e.ComponentsVersion();
    drivers_.clear();
    for (Component* c : e.GetComponents<Component>())
      if (auto* driver = dynamic_cast<AnimatorPoseDriver*>(c)) drivers_.emplace_back(c, driver);
  }
  // Game code reads the states of the characters it drives; the drivers know whether anyone reads the
  // others' (an unseen world's copies of other players are never posed).
  bool asked = false, wanted = false;
  for (auto [c, driver] : drivers_)
    if (c->IsAlive() && c->Enabled()) {
      asked = true;
      wanted = wanted || driver->PoseWanted();
    }
  unread_ = asked && !wanted;
  if (unread_) return;
  Step(dt);
  // By index: a driver may add components, and the list is found again at the next frame.
  for (size_t i = 0; i < drivers_.size(); ++i)
    if (auto [c, driver] = drivers_[i]; c->IsAlive() && c->Enabled()) driver->ApplyPose(*this, dt);
}

}  // namespace fray
