#include "platform/input/input.h"

#include "platform/core/content_error.h"
#include "platform/core/world.h"

namespace fray {

Input::Input(World& world) : world_(world), mapping_(world.GetLog()) {
  Resources& res = world_.GetResources();
  if (!res.Exists("input.json")) {
    world_.GetLog().Write("Input: content/input.json not found; only touch and scripted input work");
    return;
  }
  try {
    mapping_.LoadMapping(res.Json("input.json"), "input.json");
  } catch (const ContentError& e) {
    world_.GetLog().Error(std::string("Input: ") + e.what());
  }
}

void Input::SampleInput() {
  pointers_.BeginFrame();
  devices_.Sample(pointers_);
  // Pointers go out after the devices and before the button edges, so that touch buttons they press count
  // in this frame.
  devices_.AfterPointerDispatch(pointers_.Dispatch());
  mapping_.Sample(devices_, world_.DeltaTime());
}

void Input::SceneUnloading() {
  // Touch controls of the old scene are going away; their fingers start fresh in the new one.
  pointers_.Clear();
}

}  // namespace fray
