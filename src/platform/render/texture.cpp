/*
 * Keeps textures as RGBA bytes in memory, four per pixel, with row 0 at the bottom. Pixel writes
 * change only these bytes and raise the version; Upload passes the texture to the device.
 */
#include "platform/render/texture.h"

#include <algorithm>
#include <cmath>

#include "platform/core/world.h"
#include "platform/math/mathf.h"
#include "platform/render/render_system.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO_WARNINGS
#include <stb/stb_image.h>

namespace fray {
namespace {

// Clamps, then rounds to nearest: 0.5 becomes 127.5 and is stored as 128.
uint8_t ToByte(float v) {
  return static_cast<uint8_t>(std::lround(Mathf::Clamp01(v) * 255.0f));
}
}  // namespace

Texture::Texture(int width, int height, Color fill)
    : width_(std::max(width, 1)), height_(std::max(height, 1)) {
  bytes_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
  for (size_t i = 0; i < bytes_.size(); i += 4) {
    bytes_[i] = ToByte(fill.r);
    bytes_[i + 1] = ToByte(fill.g);
    bytes_[i + 2] = ToByte(fill.b);
    bytes_[i + 3] = ToByte(fill.a);
  }
}

Color Texture::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color::Clear();
  // Widening before multiplying avoids int overflow on large textures. With width 4, pixel (1, 2)
  // starts at byte (2 * 4 + 1) * 4 = 36.
  size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
  return {bytes_[i] / 255.0f, bytes_[i + 1] / 255.0f, bytes_[i + 2] / 255.0f, bytes_[i + 3] / 255.0f};
}

void Texture::SetPixel(int x, int y, Color c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
  bytes_[i] = ToByte(c.r);
  bytes_[i + 1] = ToByte(c.g);
  bytes_[i + 2] = ToByte(c.b);
  bytes_[i + 3] = ToByte(c.a);
  ++version_;
}

// Only an exact size match is accepted, so the bytes keep fitting the dimensions. A refusal leaves
// pixels and version unchanged.
bool Texture::SetBytes(std::vector<uint8_t> rgba) {
  if (rgba.size() != bytes_.size()) return false;
  bytes_ = std::move(rgba);
  ++version_;
  return true;
}

// Does nothing when the world has no render system or no device is attached.
void Texture::Upload(World& world) {
  if (auto* rs = world.FindSystem<RenderSystem>())
    if (rs->Device()) rs->Device()->UploadTexture(*this);
}

Color Texture::Sample(float u, float v) const {
  auto wrap = [](float t, int n) {
    // Subtracting the floor repeats the texture in both directions: -0.25 becomes 0.75, column 3
    // of 4. The min catches a tiny negative coordinate whose fraction rounds up to 1.
    float f = t - std::floor(t);
    return std::min(static_cast<int>(f * static_cast<float>(n)), n - 1);
  };
  return GetPixel(wrap(u, width_), wrap(v, height_));
}

TexturePtr CreateTexture1x1(World& world, Color color) {
  auto t = std::make_shared<Texture>(1, 1, color);
  t->Upload(world);
  return t;
}

TexturePtr LoadTextureFile(const std::string& path, std::string* error) {
  int w = 0, h = 0, n = 0;
  // The final 4 makes the decoder return RGBA whatever the file holds; n receives the file's own
  // channel count.
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!data) {
    if (error) *error = path + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "unreadable image");
    return nullptr;
  }
  // Files store the top row first; textures keep row 0 at the bottom, as the graphics device does.
  size_t row = static_cast<size_t>(w) * 4;
  std::vector<uint8_t> bytes(row * static_cast<size_t>(h));
  // In a three-row image, row 0 is copied from file row 2.
  for (int y = 0; y < h; ++y)
    std::copy_n(data + row * static_cast<size_t>(h - 1 - y), row,
                bytes.begin() + static_cast<std::ptrdiff_t>(row * y));
  auto t = std::make_shared<Texture>(w, h);
  t->SetBytes(std::move(bytes));
  stbi_image_free(data);
  t->name = path;
  return t;
}

}  // namespace fray
