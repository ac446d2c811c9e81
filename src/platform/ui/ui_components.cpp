#include "platform/ui/ui_components.h"

#include "platform/core/component_registry.h"
#include "platform/ui/ui.h"

namespace fray {

void RegisterUiComponents() {
  using R = ComponentRegistry;
  R::Add<Canvas>("Canvas");
  R::Add<UiRect>("UiRect");
  R::Add<TouchOnly>("TouchOnly");
  R::Add<SafeAreaContent>("SafeAreaContent");
  R::Add<Image>("Image");
  R::Add<Panel>("Panel");
  R::Add<Text>("Text");
  R::Add<Button>("Button");
  R::Add<Toggle>("Toggle");
  R::Add<Picker>("Picker");
  R::Add<TextInput>("TextInput");
  R::Add<VerticalLayoutGroup>("VerticalLayoutGroup");
  R::Add<HorizontalLayoutGroup>("HorizontalLayoutGroup");
  R::Add<GridLayoutGroup>("GridLayoutGroup");
  R::Add<ScrollView>("ScrollView");
  R::Add<ButtonShortcut>("ButtonShortcut");
  R::Add<PointerEvents>("PointerEvents");
  R::Add<TouchButton>("TouchButton");
}

}  // namespace fray
