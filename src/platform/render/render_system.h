#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/object.h"

#include "platform/core/world_system.h"

namespace fray {

class World;
class Texture;

/// What one graphics quality level sets in the renderer.
struct QualitySettings {
  std::string name;
  /// Edge of the directional light's shadow map in texels; 0 draws no shadows.
  int shadowMapSize = 2048;
  /// Soft shadow edges (several depth taps per pixel) instead of one tap.
  bool softShadows = true;
  /// The 3D view is drawn at this fraction of the screen's resolution and scaled up (the UI stays sharp).
  float resolutionScale = 1;
  /// Fraction of particles drawn for muzzle flashes, sparks, blood and explosions.
  float effectsDetail = 1;
  /// Surfaces draw the tiling textures of their materials (asphalt, concrete, panels); without, their plain
  /// colours, which costs the least on a slow device.
  bool surfaceTextures = true;
  /// Anisotropic filtering of textures, where the driver has it (1: none); sharp ground at a glancing angle
  /// costs many texture reads on a software driver.
  float anisotropy = 1;
  /// Blend between mipmap levels (trilinear); without, each pixel reads the nearest level, half the reads.
  bool trilinear = true;
  bool operator==(const QualitySettings&) const = default;
};
class Camera;
struct Mesh;

/// What the device drew in one frame (the scene and the UI), counted as it draws.
struct RenderStats {
  int drawCalls = 0;
  int64_t triangles = 0;
  /// Times a texture was bound for drawing (a bind of the texture already bound is not counted).
  int textureBinds = 0;
  /// Skinned meshes drawn, shadow passes left out.
  int skinnedMeshes = 0;
};

/// What the renderer of a windowed client does for a world; headless worlds have none.
class RenderDevice {
 public:
  /// Releases the device's graphics objects (the context must still be current).
  virtual ~RenderDevice() = default;
  /// Copies a texture's pixels to the graphics device now.
  virtual void UploadTexture(Texture& texture) = 0;
  /// Draws the world's scene from its main camera into the back buffer.
  virtual void DrawWorld(World& world) = 0;
};

/// The world's rendering service: the screen size cameras read, and the device that draws at frame step 9.
class RenderSystem : public WorldSystem {
 public:
  /// Made by `world.System<RenderSystem>()`.
  /// Made by `world.System<RenderSystem>()`; takes the quality level stored in the world's preferences.
  explicit RenderSystem(World& world);
  /// Attaches a device (nullptr detaches); the device must outlive the attachment.
  void SetDevice(RenderDevice* device) { device_ = device; }
  /// The attached device, or nullptr headless.
  RenderDevice* Device() const { return device_; }
  /// False for a world nobody ever looks at (a bot's): what only a viewer reads need not be worked out.
  /// Headless worlds are seen unless told otherwise, since tests read what a screen would show.
  void SetSeen(bool seen) { seen_ = seen; }
  bool Seen() const { return seen_; }
  /// Size of the drawing surface in pixels (1280 × 720 headless).
  int ScreenWidth() const { return width_; }
  /// Height of the drawing surface in pixels.
  int ScreenHeight() const { return height_; }
  /// Sets the drawing surface size; values below 1 count as 1.
  void SetScreenSize(int width, int height);
  /// The mesh cached under `key`, built with `build` the first time; unused meshes are dropped at frame end.
  std::shared_ptr<const Mesh> SharedMesh(const std::string& key, const std::function<Mesh()>& build);
  /// Cameras that are enabled and active, in the order they were enabled (Camera keeps the list).
  std::vector<Camera*> EnabledCameras() const;
  /// Puts a camera last in the list (Camera::OnEnable).
  void AddCamera(Camera* camera);
  /// Takes a camera out of the list (Camera::OnDisable).
  void RemoveCamera(Camera* camera);
  /// Frames drawn so far by the device.
  int64_t FramesDrawn() const { return framesDrawn_; }
  /// What the device drew up to the end of the latest world frame: that frame's scene and the UI drawn over
  /// the frame before it; zeros headless.
  const RenderStats& LastFrameStats() const { return lastStats_; }
  /// The counters the device fills while it draws the current frame; they move to LastFrameStats when the
  /// world's frame ends.
  RenderStats& FrameStats() { return stats_; }

  /// The quality levels, lowest first ("Low", "Medium", "High").
  static const std::vector<QualitySettings>& QualityLevels();
  /// Names of the quality levels in order.
  static std::vector<std::string> QualityNames();
  /// Index of the current quality level.
  int GetQualityLevel() const { return qualityLevel_; }
  /// Makes `level` (clamped) the current quality level and stores it in the preferences. Without
  /// `applyExpensiveChanges` the shadow map keeps its size (reallocating it stalls a frame) until a later
  /// call applies them.
  void SetQualityLevel(int level, bool applyExpensiveChanges = true);
  /// Makes `level` the level drawn with while the player has chosen none (no stored preference), without
  /// storing it: a renderer that draws on the CPU starts low, and a later GPU starts at the top again.
  void SetDefaultQualityLevel(int level);
  /// Whether a renderer's description (version and renderer name) names one that draws on the CPU.
  static bool IsSoftwareRenderer(std::string_view description);
  /// What the renderer draws with now: the current level, with the shadow map size last applied.
  QualitySettings ActiveQuality() const;
  /// Preference key under which the quality level persists.
  static constexpr const char* QUALITY_KEY = "fray.QualityLevel";

  void Render() override;
  void EndFrame() override;

 private:
  World& world_;
  RenderDevice* device_ = nullptr;
  bool seen_ = true;
  int width_ = 1280;
  int height_ = 720;
  int64_t framesDrawn_ = 0;
  RenderStats stats_, lastStats_;
  int qualityLevel_ = 2;
  int appliedShadowMapSize_ = 2048;
  std::map<std::string, std::shared_ptr<const Mesh>> meshes_;
  std::vector<Ref<Camera>> cameras_;
};

}  // namespace fray
