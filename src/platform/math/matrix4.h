#pragma once
#include "platform/math/quaternion.h"
#include "platform/math/vector3.h"

namespace fray {

/// Column-major 4x4 matrix (m[column * 4 + row]), as OpenGL takes it.
struct Matrix4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static Matrix4 Identity() { return {}; }
  /// Translation, then rotation, then scale applied to a point: T * R * S.
  static Matrix4 TRS(Vector3 t, Quaternion r, Vector3 s);
  float& At(int row, int col) { return m[col * 4 + row]; }
  float At(int row, int col) const { return m[col * 4 + row]; }
  Matrix4 operator*(const Matrix4& o) const;
  Vector3 MultiplyPoint(Vector3 p) const;
  Vector3 MultiplyVector(Vector3 v) const;
  /// General inverse; identity when the matrix is singular.
  Matrix4 Inverse() const;
};

}  // namespace fray
