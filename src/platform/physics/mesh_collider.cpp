/*
 * Shows the visitor the mesh and gives the engine a cheap change key in place of comparing
 * vertices.
 */
#include "platform/physics/collider.h"

namespace fray {

void MeshCollider::Fields(FieldVisitor& v) {
  Collider::Fields(v);
  v("vertices", vertices);
  v("triangles", triangles);
}

void MeshCollider::SetMesh(std::vector<Vector3> newVertices, std::vector<int> newTriangles) {
  vertices = std::move(newVertices);
  triangles = std::move(newTriangles);
  // Makes a replacement with equal array sizes visible to the parameter comparison.
  ++meshVersion_;
}

void MeshCollider::ShapeParams(float out[4]) const {
  out[0] = static_cast<float>(vertices.size());
  out[1] = static_cast<float>(triangles.size());
  out[2] = static_cast<float>(meshVersion_);
}

}  // namespace fray
