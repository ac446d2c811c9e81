#pragma once
#include "platform/core/component.h"
#include "platform/core/reflection.h"

namespace fray {

/// A map spot where a prop stands when the match begins: the client that is master client at its own
/// match start creates it as a room object, so late joiners get it from the room and see it only once.
class PropSpawnPoint : public Component {
 public:
  TemplateRef prop;

  void Fields(FieldVisitor& v) override { v("prop", prop); }
  void Start() override;
};

}  // namespace fray
