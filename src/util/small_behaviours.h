#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/reflection.h"
#include "platform/math/vector3.h"
#include "platform/ui/ui.h"

namespace fray {

class Entity;
class Text;

/// The frame-time readout: the smoothed frame time and its frame rate on the text label of its entity,
/// refreshed every `interval` seconds.
class FpsDisplay : public Component {
 public:
  /// The preference that shows the readout (1) or hides it (0, the default); F3 flips it.
  static constexpr const char* PREF_SHOW = "ShowFrameTime";
  Ref<Text> text;
  float interval = 0.5f;
  float timer = 0;
  /// Smoothed frame time in seconds.
  float deltaTime = 0;

  /// "16.7 ms (60 fps)" for a frame time of `seconds`.
  static std::string Format(float seconds);

  void Awake() override;
  void Update() override;
  void Fields(FieldVisitor& v) override;
};

/// Spins by `speed` Euler degrees every frame, whatever the frame time (the spin follows the frame rate).
class Rotate : public Component {
 public:
  Vector3 speed;
  void Update() override;
  void Fields(FieldVisitor& v) override;
};

/// Spins 3 degrees a second about its own z axis.
class Rotate1 : public Component {
 public:
  void Update() override;
};

/// Spins 50 degrees a second about its own backward axis (a pickup icon).
class RotateIcon : public Component {
 public:
  void Update() override;
};

/// Spins `speed` degrees a second about its own y axis (a pickup model).
class RotateVisual : public Component {
 public:
  float speed = 0;
  void Update() override;
  void Fields(FieldVisitor& v) override;
};

/// Drag-to-turn of a showcase: while the pointer is in the touch area and the primary button is held, turns
/// about its own y axis against the horizontal pointer movement ("Mouse X").
class RotateObjectOnTouch : public Component {
 public:
  bool InTouchArea = false;
  /// Bound to the pointer entering and leaving the touch area.
  void TouchArea() { InTouchArea = true; }
  void NotTouchArea() { InTouchArea = false; }
  void Update() override;
  void Fields(FieldVisitor& v) override;
};

/// Turns a nickname label so that it reads from the main camera.
class NickName : public Component {
 public:
  void Update() override;
};

/// A UI hit-test filter: the element takes pointer hits only while its entity is active in the scene.
class IgnoreUiRaycastWhenInactive : public Component, public UiHitTestFilter {
 public:
  bool IsRaycastLocationValid(Point2 screenPoint, Entity* eventCamera) override;
};

/// Shows `mark` (a tab's underline) exactly while `shown` (the tab's panel) is active, late in each frame.
class MarkWhileShown : public Component {
 public:
  Ref<Entity> shown;
  Ref<Entity> mark;
  void LateUpdate() override;
  void Fields(FieldVisitor& v) override;
};

/// Turns its entity toward `Target` late in each frame: at once, or smoothly with `damping`.
class LookAtTargetController : public Component {
 public:
  Ref<Entity> Target;
  bool smooth = false;
  float damping = 6;
  void LateUpdate() override;
  void Fields(FieldVisitor& v) override;
};

/// A trigger checkpoint: anything entering its volume logs "Activate" and runs `CheckpointActivated`.
class Checkpoint : public Component {
 public:
  std::function<void()> CheckpointActivated;
  void OnTriggerEnter(Collider& other) override;
};

/// A course of checkpoints shown one after another, with `Arrow` pointing at the current one.
class CheckpointController : public Component {
 public:
  std::vector<Ref<Checkpoint>> CheckpointsList;
  Ref<LookAtTargetController> Arrow;
  Ref<Checkpoint> CurrentCheckpoint;
  int CheckpointId = 0;

  /// Hides every checkpoint and makes the first current.
  void Start() override;
  /// Hides the previous checkpoint and shows `checkpoint`, with the arrow on it.
  void SetCurrentCheckpoint(Checkpoint* checkpoint);
  /// The current checkpoint was entered: the next becomes current, or the course is complete.
  void CheckpointActivated();
  void Fields(FieldVisitor& v) override;

 private:
  void Detach();
};

}  // namespace fray
