#include "platform/render/render_components.h"

#include "platform/core/component_registry.h"
#include "platform/core/entity.h"
#include "platform/render/camera.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/model_renderer.h"
#include "platform/render/particle_system.h"
#include "platform/render/world_text.h"

namespace fray {

void RegisterRenderComponents() {
  using R = ComponentRegistry;
  R::Add<MeshRenderer>("MeshRenderer");
  R::Add<SkinnedMeshRenderer>("SkinnedMeshRenderer");
  R::Add<ModelRenderer>("ModelRenderer");
  R::Add<Camera>("Camera");
  R::Add<ParticleSystem>("ParticleSystem");
  R::Add<WorldText>("WorldText");
}

}  // namespace fray
