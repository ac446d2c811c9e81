#pragma once
#include <functional>
#include <utility>
#include <vector>

#include "platform/core/reflection.h"

namespace fray {

/// Two floats: a point or a movement on the screen. Screen points are pixels from the bottom-left corner,
/// x right, y up (so dragging up gives a positive y movement).
struct Point2 {
  float x = 0, y = 0;
  constexpr Point2() = default;
  constexpr Point2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Point2 operator+(Point2 o) const { return {x + o.x, y + o.y}; }
  constexpr Point2 operator-(Point2 o) const { return {x - o.x, y - o.y}; }
  constexpr Point2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Point2 operator/(float s) const { return {x / s, y / s}; }
  Point2& operator+=(Point2 o) { return *this = *this + o; }
  Point2& operator-=(Point2 o) { return *this = *this - o; }
  constexpr bool operator==(const Point2&) const = default;
  /// Length of the vector.
  float Magnitude() const;
};

/// A point is written as [x, y].
template <>
struct FieldTraits<Point2> {
  static void Load(const nlohmann::json& j, Point2& v, LoadContext& ctx);
  static void Hash(const Point2& v, StateHasher& h) {
    h.Float(v.x);
    h.Float(v.y);
  }
};

/// What happened to a pointer (the mouse's primary button or one finger) during a frame.
enum class PointerPhase { Down, Move, Up };

/// One pointer event of a frame, in screen points (see Point2).
struct PointerEvent {
  /// -1 for the mouse, else the finger's index (0 for the first finger on the screen, 1 for the second...).
  int pointerId = -1;
  /// Down and Up are the primary button or the finger; the mouse also sends Move while no button is held
  /// (hovering). A frame carries at most one Move per pointer between its other events.
  PointerPhase phase = PointerPhase::Down;
  Point2 position;
  /// Movement since this pointer's previous event.
  Point2 delta;
  bool touch = false;
};

/// What the UI did with a frame's pointer events, for the device state to keep the game's hands off them.
struct PointerDispatch {
  /// A press of the mouse's primary button landed on a widget.
  bool mousePressHitUi = false;
  /// After the events, the free mouse pointer rests on a widget (its other buttons belong to the UI too).
  bool mouseOverUi = false;
  /// The UI used this frame's Escape (closing an open list): it is no game key.
  bool escapeUsed = false;
  /// The UI's menu navigation used this frame's game controller presses: they are no game keys.
  bool padUsed = false;
};

/// The pointer events of one frame and where they go: the device state adds them while it samples, then
/// they are handed to the sink (the UI) in one batch.
class PointerRouting {
 public:
  /// Receives a frame's pointer events and says which of them the widgets took. The UI installs it.
  using Sink = std::function<PointerDispatch(const std::vector<PointerEvent>&)>;

  /// The pointer events of this frame in arrival order: the mouse's primary button (while the mouse is not
  /// captured) and every finger.
  const std::vector<PointerEvent>& Events() const { return frame_; }
  /// Installs (or with nullptr removes) the sink.
  void SetSink(Sink sink) { sink_ = std::move(sink); }

  /// Starts a frame: the previous frame's events are dropped.
  void BeginFrame() { frame_.clear(); }
  /// Adds an event of this frame; a Move right after a Move of the same pointer merges into it.
  void Add(const PointerEvent& event);
  /// Hands this frame's events to the sink; what the widgets took (nothing without a sink).
  PointerDispatch Dispatch();
  /// Drops this frame's events (the widgets they were meant for are going away).
  void Clear() { frame_.clear(); }

 private:
  std::vector<PointerEvent> frame_;
  Sink sink_;
};

}  // namespace fray
