#pragma once
#include <memory>
#include <string>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/input/input.h"
#include "platform/math/vector3.h"
#include "platform/ui/ui.h"

namespace fray {

/// The on-screen movement stick: while a finger drags on it, the two axes hold the unit direction from the
/// base toward the finger (full input whatever the distance); the knob follows the finger within `radius`.
class Joystick : public Component, public UiPointerHandler {
 public:
  bool auto_ = false;
  float radius = 60;
  Ref<Entity> joy_model;
  Ref<Entity> joy_sphere;
  std::string horizontalAxisName = "Horizontal";
  std::string verticalAxisName = "Vertical";
  Vector3 joydelta;
  Point2 currpos;
  Vector3 startpos;
  bool returnJoystick = false;
  std::shared_ptr<VirtualAxis> horizontalVirtualAxis;
  std::shared_ptr<VirtualAxis> verticalVirtualAxis;

  /// The knob position for a touch at `postouch` around a base at `start` within `radius`, and the unit
  /// direction from the base to it in the x-z plane (zero when the touch is on the base).
  struct KnobPlacement {
    Point2 position;
    Vector3 direction;
  };
  static KnobPlacement Place(Point2 start, Point2 postouch, float radius);

  void CreateVirtualAxes();
  void UpdateVirtualAxes(Point2 value);
  Point2 Pos(Point2 postouch);
  void Reset();

  void Fields(FieldVisitor& v) override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void OnPointerDown(const PointerEventData& e) override;
  void OnDrag(const PointerEventData& e) override;
  void OnPointerUp(const PointerEventData& e) override;
};

}  // namespace fray
