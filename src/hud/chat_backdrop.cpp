#include "hud/chat_backdrop.h"

#include "platform/core/entity.h"
#include "platform/ui/ui.h"

namespace fray {

void ChatBackdrop::Fields(FieldVisitor& v) {
  v("cover", cover);
}

void ChatBackdrop::Awake() {
  backdrop = GetComponent<Image>();
  if (backdrop) alpha_ = backdrop->color.a;
}

void ChatBackdrop::LateUpdate() {
  // Late, so that a scope switched during the frame's updates shows the right box in the same frame.
  if (!backdrop) return;
  bool covered = cover && cover->ActiveInHierarchy();
  backdrop->color.a = covered ? 0 : alpha_;
}

}  // namespace fray
