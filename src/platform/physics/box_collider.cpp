#include "platform/physics/collider.h"

namespace fray {

void BoxCollider::Fields(FieldVisitor& v) {
  Collider::Fields(v);
  v("size", size);
}

void BoxCollider::ShapeParams(float out[4]) const {
  out[0] = size.x;
  out[1] = size.y;
  out[2] = size.z;
}

void BoxCollider::SetSize(Vector3 s) {
  if (s == size) return;
  size = s;
  Changed();
}

}  // namespace fray
