/*
 * Converts a finger's screen position into two virtual axes and moves the knob to match.
 * OnPointerDown fixes the base, and each OnDrag runs through Pos and Place to get the knob
 * position and direction before it writes the axes. OnPointerUp zeroes the axes at once but leaves
 * the visuals to the next Update, through returnJoystick.
 */
#include "hud/joystick.h"

#include "platform/core/entity.h"
#include "platform/core/world.h"

namespace fray {

void Joystick::Fields(FieldVisitor& v) {
  v("auto", auto_);
  v("radius", radius);
  v("joy_model", joy_model);
  v("joy_sphere", joy_sphere);
  v("horizontalAxisName", horizontalAxisName);
  v("verticalAxisName", verticalAxisName);
}

Joystick::KnobPlacement Joystick::Place(Point2 start, Point2 postouch, float radius) {
  Vector3 offset(postouch.x - start.x, postouch.y - start.y, 0);
  // With start (100, 100) and radius 60, a touch at (220, 100) has its offset cut from 120 to 60:
  // the knob sits at (160, 100) and the direction is (1, 0, 0). A touch at (130, 100) leaves the
  // knob there with the same direction.
  offset = Vector3::ClampMagnitude(offset, radius);
  KnobPlacement out;
  out.position = Point2(start.x + offset.x, start.y + offset.y);
  // Screen y goes into z, which is why OnDrag feeds joydelta.z to the vertical axis.
  Vector3 flat(out.position.x - start.x, 0, out.position.y - start.y);
  out.direction = flat == Vector3::Zero() ? Vector3::Zero() : flat.Normalized();
  return out;
}

void Joystick::Start() {
  startpos = GetEntity().Position();
}

void Joystick::OnEnable() {
  CreateVirtualAxes();
}

void Joystick::CreateVirtualAxes() {
  Input& input = GetWorld().System<Input>();
  // A name that is still registered is released first, so the pointers below refer to this stick's
  // own axes.
  if (input.Mapping().VirtualAxisExists(horizontalAxisName)) input.UnregisterVirtualAxis(horizontalAxisName);
  if (input.Mapping().VirtualAxisExists(verticalAxisName)) input.UnregisterVirtualAxis(verticalAxisName);
  horizontalVirtualAxis = input.RegisterVirtualAxis(horizontalAxisName);
  verticalVirtualAxis = input.RegisterVirtualAxis(verticalAxisName);
}

void Joystick::OnDisable() {
  Input& input = GetWorld().System<Input>();
  // Only our own axes: another control may have registered the names since.
  if (horizontalVirtualAxis && horizontalVirtualAxis->Registered())
    input.UnregisterVirtualAxis(horizontalAxisName);
  if (verticalVirtualAxis && verticalVirtualAxis->Registered()) input.UnregisterVirtualAxis(verticalAxisName);
  // With the pointers cleared, UpdateVirtualAxes does nothing until OnEnable registers again.
  horizontalVirtualAxis.reset();
  verticalVirtualAxis.reset();
}

void Joystick::UpdateVirtualAxes(Point2 value) {
  if (horizontalVirtualAxis) horizontalVirtualAxis->Update(value.x);
  if (verticalVirtualAxis) verticalVirtualAxis->Update(value.y);
}

Point2 Joystick::Pos(Point2 postouch) {
  KnobPlacement p = Place(Point2(startpos.x, startpos.y), postouch, radius);
  currpos = p.position;
  joydelta = p.direction;
  return currpos;
}

void Joystick::Reset() {
  if (joy_model) joy_model->SetActive(false);
  joydelta = Vector3::Zero();
  startpos = Vector3::Zero();
}

void Joystick::OnPointerDown(const PointerEventData& e) {
  if (joy_model) joy_model->SetActive(true);
  // In auto mode the base jumps to where the finger lands, so the drag is measured from there;
  // otherwise the base stays at this entity's position.
  if (auto_) {
    if (joy_sphere) joy_sphere->SetActive(true);
    startpos = Vector3(e.position.x, e.position.y, 0);
    if (joy_sphere) joy_sphere->SetPosition(startpos);
  } else {
    // The layout places the stick only once the screen is known, and again when it changes size.
    startpos = GetEntity().Position();
  }
  if (joy_model) joy_model->SetPosition(Vector3(e.position.x, e.position.y, 0));
  currpos = Point2(0, 0);
  // Cancels a return still pending from a quick release, which would otherwise hide or recentre
  // the knob under the new finger.
  returnJoystick = false;
}

void Joystick::OnDrag(const PointerEventData& e) {
  Point2 p = Pos(e.position);
  if (joy_model) joy_model->SetPosition(Vector3(p.x, p.y, 0));
  UpdateVirtualAxes(Point2(joydelta.x, joydelta.z));
}

void Joystick::OnPointerUp(const PointerEventData&) {
  returnJoystick = true;
  joydelta = Vector3::Zero();
  currpos = Point2(0, 0);
  UpdateVirtualAxes(Point2(0, 0));
}

void Joystick::Update() {
  if (!returnJoystick) return;
  if (!auto_) {
    if (joy_model) joy_model->SetPosition(startpos);
  } else {
    if (joy_model) joy_model->SetActive(false);
    if (joy_sphere) joy_sphere->SetActive(false);
  }
  returnJoystick = false;
}

}  // namespace fray
