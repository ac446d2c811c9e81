/*
 * Builds flat-shaded meshes for simple shapes and joins them into larger ones. Round shapes are
 * described as a profile of radius against height and swept about the y axis, while boxes and
 * planes are made face by face. Both routes end in the same triangle helper, which settles winding
 * and normals, so the shape code need not care about corner order. Composite meshes are made by
 * appending placed and tinted copies of these shapes, with the bounds kept up to date on the way.
 */
#include "platform/render/mesh.h"

#include <algorithm>
#include <cmath>

#include "platform/math/mathf.h"

namespace fray {
namespace {

struct ProfilePoint {
  float radius;
  float y;
};

// Adds one flat-shaded triangle, turned so that its normal points away from `inside` (every primitive here is
// convex around it). Degenerate triangles, such as the pinched ones at a pole, are left out.
void AddTriangle(Mesh& m, Vector3 a, Vector3 b, Vector3 c, float ua, float va, float ub, float vb, float uc,
                 float vc, Vector3 inside) {
  // The squared length of the cross product is four times the squared area, so the test drops very
  // thin or tiny triangles before their normal is normalized.
  Vector3 n = Vector3::Cross(b - a, c - a);
  if (n.SqrMagnitude() < 1e-14f) return;
  Vector3 centroid = (a + b + c) / 3.0f;
  if (Vector3::Dot(n, centroid - inside) < 0) {
    // Swapping two corners reverses the winding; their texture coordinates must move with them,
    // and the normal is negated to match.
    std::swap(b, c);
    std::swap(ub, uc);
    std::swap(vb, vc);
    n = -n;
  }
  n = n.Normalized();
  // Corners are not shared between triangles, since each triangle needs its own normal for flat
  // shading.
  auto base = static_cast<uint32_t>(m.vertices.size());
  m.vertices.push_back({a, n, ua, va, Color::White()});
  m.vertices.push_back({b, n, ub, vb, Color::White()});
  m.vertices.push_back({c, n, uc, vc, Color::White()});
  m.indices.insert(m.indices.end(), {base, base + 1, base + 2});
}

// Turns a profile (radius at height, from bottom to top) about the y axis.
Mesh Revolve(const std::vector<ProfilePoint>& profile, int segments) {
  Mesh m;
  segments = std::max(segments, 3);
  // Length along the profile sets the v coordinate, so texture spreads evenly over caps and sides.
  // A cylinder of radius 1 and height 2 has lengths 0, 1, 3, 4 and so v = 0, 0.25, 0.75, 1.
  std::vector<float> arc(profile.size(), 0);
  for (size_t i = 1; i < profile.size(); ++i) {
    float dr = profile[i].radius - profile[i - 1].radius, dy = profile[i].y - profile[i - 1].y;
    arc[i] = arc[i - 1] + std::sqrt(dr * dr + dy * dy);
  }
  // A profile without length would otherwise divide by zero.
  float total = arc.empty() || arc.back() <= 0 ? 1 : arc.back();
  auto point = [&](size_t i, int j) {
    float a = 2 * Mathf::PI * static_cast<float>(j) / static_cast<float>(segments);
    return Vector3{profile[i].radius * std::cos(a), profile[i].y, profile[i].radius * std::sin(a)};
  };
  // Needs at least one profile point. The middle of the axis serves as the inside point that turns
  // the triangles outward.
  float midY = (profile.front().y + profile.back().y) * 0.5f;
  Vector3 inside{0, midY, 0};
  for (size_t i = 0; i + 1 < profile.size(); ++i) {
    float v0 = arc[i] / total, v1 = arc[i + 1] / total;
    for (int j = 0; j < segments; ++j) {
      float u0 = static_cast<float>(j) / static_cast<float>(segments);
      // The last column ends at u = 1 instead of returning to 0, so the texture does not run
      // backwards across the closing strip.
      float u1 = static_cast<float>(j + 1) / static_cast<float>(segments);
      Vector3 a = point(i, j), b = point(i, j + 1), c = point(i + 1, j + 1), d = point(i + 1, j);
      // Where the lower ring is a pole, a and b coincide and this triangle is dropped; at an upper
      // pole c and d coincide and the next one is.
      AddTriangle(m, a, b, c, u0, v0, u1, v0, u1, v1, inside);
      AddTriangle(m, a, c, d, u0, v0, u1, v1, u0, v1, inside);
    }
  }
  m.ComputeBounds();
  return m;
}

std::vector<ProfilePoint> ArcProfile(float radius, float bottomY, float topY, int rings) {
  // A half circle from the bottom pole to the top pole, split at the equator by the straight part.
  std::vector<ProfilePoint> p;
  // Each half gets at least one band, so even the smallest ring count gives a closed shape.
  int half = std::max(rings / 2, 1);
  for (int i = 0; i <= half; ++i) {
    float a = -Mathf::PI / 2 + (Mathf::PI / 2) * static_cast<float>(i) / static_cast<float>(half);
    p.push_back({radius * std::cos(a), bottomY + radius * std::sin(a)});
  }
  for (int i = 0; i <= half; ++i) {
    float a = (Mathf::PI / 2) * static_cast<float>(i) / static_cast<float>(half);
    ProfilePoint q{radius * std::cos(a), topY + radius * std::sin(a)};
    if (i == 0 && std::fabs(topY - bottomY) < 1e-6f) continue;  // a sphere has no straight part
    p.push_back(q);
  }
  // The cosine of a rounded quarter turn is not exactly 0; forcing it makes all corners at a pole
  // meet in one point.
  p.front().radius = 0;
  p.back().radius = 0;
  return p;
}

}  // namespace

void Mesh::ComputeBounds() {
  // An empty mesh gets zero bounds, since front() needs a vertex.
  if (vertices.empty()) {
    boundsMin = boundsMax = Vector3::Zero();
    return;
  }
  boundsMin = boundsMax = vertices.front().position;
  for (const auto& v : vertices) {
    boundsMin = Vector3::Min(boundsMin, v.position);
    boundsMax = Vector3::Max(boundsMax, v.position);
  }
}

// Copies the other mesh in, scaling first, then rotating, then moving. The other mesh must not be
// this one, because its arrays are read while these grow. The bounds must already fit the existing
// vertices, as they are merely extended.
void Mesh::Append(const Mesh& other, Vector3 position, Quaternion rotation, Vector3 scale, Color tint) {
  auto base = static_cast<uint32_t>(vertices.size());
  // Normals scale by the inverse to stay perpendicular to a stretched surface: with x scaled by 2,
  // a normal leaning equally to x and y turns toward y. A zero scale gives 0 here instead of a
  // division by zero.
  Vector3 inv{scale.x != 0 ? 1 / scale.x : 0, scale.y != 0 ? 1 / scale.y : 0, scale.z != 0 ? 1 / scale.z : 0};
  for (MeshVertex v : other.vertices) {
    v.position = position + rotation * Vector3::Scale(v.position, scale);
    v.normal = (rotation * Vector3::Scale(v.normal, inv)).Normalized();
    v.tint = {v.tint.r * tint.r, v.tint.g * tint.g, v.tint.b * tint.b, v.tint.a * tint.a};
    vertices.push_back(v);
  }
  // A mirroring scale turns every triangle inside out; swapping two corners turns it back.
  bool mirrored = scale.x * scale.y * scale.z < 0;
  for (size_t i = 0; i + 2 < other.indices.size(); i += 3) {
    // Indices count from the start of their own mesh, so they shift by the vertices already here:
    // after a 36-vertex box, index 0 becomes 36.
    uint32_t a = other.indices[i] + base, b = other.indices[i + 1] + base, c = other.indices[i + 2] + base;
    if (mirrored) std::swap(b, c);
    indices.insert(indices.end(), {a, b, c});
  }
  // Grow the bounds by the new vertices only; recomputing over the whole mesh would make assembling many
  // parts quadratic.
  for (size_t i = base; i < vertices.size(); ++i) {
    // In a mesh that was empty, the first vertex replaces the old bounds, so the origin is not
    // included by accident.
    bool first = i == 0;
    boundsMin = first ? vertices[i].position : Vector3::Min(boundsMin, vertices[i].position);
    boundsMax = first ? vertices[i].position : Vector3::Max(boundsMax, vertices[i].position);
  }
}

Mesh MakeBox(Vector3 size) {
  Mesh m;
  Vector3 h = size * 0.5f;
  // Each face: normal axis and two in-plane axes.
  const Vector3 normals[6] = {Vector3::Right(), Vector3::Left(),    Vector3::Up(),
                              Vector3::Down(),  Vector3::Forward(), Vector3::Back()};
  for (const Vector3& n : normals) {
    // The helper axis must not be parallel to the normal, or the cross product would be zero and
    // the face would vanish.
    Vector3 t = std::fabs(n.y) > 0.5f ? Vector3::Right() : Vector3::Up();
    Vector3 s = Vector3::Cross(n, t);
    auto corner = [&](float a, float b) {
      Vector3 p = n + s * a + t * b;
      // Corners are found on a cube from -1 to 1 and then scaled by the half size: for size (2, 4,
      // 6), corner (1, 1, 1) becomes (1, 2, 3).
      return Vector3{p.x * h.x, p.y * h.y, p.z * h.z};
    };
    Vector3 a = corner(-1, -1), b = corner(1, -1), c = corner(1, 1), d = corner(-1, 1);
    AddTriangle(m, a, b, c, 0, 0, 1, 0, 1, 1, Vector3::Zero());
    AddTriangle(m, a, c, d, 0, 0, 1, 1, 0, 1, Vector3::Zero());
  }
  m.ComputeBounds();
  return m;
}

Mesh MakeSphere(float radius, int segments) {
  segments = std::max(segments, 4);
  // Half as many rings as segments, because the profile covers half a turn: 8 segments give 4
  // bands from pole to pole.
  return Revolve(ArcProfile(radius, 0, 0, segments / 2), segments);
}

Mesh MakeCapsule(float radius, float height, int segments) {
  segments = std::max(segments, 4);
  // The height includes both caps: radius 0.5 and height 2 leave a straight part of 1. A height
  // below the diameter gives a full sphere, taller than asked.
  float straight = std::max(height - 2 * radius, 0.0f);
  return Revolve(ArcProfile(radius, -straight / 2, straight / 2, segments / 2), segments);
}

Mesh MakeCylinder(float radius, float height, int segments) {
  float h = height / 2;
  // Starting and ending the profile on the axis closes the shape with flat caps.
  return Revolve({{0, -h}, {radius, -h}, {radius, h}, {0, h}}, segments);
}

Mesh MakeCone(float radius, float height, int segments) {
  float h = height / 2;
  // The origin lies halfway up the axis, not at the base.
  return Revolve({{0, -h}, {radius, -h}, {0, h}}, segments);
}

Mesh MakePlane(float sizeX, float sizeZ) {
  Mesh m;
  float x = sizeX / 2, z = sizeZ / 2;
  // A point below the plane as the inside makes both triangles face up; there is no underside.
  Vector3 below{0, -1, 0};
  AddTriangle(m, {-x, 0, -z}, {x, 0, -z}, {x, 0, z}, 0, 0, 1, 0, 1, 1, below);
  AddTriangle(m, {-x, 0, -z}, {x, 0, z}, {-x, 0, z}, 0, 0, 1, 1, 0, 1, below);
  m.ComputeBounds();
  return m;
}

// Round shapes take x as the diameter and ignore z, and a plane ignores y. None and Parts give an
// empty mesh.
Mesh MakePrimitive(MeshShape shape, Vector3 size, int segments) {
  switch (shape) {
    case MeshShape::Box:
      return MakeBox(size);
    case MeshShape::Sphere:
      return MakeSphere(size.x / 2, segments);
    case MeshShape::Capsule:
      return MakeCapsule(size.x / 2, size.y, segments);
    case MeshShape::Cylinder:
      return MakeCylinder(size.x / 2, size.y, segments);
    case MeshShape::Cone:
      return MakeCone(size.x / 2, size.y, segments);
    case MeshShape::Plane:
      return MakePlane(size.x, size.z);
    case MeshShape::None:
    case MeshShape::Parts:
      break;
  }
  return {};
}

Mesh BuildMesh(const std::vector<MeshPart>& parts) {
  Mesh m;
  for (const MeshPart& p : parts) {
    Mesh piece = MakePrimitive(p.shape, p.size, p.segments);
    // The size is already built into the piece, so the scale stays at one. Pieces start white, so
    // the multiplied tint comes through unchanged.
    m.Append(piece, p.position, p.rotation, Vector3::One(), p.tint);
  }
  return m;
}

}  // namespace fray
