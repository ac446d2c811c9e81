#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/reflection.h"
#include "platform/math/color.h"
#include "platform/math/vector3.h"

namespace fray {

/// Two layers that do not collide with each other.
struct LayerPair {
  int a = 0;
  int b = 0;
  void Fields(FieldVisitor& v) {
    v("a", a);
    v("b", b);
  }
};

/// Per-scene settings: gravity, sky, light, fog and the layer collision matrix.
struct SceneSettings {
  Vector3 gravity{0, -9.81f, 0};
  Color skyColor{0.35f, 0.45f, 0.6f, 1};
  Color ambientColor{0.35f, 0.35f, 0.4f, 1};
  Quaternion lightRotation = Quaternion::Euler(50, -30, 0);
  Color lightColor{1, 0.96f, 0.9f, 1};
  float lightIntensity = 1.0f;
  bool fog = false;
  Color fogColor{0.5f, 0.5f, 0.55f, 1};
  float fogStart = 40;
  float fogEnd = 250;
  std::vector<LayerPair> ignoreLayerCollisions;

  void Fields(FieldVisitor& v) {
    v("gravity", gravity);
    v("skyColor", skyColor);
    v("ambientColor", ambientColor);
    v("lightRotation", lightRotation);
    v("lightColor", lightColor);
    v("lightIntensity", lightIntensity);
    v("fog", fog);
    v("fogColor", fogColor);
    v("fogStart", fogStart);
    v("fogEnd", fogEnd);
    v("ignoreLayerCollisions", ignoreLayerCollisions);
  }

  /// True if bodies on layers a and b collide.
  bool LayersCollide(int a, int b) const;
  /// Bit mask of the layers that collide with `layer`.
  uint32_t CollisionMask(int layer) const;
};

}  // namespace fray
