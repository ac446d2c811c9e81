#include "platform/render/render_system.h"

#include <algorithm>

#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"

namespace fray {

RenderSystem::RenderSystem(World& world) : world_(world) {
  // With nothing stored the highest level applies. The clamp covers a stored index outside the
  // list.
  int stored = world.GetPreferences().GetInt(QUALITY_KEY, static_cast<int>(QualityLevels().size()) - 1);
  qualityLevel_ = std::clamp(stored, 0, static_cast<int>(QualityLevels().size()) - 1);
  appliedShadowMapSize_ = QualityLevels()[static_cast<size_t>(qualityLevel_)].shadowMapSize;
}

const std::vector<QualitySettings>& RenderSystem::QualityLevels() {
  static const std::vector<QualitySettings> levels = {
      {"Low", 0, false, 0.6f, 0.4f, false, 1, false},
      {"Medium", 1024, false, 0.8f, 0.75f, true, 1, false},
      {"High", 2048, true, 1.0f, 1.0f, true, 4, true},
  };
  return levels;
}

std::vector<std::string> RenderSystem::QualityNames() {
  std::vector<std::string> names;
  for (const QualitySettings& q : QualityLevels()) names.push_back(q.name);
  return names;
}

void RenderSystem::SetQualityLevel(int level, bool applyExpensiveChanges) {
  qualityLevel_ = std::clamp(level, 0, static_cast<int>(QualityLevels().size()) - 1);
  // Going from High to Low without this step leaves ActiveQuality reporting Low's values with a
  // 2048 shadow map.
  if (applyExpensiveChanges)
    appliedShadowMapSize_ = QualityLevels()[static_cast<size_t>(qualityLevel_)].shadowMapSize;
  Preferences& prefs = world_.GetPreferences();
  prefs.SetInt(QUALITY_KEY, qualityLevel_);
  prefs.Flush();
}

void RenderSystem::SetDefaultQualityLevel(int level) {
  if (world_.GetPreferences().HasKey(QUALITY_KEY)) return;
  qualityLevel_ = std::clamp(level, 0, static_cast<int>(QualityLevels().size()) - 1);
  appliedShadowMapSize_ = QualityLevels()[static_cast<size_t>(qualityLevel_)].shadowMapSize;
}

bool RenderSystem::IsSoftwareRenderer(std::string_view description) {
  // Mesa's CPU rasterisers and Google's: the names their drivers report as the GL renderer.
  for (std::string_view name : {"llvmpipe", "softpipe", "SwiftShader", "Software Rasterizer"})
    if (description.find(name) != std::string_view::npos) return true;
  return false;
}

QualitySettings RenderSystem::ActiveQuality() const {
  QualitySettings q = QualityLevels()[static_cast<size_t>(qualityLevel_)];
  q.shadowMapSize = appliedShadowMapSize_;
  return q;
}

void RenderSystem::SetScreenSize(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
}

std::shared_ptr<const Mesh> RenderSystem::SharedMesh(const std::string& key,
                                                     const std::function<Mesh()>& build) {
  // A new key starts with an empty slot, which is what triggers the build. The key must describe
  // everything the builder uses, since a later caller gets the first result.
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
  // Removing first prevents duplicates and moves a camera that is added again to the end.
  RemoveCamera(camera);
  cameras_.emplace_back(camera);
}

void RenderSystem::RemoveCamera(Camera* camera) {
  // Dead handles go too: a destroyed camera may never have been disabled.
  std::erase_if(cameras_, [camera](const Ref<Camera>& c) { return !c || c.Get() == camera; });
}

void RenderSystem::EndFrame() {
  if (device_) {
    lastStats_ = stats_;
    stats_ = {};
  }
  // Only the cache holds a mesh no renderer uses any more.
  if (world_.FrameCount() % 300 != 0) return;
  for (auto it = meshes_.begin(); it != meshes_.end();)
    it = it->second.use_count() == 1 ? meshes_.erase(it) : ++it;
}

void RenderSystem::Render() {
  // Without a device nothing is drawn and the frame isn't counted.
  if (!device_) return;
  device_->DrawWorld(world_);
  ++framesDrawn_;
}

}  // namespace fray
