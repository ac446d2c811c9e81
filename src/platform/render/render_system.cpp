#include "platform/render/render_system.h"

#include <algorithm>

#include "platform/core/world.h"
#include "platform/render/camera.h"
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

std::vector<Camera*> RenderSystem::EnabledCameras() const {
  std::vector<Camera*> out;
  for (const Ref<Camera>& c : cameras_)
    if (Camera* p = c.Get()) out.push_back(p);
  return out;
}

void RenderSystem::AddCamera(Camera* camera) {
  RemoveCamera(camera);
  cameras_.emplace_back(camera);
}

void RenderSystem::RemoveCamera(Camera* camera) {
  // Dead handles go too: a destroyed camera may never have been disabled.
  std::erase_if(cameras_, [camera](const Ref<Camera>& c) { return !c || c.Get() == camera; });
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
