#include "platform/physics/collider.h"

namespace fray {

void CapsuleCollider::Fields(FieldVisitor& v) {
  Collider::Fields(v);
  v("radius", radius);
  v("height", height);
  v("direction", direction);
}

void CapsuleCollider::ShapeParams(float out[4]) const {
  out[0] = radius;
  out[1] = height;
  out[2] = static_cast<float>(direction);
}

void CapsuleCollider::SetRadius(float r) {
  if (r == radius) return;
  radius = r;
  Changed();
}

void CapsuleCollider::SetHeight(float h) {
  if (h == height) return;
  height = h;
  Changed();
}

void CapsuleCollider::SetDirection(int axis) {
  if (axis == direction) return;
  direction = axis;
  Changed();
}

}  // namespace fray
