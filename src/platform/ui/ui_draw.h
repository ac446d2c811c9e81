#pragma once
// Drawing of the UI for the renderer: triangle lists with scissor rectangles, built with Dear ImGui inside
// the engine (which keeps ImGui's own types out of this header).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fray {

class World;

/// What a UI draw command samples: the font atlas, a sprite, or nothing (white).
using UiTextureId = void*;

/// Texture ids that UI draw commands carry: the font atlas, or a sprite.
class UiTextures {
 public:
  /// The id of the shared font atlas texture.
  static UiTextureId FontAtlasId() { return reinterpret_cast<UiTextureId>(static_cast<intptr_t>(1)); }
  /// The id that stands for the sprite at a content resource path (created on first use, stable for the run).
  static UiTextureId SpriteId(const std::string& resourcePath);
  /// The resource path of a sprite id, or "" for the atlas and unknown ids.
  static std::string SpritePath(UiTextureId id);
  /// The font atlas pixels (RGBA, 8 bits per channel) to upload once under FontAtlasId().
  static void FontAtlasPixels(unsigned char** pixels, int* width, int* height);
  /// The size in pixels of a sprite the renderer has loaded, so that preserveAspect can keep proportions.
  static void SetSpriteSize(const std::string& resourcePath, int width, int height);
};

/// One UI vertex: position in pixels from the top-left (y down), texture coordinates, and colour as RGBA
/// bytes in memory order (red in the lowest byte of `color`).
struct UiVertex {
  float x = 0, y = 0;
  float u = 0, v = 0;
  uint32_t color = 0;
};

/// Index into a list's vertices.
using UiIndex = uint16_t;

/// Draws `elementCount` indices from `indexOffset` (added to `vertexOffset`) with one texture, clipped to
/// the pixel rectangle [clipX0, clipX1) x [clipY0, clipY1) (y down).
struct UiDrawCommand {
  float clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
  UiTextureId texture = nullptr;
  uint32_t indexOffset = 0;
  uint32_t elementCount = 0;
  uint32_t vertexOffset = 0;
};

/// One draw list: its own vertex and index buffers and the commands that use them. The buffers are ImGui's
/// own (no copy); they hold `vertexCount` packed UiVertex records and stay valid with the UiDrawData.
struct UiDrawList {
  const void* vertexData = nullptr;
  size_t vertexCount = 0;
  std::span<const UiIndex> indices;
  std::vector<UiDrawCommand> commands;
  /// Vertex `i` (below vertexCount) of the packed buffer.
  UiVertex Vertex(size_t i) const;
};

/// A frame of UI in draw order, for a screen of `width` x `height` pixels.
struct UiDrawData {
  float width = 0, height = 0;
  std::vector<UiDrawList> lists;
  /// The number of vertices of every list.
  int TotalVertexCount() const;
};

/// Builds the UI draw lists of `world` for its current screen size: canvases in sort order, then the
/// immediate-mode labels. The data belongs to the world and stays valid until the next call for it. Call it
/// from the renderer's frame step (or after World::Frame).
const UiDrawData& BuildUiDrawData(World& world);

}  // namespace fray
