#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/math/color.h"

namespace fray {

class World;

/// An RGBA8 image in memory; the graphics device uploads it when it is first drawn or when `Upload` is
/// called, and again whenever `Version()` changes. Headless, a texture is just its pixels.
class Texture : public std::enable_shared_from_this<Texture> {
 public:
  /// A texture of `width` × `height` pixels, all `fill`.
  Texture(int width, int height, Color fill = Color::Clear());
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  /// Width in pixels.
  int Width() const { return width_; }
  /// Height in pixels.
  int Height() const { return height_; }
  /// Changes whenever the pixels change.
  uint64_t Version() const { return version_; }
  /// Pixel at (x, y), row 0 at the bottom; out-of-range reads give a clear colour.
  Color GetPixel(int x, int y) const;
  /// Sets one pixel; out-of-range writes are ignored.
  void SetPixel(int x, int y, Color c);
  /// Raw RGBA bytes, row 0 first.
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  /// Replaces every pixel with RGBA bytes of the same size; false when the size differs.
  bool SetBytes(std::vector<uint8_t> rgba);
  /// Hands the pixels to `world`'s graphics device now; headless (no device) the pixels are all there is.
  void Upload(World& world);
  /// Nearest-texel wrap-around sampling of a texture coordinate (headless checks and tools).
  Color Sample(float u, float v) const;

  std::string name;
  /// Repeat the image across texture coordinates outside [0, 1] (else clamp).
  bool repeat = true;
  /// Smooth sampling between texels (false: blocky, as the digital camo wants).
  bool smooth = true;

 private:
  int width_;
  int height_;
  uint64_t version_ = 1;
  std::vector<uint8_t> bytes_;
};

using TexturePtr = std::shared_ptr<Texture>;

/// A new 1×1 texture whose single pixel is `color`, uploaded to `world`'s graphics device when it has one.
TexturePtr CreateTexture1x1(World& world, Color color);

/// Reads a PNG file into a texture; nullptr (and `error` set) when it cannot be read.
TexturePtr LoadTextureFile(const std::string& path, std::string* error = nullptr);

}  // namespace fray
