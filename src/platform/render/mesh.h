#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/reflection.h"
#include "platform/math/color.h"
#include "platform/math/quaternion.h"
#include "platform/math/vector3.h"

namespace fray {

/// One corner of a triangle: position, face normal, texture coordinate and a per-part tint.
struct MeshVertex {
  Vector3 position;
  Vector3 normal;
  float u = 0, v = 0;
  Color tint = Color::White();
};

/// Up to four joints bending one vertex of a skinned mesh, with weights that add up to one.
struct VertexSkin {
  float joints[4] = {0, 0, 0, 0};
  float weights[4] = {1, 0, 0, 0};
};

/// A triangle list in the mesh's own axes; every three indices are one triangle whose corners run so that
/// cross(b - a, c - a) points out of the surface.
struct Mesh {
  std::vector<MeshVertex> vertices;
  std::vector<uint32_t> indices;
  /// One entry per vertex for a skinned mesh (a model's), empty for a rigid one.
  std::vector<VertexSkin> skin;
  Vector3 boundsMin;
  Vector3 boundsMax;

  /// Recomputes the axis-aligned bounds from the vertices.
  void ComputeBounds();
  /// Appends `other` moved by a pose and a scale, tinted by `tint`.
  void Append(const Mesh& other, Vector3 position, Quaternion rotation, Vector3 scale, Color tint);
  /// Number of triangles.
  size_t TriangleCount() const { return indices.size() / 3; }
};

/// The primitive shapes content can name.
enum class MeshShape { None, Box, Sphere, Capsule, Cylinder, Cone, Plane, Parts };
FRAY_ENUM_NAMES(MeshShape, "None", "Box", "Sphere", "Capsule", "Cylinder", "Cone", "Plane", "Parts")

/// Box of `size`, centred on the origin.
Mesh MakeBox(Vector3 size);
/// Sphere of `radius` with `segments` around and `segments / 2` rings, flat-shaded.
Mesh MakeSphere(float radius, int segments = 16);
/// Capsule along y: total `height` (at least 2 × radius), centred on the origin.
Mesh MakeCapsule(float radius, float height, int segments = 16);
/// Cylinder along y with caps, centred on the origin.
Mesh MakeCylinder(float radius, float height, int segments = 16);
/// Cone along y, base at -height / 2, tip at +height / 2.
Mesh MakeCone(float radius, float height, int segments = 16);
/// Flat square in the x-z plane facing +y.
Mesh MakePlane(float sizeX, float sizeZ);

/// One primitive of a multi-part mesh, placed in the mesh's own axes.
struct MeshPart {
  MeshShape shape = MeshShape::Box;
  /// Box: edge lengths; sphere: x is the diameter; capsule, cylinder, cone: x the diameter, y the height;
  /// plane: x and z.
  Vector3 size{1, 1, 1};
  Vector3 position;
  Quaternion rotation;
  Color tint = Color::White();
  int segments = 16;
  bool operator==(const MeshPart&) const = default;
  void Fields(FieldVisitor& v) {
    v("shape", shape);
    v("size", size);
    v("position", position);
    v("rotation", rotation);
    v("tint", tint);
    v("segments", segments);
  }
};

/// The mesh of one primitive part (shape `Parts` and `None` give an empty mesh).
Mesh MakePrimitive(MeshShape shape, Vector3 size, int segments = 16);
/// A mesh of several primitives in one list.
Mesh BuildMesh(const std::vector<MeshPart>& parts);

}  // namespace fray
