#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/object.h"

#include "platform/core/world_system.h"

namespace fray {

class World;
class Texture;
class Camera;
struct Mesh;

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
  explicit RenderSystem(World& world) : world_(world) {}
  /// Attaches a device (nullptr detaches); the device must outlive the attachment.
  void SetDevice(RenderDevice* device) { device_ = device; }
  /// The attached device, or nullptr headless.
  RenderDevice* Device() const { return device_; }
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

  void Render() override;
  void EndFrame() override;

 private:
  World& world_;
  RenderDevice* device_ = nullptr;
  int width_ = 1280;
  int height_ = 720;
  int64_t framesDrawn_ = 0;
  std::map<std::string, std::shared_ptr<const Mesh>> meshes_;
  std::vector<Ref<Camera>> cameras_;
};

}  // namespace fray
