#pragma once
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/reflection.h"

namespace fray {

class Entity;
class UiRect;

/// The "Sniper" rifle's scope, on the HUD's "SniperAim" toggle: zooms the main camera through four levels,
/// swaps the on-foot buttons for "SniperPanel", widens the look pad over the hidden stick and slows the look.
class SniperScopeToggle : public Component {
 public:
  Ref<Entity> spawnmenu;
  Ref<Entity> jump;
  Ref<Entity> sit;
  Ref<Entity> aim;
  Ref<Entity> delprop;
  Ref<Entity> sniperpanel;
  Ref<Entity> joystick;
  Ref<Entity> touchpad;
  Ref<UiRect> rT;
  /// The field of view while scoped; 0 until the first zoom in.
  int zoomlvl = 0;

  /// Switches the toggle off (zooming out when it was on).
  void OnEnable() override;
  /// Zooms in when the toggle on this entity is on, else out.
  void ToggleScope();
  /// Enters the scope at level 15.
  void ZoomIn();
  /// Leaves the scope; `zoomlvl` keeps its value.
  void ZoomOut();
  /// Steps 15 → 10 → 5 → 1 → 15; any other level does nothing.
  void ZoomButton();

  void Fields(FieldVisitor& v) override;

 private:
  /// Sets the look pad's left edge offset (a fresh lookup of its rectangle each time).
  void SetTouchpadLeft(float offset);
  /// Writes both look sensitivities of the match manager's player and the free-look rig's turn speed.
  void SetLook(float sensitivity, float turnSpeed);
};

}  // namespace fray
