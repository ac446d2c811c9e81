#include "platform/physics/collider.h"

namespace fray {

void SphereCollider::Fields(FieldVisitor& v) {
  Collider::Fields(v);
  v("radius", radius);
}

void SphereCollider::ShapeParams(float out[4]) const {
  out[0] = radius;
}

void SphereCollider::SetRadius(float r) {
  if (r == radius) return;
  radius = r;
  Changed();
}

}  // namespace fray
