#pragma once
#include "platform/core/component.h"
#include "platform/math/matrix4.h"
#include "platform/math/quaternion.h"
#include "platform/math/vector3.h"
#include "platform/physics/physics.h"

namespace fray {

/// Projection of a left-handed camera (z forward) to OpenGL clip space (depth -1 at near, +1 at far).
Matrix4 PerspectiveMatrix(float fieldOfViewDeg, float aspect, float nearPlane, float farPlane);
/// World to camera axes for a camera at `position` turned by `rotation`.
Matrix4 ViewMatrix(Vector3 position, Quaternion rotation);
/// False only when the sphere lies wholly outside one of the six clip planes of `viewProj`, so that drawing
/// it can be skipped.
bool SphereInClipVolume(const Matrix4& viewProj, Vector3 center, float radius);

/// A perspective camera. The main camera is the enabled camera tagged "MainCamera" with the highest `depth`;
/// among equals the one enabled last, so a freshly spawned or activated player camera takes over from a
/// scene camera.
class Camera : public Component {
 public:
  /// Vertical field of view in degrees.
  float fieldOfView = 60;
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  int depth = 0;

  void Fields(FieldVisitor& v) override {
    v("fieldOfView", fieldOfView);
    v("nearClipPlane", nearClipPlane);
    v("farClipPlane", farClipPlane);
    v("depth", depth);
  }

  void OnEnable() override;
  void OnDisable() override;

  /// The main camera of `world`, or nullptr.
  static Camera* Main(World& world);

  /// Width over height of the world's drawing surface.
  float Aspect() const;
  /// Width of the drawing surface in pixels.
  int PixelWidth() const;
  /// Height of the drawing surface in pixels.
  int PixelHeight() const;
  /// Ray through a viewport point (x, y in 0..1, z ignored), from the near plane.
  Ray ViewportPointToRay(Vector3 viewportPoint) const;
  /// Ray through a screen point in pixels, (0, 0) at the bottom left.
  Ray ScreenPointToRay(Vector3 screenPoint) const;
  /// Viewport point (x, y in 0..1 on screen) of a world point; z is its distance in front of the camera.
  Vector3 WorldToViewportPoint(Vector3 worldPoint) const;
  /// Screen point in pixels of a world point, (0, 0) at the bottom left; z is the distance in front.
  Vector3 WorldToScreenPoint(Vector3 worldPoint) const;
  /// World to camera axes.
  Matrix4 GetViewMatrix() const;
  /// Camera axes to clip space for the current aspect.
  Matrix4 GetProjectionMatrix() const;
};

}  // namespace fray
