// Feeds arbitrary bytes to the .glb model loader: a broken or truncated model must fail with a ContentError,
// never crash, and whatever loads must be safe to skin and draw.
#include <cstddef>
#include <cstdint>

#include "platform/core/content_error.h"
#include "platform/render/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    fray::ModelPtr m = fray::LoadModelFromMemory(data, size, "models/fuzz.glb");
    for (size_t i = 0; i < m->nodes.size(); ++i) m->ModelMatrix(static_cast<int>(i));
    for (const fray::ModelNode& n : m->nodes) {
      if (n.mesh < 0) continue;
      std::vector<fray::Matrix4> joints(n.skin >= 0 ? m->skins[static_cast<size_t>(n.skin)].joints.size()
                                                    : 0);
      for (const fray::ModelPrimitive& p : m->meshes[static_cast<size_t>(n.mesh)].primitives) {
        for (uint32_t idx : p.mesh->indices)
          if (idx >= p.mesh->vertices.size()) __builtin_trap();
        for (size_t v = 0; v < p.mesh->vertices.size(); ++v) fray::SkinPoint(*p.mesh, v, joints);
      }
    }
  } catch (const fray::ContentError&) {
  }
  return 0;
}
