#pragma once
// Helpers for the main menu tests: find the menu's parts, and tap widgets as a finger would.
#include <gtest/gtest.h>

#include <string>

#include "frontend/main_menu.h"
#include "frontend/server_list.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"

namespace fray::test {

inline MainMenu* MenuOf(World& w) {
  Entity* e = w.Find("Menu");
  return e ? e->GetComponent<MainMenu>() : nullptr;
}

inline ServerList* ListOf(World& w) {
  Entity* e = w.Find("Menu");
  return e ? e->GetComponent<ServerList>() : nullptr;
}

/// A finger goes down and up on the middle of the widget `e`; false if it is not on screen.
inline bool Tap(World& w, Entity* e) {
  World::Scope scope(w);
  if (!e) return false;
  Ui& ui = w.System<Ui>();
  ui.Layout();
  auto rect = ui.RectOf(*e);
  if (!rect) return false;
  Point2 c = rect->Center();
  ui.Dispatch(
      {PointerEvent{0, PointerPhase::Down, c, {}, true}, PointerEvent{0, PointerPhase::Up, c, {}, true}});
  return true;
}

/// Taps the active widget at `path`.
inline bool Tap(World& w, const std::string& path) {
  return Tap(w, w.Find(path));
}

/// The rows the server list shows now.
inline int RowCount(World& w) {
  Entity* list = w.Find("Canvas/MultiplayerMenu/Rooms/RoomList");
  if (!list) return -1;
  int n = 0;
  for (Entity* row : list->Children())
    if (row->IsAlive() && row->GetComponent<ServerButton>()) ++n;
  return n;
}

}  // namespace fray::test
