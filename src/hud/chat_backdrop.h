#pragma once
#include "platform/core/component.h"
#include "platform/core/object.h"

namespace fray {

class Entity;
class Image;

/// The chat area's dark box, put away while the sniper scope's panel is up: the box would sit inside the
/// scope's clear circle, while the lines on it stay readable over the scene without it.
class ChatBackdrop : public Component {
 public:
  /// The panel whose showing hides the box ("SniperPanel" on the HUD template).
  Ref<Entity> cover;
  /// The box: the image of this entity, looked up when the component is created.
  Ref<Image> backdrop;

  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void LateUpdate() override;

 private:
  float alpha_ = 0;  // the box's own opacity, from the template
};

}  // namespace fray
