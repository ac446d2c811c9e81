#pragma once
#include <string>

#include "platform/core/component.h"

namespace fray {

/// Lets a virtual button click the HUD button on its entity, for keyboard play: when `buttonName` goes down
/// while the button is shown and interactable, its click runs. A button shown during this frame waits for
/// the next press, so one key press never clicks "get in" and then "get out".
class ButtonKey : public Component {
 public:
  std::string buttonName;

  void Fields(FieldVisitor& v) override;
  void OnEnable() override;
  void Update() override;

 private:
  int64_t shownFrame_ = -1;
};

}  // namespace fray
