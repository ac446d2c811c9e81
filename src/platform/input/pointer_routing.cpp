#include "platform/input/pointer_routing.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace fray {

float Point2::Magnitude() const {
  return std::sqrt(x * x + y * y);
}

void FieldTraits<Point2>::Load(const nlohmann::json& j, Point2& v, LoadContext& ctx) {
  if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number())
    ctx.Fail("expected two numbers [x, y], got " + j.dump());
  v = {j[0].get<float>(), j[1].get<float>()};
}

void PointerRouting::Add(const PointerEvent& event) {
  if (event.phase == PointerPhase::Move) {
    // One Move per pointer between its other events: merge into the pointer's latest event if it is a Move.
    for (auto it = frame_.rbegin(); it != frame_.rend(); ++it) {
      if (it->pointerId != event.pointerId) continue;
      if (it->phase == PointerPhase::Move) {
        it->position = event.position;
        it->delta += event.delta;
        return;
      }
      break;
    }
  }
  frame_.push_back(event);
}

PointerDispatch PointerRouting::Dispatch() {
  return sink_ ? sink_(frame_) : PointerDispatch{};
}

}  // namespace fray
