#include "platform/anim/animator.h"
#include "platform/audio/sound_source.h"
#include "platform/core/component_registry.h"
#include "platform/net/network_animator.h"
#include "platform/net/network_transform.h"
#include "platform/net/network_view.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"
#include "platform/render/camera.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/model_renderer.h"
#include "platform/render/particle_system.h"
#include "platform/render/world_text.h"
#include "platform/ui/ui.h"

namespace fray {

void RegisterPlatformComponents() {
  using R = ComponentRegistry;
  R::Add<Rigidbody>("Rigidbody");
  R::Add<BoxCollider>("BoxCollider");
  R::Add<SphereCollider>("SphereCollider");
  R::Add<CapsuleCollider>("CapsuleCollider");
  R::Add<MeshCollider>("MeshCollider");
  R::Add<WheelCollider>("WheelCollider");

  R::Add<net::NetworkView>("NetworkView");
  R::Add<net::NetworkTransform>("NetworkTransform");
  R::Add<net::NetworkAnimator>("NetworkAnimator");

  R::Add<Canvas>("Canvas");
  R::Add<UiRect>("UiRect");
  R::Add<TouchOnly>("TouchOnly");
  R::Add<Image>("Image");
  R::Add<Panel>("Panel");
  R::Add<Text>("Text");
  R::Add<Button>("Button");
  R::Add<Toggle>("Toggle");
  R::Add<Picker>("Picker");
  R::Add<TextInput>("TextInput");
  R::Add<VerticalLayoutGroup>("VerticalLayoutGroup");
  R::Add<HorizontalLayoutGroup>("HorizontalLayoutGroup");
  R::Add<GridLayoutGroup>("GridLayoutGroup");
  R::Add<ScrollView>("ScrollView");
  R::Add<ButtonShortcut>("ButtonShortcut");
  R::Add<PointerEvents>("PointerEvents");
  R::Add<TouchButton>("TouchButton");

  R::Add<MeshRenderer>("MeshRenderer");
  R::Add<SkinnedMeshRenderer>("SkinnedMeshRenderer");
  R::Add<ModelRenderer>("ModelRenderer");
  R::Add<Camera>("Camera");
  R::Add<ParticleSystem>("ParticleSystem");
  R::Add<WorldText>("WorldText");

  R::Add<SoundSource>("SoundSource");
  R::Add<Animator>("Animator");
}

}  // namespace fray
