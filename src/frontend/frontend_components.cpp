#include "frontend/frontend_components.h"

#include "frontend/i18n_text_translator.h"
#include "platform/core/component_registry.h"
#include "platform/ui/ui_event.h"

namespace fray {

void RegisterFrontendComponents() {
  using R = ComponentRegistry;
  R::Add<I18nTextTranslator>("I18nTextTranslator");
}

}  // namespace fray
