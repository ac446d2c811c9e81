/*
 * Builds the view and projection matrices of a perspective camera, tests spheres against a clip
 * volume and converts points between world, viewport and screen. A Camera joins its world's
 * RenderSystem when enabled and leaves it when disabled, and Main picks from that list. Aspect and
 * pixel sizes are asked of the RenderSystem on each call, so a resize needs no update here.
 */
#include "platform/render/camera.h"

#include <cmath>

#include "platform/core/world.h"
#include "platform/math/mathf.h"
#include "platform/render/render_system.h"

namespace fray {

Matrix4 PerspectiveMatrix(float fieldOfViewDeg, float aspect, float nearPlane, float farPlane) {
  float f = 1.0f / std::tan(fieldOfViewDeg * 0.5f * Mathf::DEG2RAD);
  Matrix4 m;
  for (float& x : m.m) x = 0;
  m.At(0, 0) = f / aspect;
  m.At(1, 1) = f;
  // The w row copies view z, so the later divide by w shrinks things with distance. With near 1
  // and far 3 this row is 2z - 3: z = 1 gives -1 / 1 = -1 and z = 3 gives 3 / 3 = 1.
  m.At(2, 2) = (farPlane + nearPlane) / (farPlane - nearPlane);
  m.At(2, 3) = -2 * farPlane * nearPlane / (farPlane - nearPlane);
  m.At(3, 2) = 1;
  return m;
}

bool SphereInClipVolume(const Matrix4& m, Vector3 center, float radius) {
  // Each clip plane is the last row of the matrix plus or minus one of the others.
  for (int row = 0; row < 3; ++row)
    for (float sign : {1.0f, -1.0f}) {
      float a = m.At(3, 0) + sign * m.At(row, 0), b = m.At(3, 1) + sign * m.At(row, 1);
      float c = m.At(3, 2) + sign * m.At(row, 2), d = m.At(3, 3) + sign * m.At(row, 3);
      // The plane's normal is not of unit length; dividing by its length gives a distance that can
      // be compared with `radius`.
      float length = std::sqrt(a * a + b * b + c * c);
      if (length <= 0) continue;
      if ((a * center.x + b * center.y + c * center.z + d) / length < -radius) return false;
    }
  return true;
}

Matrix4 ViewMatrix(Vector3 position, Quaternion rotation) {
  return Matrix4::TRS(position, rotation, Vector3::One()).Inverse();
}

Camera* Camera::Main(World& world) {
  Camera* best = nullptr;
  for (Camera* c : world.System<RenderSystem>().EnabledCameras()) {
    if (!c->IsActiveAndEnabled() || !c->GetEntity().CompareTag("MainCamera")) continue;
    if (!best || c->depth >= best->depth) best = c;
  }
  return best;
}

void Camera::OnEnable() {
  GetWorld().System<RenderSystem>().AddCamera(this);
}
void Camera::OnDisable() {
  GetWorld().System<RenderSystem>().RemoveCamera(this);
}

int Camera::PixelWidth() const {
  return GetWorld().System<RenderSystem>().ScreenWidth();
}
int Camera::PixelHeight() const {
  return GetWorld().System<RenderSystem>().ScreenHeight();
}
float Camera::Aspect() const {
  return static_cast<float>(PixelWidth()) / static_cast<float>(PixelHeight());
}

Ray Camera::ViewportPointToRay(Vector3 p) const {
  const Entity& e = GetEntity();
  return Physics::ViewportPointToRay(e.Position(), e.Rotation(), fieldOfView, Aspect(), nearClipPlane, p.x,
                                     p.y);
}

Ray Camera::ScreenPointToRay(Vector3 p) const {
  return ViewportPointToRay(
      {p.x / static_cast<float>(PixelWidth()), p.y / static_cast<float>(PixelHeight()), 0});
}

Vector3 Camera::WorldToViewportPoint(Vector3 worldPoint) const {
  const Entity& e = GetEntity();
  Vector3 local = Quaternion::Inverse(e.Rotation()) * (worldPoint - e.Position());
  float t = std::tan(fieldOfView * 0.5f * Mathf::DEG2RAD);
  if (std::fabs(local.z) < 1e-6f) return {0.5f, 0.5f, local.z};
  // Behind the camera z is negative and mirrors x and y, so callers must check the returned z. At
  // 90 degrees t is 1, so local (0, 5, 10) gives y = 0.5 and viewport y 0.75.
  float x = local.x / (local.z * t * Aspect()), y = local.y / (local.z * t);
  return {(x + 1) * 0.5f, (y + 1) * 0.5f, local.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 worldPoint) const {
  Vector3 v = WorldToViewportPoint(worldPoint);
  return {v.x * static_cast<float>(PixelWidth()), v.y * static_cast<float>(PixelHeight()), v.z};
}

Matrix4 Camera::GetViewMatrix() const {
  return ViewMatrix(GetEntity().Position(), GetEntity().Rotation());
}
Matrix4 Camera::GetProjectionMatrix() const {
  return PerspectiveMatrix(fieldOfView, Aspect(), nearClipPlane, farClipPlane);
}

}  // namespace fray
