#pragma once
// Drawing of the UI for the renderer: triangle lists with scissor rectangles, built with Dear ImGui inside
// the engine (which keeps ImGui's own types out of this header).
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct ImFontAtlas;

namespace fray {

class Log;
class World;
struct UiDrawData;

/// What a UI draw command samples: the font atlas, a sprite, or nothing (white).
using UiTextureId = void*;

/// The texture ids that the UI draw commands of one world carry (its font atlas, or a sprite), with that
/// world's font atlas. Each world has its own, so that worlds sharing a process never see each other's
/// sprites.
class UiTextures {
 public:
  UiTextures();
  ~UiTextures();
  UiTextures(const UiTextures&) = delete;
  UiTextures& operator=(const UiTextures&) = delete;

  /// The table of `world`, made on first use and freed with the world.
  static UiTextures& Of(World& world);
  /// The id of the font atlas texture.
  static UiTextureId FontAtlasId() { return reinterpret_cast<UiTextureId>(static_cast<intptr_t>(1)); }
  /// The id that stands for the sprite at a content resource path (numbered in first-use order, stable for
  /// the world's life).
  UiTextureId SpriteId(const std::string& resourcePath);
  /// The resource path of a sprite id, or "" for the atlas and unknown ids.
  std::string SpritePath(UiTextureId id) const;
  /// The font atlas pixels (RGBA, 8 bits per channel) to upload under FontAtlasId(); they stay valid for the
  /// world's life.
  void FontAtlasPixels(unsigned char** pixels, int* width, int* height);
  /// The size in pixels of a sprite the renderer has loaded, so that preserveAspect can keep proportions.
  void SetSpriteSize(const std::string& resourcePath, int width, int height);
  /// The size set with SetSpriteSize, or nullptr while the sprite has not been loaded.
  const std::pair<int, int>* SpriteSize(const std::string& resourcePath) const;

 private:
  friend const UiDrawData& BuildUiDrawData(World& world);
  /// The font atlas, built on first use.
  ImFontAtlas& Atlas();

  std::unique_ptr<ImFontAtlas> atlas_;
  std::map<std::string, intptr_t> ids_;
  std::map<intptr_t, std::string> paths_;
  std::map<std::string, std::pair<int, int>> sizes_;
  intptr_t next_ = 2;   // 1 is the font atlas
  Log* log_ = nullptr;  // the world's, for a missing font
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
