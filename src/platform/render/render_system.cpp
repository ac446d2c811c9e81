#include "platform/render/render_system.h"

#include <algorithm>

#include "platform/core/world.h"
#include "platform/render/mesh.h"

namespace fray {

void RenderSystem::SetScreenSize(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
}

std::shared_ptr<const Mesh> RenderSystem::SharedMesh(const std::string& key,
                                                     const std::function<Mesh()>& build) {
  auto& slot = meshes_[key];
  if (!slot) slot = std::make_shared<const Mesh>(build());
  return slot;
}

void RenderSystem::EndFrame() {
  // Only the cache holds a mesh no renderer uses any more.
  if (world_.FrameCount() % 300 != 0) return;
  for (auto it = meshes_.begin(); it != meshes_.end();)
    it = it->second.use_count() == 1 ? meshes_.erase(it) : ++it;
}

void RenderSystem::Render() {
  if (!device_) return;
  device_->DrawWorld(world_);
  ++framesDrawn_;
}

}  // namespace fray
